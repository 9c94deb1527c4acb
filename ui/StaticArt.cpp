// The static faceplate: everything that never changes, painted once per scale into the controller's cache.
#include <cmath>

#include "ui/Artwork.h"
#include "ui/PanelTables.h"
#include "ui/TubeArt.h"

namespace zur::ui {

namespace {

using draw::Color;
using draw::Path;
using draw::Point;
using draw::Rect;

constexpr int32_t kBrandInk = 0xE9D7A6;  // (233, 215, 166)
constexpr int32_t kMottoInk = 0x1E1F24;  // (30, 31, 36)
// The fill, clip and outline of a module box share this radius, so the shading and the stroke
// follow the same corner.
constexpr double kBoxCorner = 4;
constexpr double kScrewInset = 8;

void panelPlate() {
    const Rect r{0, 0, panel::kFaceplateWidth, panel::kFaceplateHeight};
    rack::brushedPlate(Path::rect(r), r, 0x232427, 0x17181B, 0x090A0D, 77, 0.9);
}

void panelEdge() {
    // Each ring is one unit wide and centred on a half unit, so the ring at 0.5 fills 0 to 1 and
    // the ring at 1.5 fills 1 to 2. The five rings therefore lie side by side without overlapping,
    // two dark ones outside and three fading light ones inside.
    auto edge = [](double inset, Color c) {
        cg().stroke(Path::rect({inset, inset, panel::kFaceplateWidth - 2 * inset,
                                panel::kFaceplateHeight - 2 * inset}),
                    1, c, draw::LineCap::Butt);
    };
    edge(0.5, rgb(0x000000, 0.35));
    edge(1.5, rgb(0x000000, 0.35));
    edge(2.5, rgb(0xFFFFFF, 0.16));
    edge(3.5, rgb(0xFFFFFF, 0.13));
    edge(4.5, rgb(0xFFFFFF, 0.1));
}

void earSeams() {
    auto seam = [](double x, double width, Color c) { line({x, 6}, {x, 618}, width, c); };
    seam(45.5, 1.2, rgb(0x000000, 0.55));
    seam(46.7, 1, rgb(0xFFFFFF, 0.28));
    seam(1233.5, 1.2, rgb(0x000000, 0.55));
    seam(1234.7, 1, rgb(0xFFFFFF, 0.28));
}

void earSlots() {
    for (Point p : {Point{25, 34}, Point{1255, 34}, Point{25, 590}, Point{1255, 590}}) earSlot(p);
}

void brand() {
    // Text is placed by its centre, so half the measured width is added to keep the left edge at
    // 58 whatever width the font gives.
    const double w = textW("VOSTRAL", "Futura-Bold", 34, 3);
    const double xc = 58 + w / 2;
    const Color shade = rgb(0x000000, 0.9);
    // Three dark copies step back toward the final position, from 1.5 right and 2.1 down to 0.5
    // and 0.7, and build a slanted side. The coloured copy comes last so that it lies on top.
    textFont("VOSTRAL", "Futura-Bold", {xc + 1.5, 56.1}, 34, shade, 3);
    textFont("VOSTRAL", "Futura-Bold", {xc + 1, 55.4}, 34, shade, 3);
    textFont("VOSTRAL", "Futura-Bold", {xc + 0.5, 54.7}, 34, shade, 3);
    textFont("VOSTRAL", "Futura-Bold", {xc, 54}, 34, rgb(kBrandInk), 3);

    // The right end of the name. The divider, the subtitle and the rule below are measured from
    // it, so the rule ends where the subtitle does.
    const double x0 = 58 + w;
    const double w2 = textW("TOTAL QUENDAL CONSOLE", "AvenirNext-DemiBold", 10, 2.6);
    line({x0 + 11, 40}, {x0 + 11, 70}, 1, rgb(kBrandInk, 0.7));
    engravedText("TOTAL QUENDAL CONSOLE", "AvenirNext-DemiBold", {x0 + 22 + w2 / 2, 56}, 10, 2.6, 0xA8965F);
    line({58, 86}, {x0 + 22 + w2, 86}, 1, rgb(kBrandInk, 0.6));
}

void presetDisplayFrame() {
    cg().fillLinearGradient(Path::roundedRect(panel::kLcd.grownBy(3), 5),
                            {{0, rgb(0x000000, 0.65)}, {1, rgb(0xFFFFFF, 0.45)}}, 90);
    cg().fillLinearGradient(Path::roundedRect(panel::kLcd, 3),
                            {{0, Color::fromBytes(2, 2, 3)}, {1, Color::fromBytes(17, 19, 22)}}, 90);
}

void cornerScrew(Point c) {
    cg().fill(Path::disk(c, 4.2), rgb(0x000000, 0.55));
    cg().fillLinearGradient(Path::disk(c, 3.2),
                            {{0, Color::fromBytes(212, 214, 218)}, {1, Color::fromBytes(85, 87, 92)}}, -60);
    line({c.x - 1.92, c.y + 1.28}, {c.x + 1.92, c.y - 1.28}, 0.9, Color::fromBytes(20, 21, 23));
}

void edgeShading(Rect r, bool dark) {
    // The strips are plain rectangles; the clip rounds them at the box corners, and the restore
    // lifts it before the caller strokes the outline.
    cg().save();
    cg().clip(Path::roundedRect(r, kBoxCorner));
    cg().fillLinearGradient(Path::rect({r.x, r.y, r.width, 3}),
                            {{0, rgb(0xFFFFFF, dark ? 0.34 : 0.85)}, {1, rgb(0xFFFFFF, 0)}}, 90);
    cg().fillLinearGradient(Path::rect({r.x, r.y, 2.5, r.height}),
                            {{0, rgb(0xFFFFFF, dark ? 0.2 : 0.5)}, {1, rgb(0xFFFFFF, 0)}}, 0);
    cg().fillLinearGradient(Path::rect({r.maxX() - 2.5, r.y, 2.5, r.height}),
                            {{0, rgb(0x000000, 0)}, {1, rgb(0x000000, 0.4)}}, 0);
    cg().fillLinearGradient(Path::rect({r.x, r.maxY() - 3, r.width, 3}),
                            {{0, rgb(0x000000, 0)}, {1, rgb(0x000000, 0.5)}}, 90);
    cg().restore();
}

void moduleBox(size_t i) {
    const panel::Box& box = panel::BOXES[i];
    // Table positions count from the top of the module grid, so the grid's offset is added here,
    // as it is in knobWells.
    const Rect r{box.x, box.y + panel::kModuleGridTop, box.width, box.height};
    const int32_t c = panel::SK[i];
    const bool dark = panel::isDark(c);

    cg().save();
    // The shadow is set between save and restore so that only this darker slab casts it. The slab
    // sits 2 right and 2.5 down, and the part the face does not cover shows as the side of the
    // box.
    cg().setShadow({5, 5}, 8, rgb(0x000000, 0.38));
    cg().fill(Path::roundedRect(r.movedBy(2, 2.5), kBoxCorner), rgb(lightened(c, -70)));
    cg().restore();

    rack::brushedPlate(Path::roundedRect(r, kBoxCorner), r, lightened(c, 14), c, lightened(c, -16),
                       48 + 37 * uint32_t(i), dark ? 0.9 : 0.6);
    edgeShading(r, dark);
    cg().stroke(Path::roundedRect(r, kBoxCorner), 0.8, rgb(0x000000, 0.55), draw::LineCap::Butt);
    for (Point p :
         {Point{r.x + kScrewInset, r.y + kScrewInset}, Point{r.maxX() - kScrewInset, r.y + kScrewInset},
          Point{r.x + kScrewInset, r.maxY() - kScrewInset},
          Point{r.maxX() - kScrewInset, r.maxY() - kScrewInset}})
        cornerScrew(p);
    // Font, size and spacing match the click region built with the panel. That region runs from 6
    // to 30 below the box top, so its middle is this line at 18.
    engravedText(box.title, "AvenirNext-DemiBold", {r.midX(), r.y + 18}, 12, 1.2,
                 dark ? panel::kPrintOnDark : panel::kPrintOnLight);
}

// Reads the list that addKnob fills, so the panel must be built before the static art is painted;
// with an empty list no wells appear.
void knobWells() {
    for (const panel::KP& k : panel::kps()) {
        const Point c{k.x, k.y + panel::kModuleGridTop};
        // A knob of radius 40 gets a well of 42.4 and a rim of 44.4. The rim is filled first and
        // remains as a ring 2 units wide around the well.
        const double r1 = 1.06 * k.r;
        cg().fillLinearGradient(Path::disk(c, r1 + 2), {{0, rgb(0x000000, 0.55)}, {1, rgb(0xFFFFFF, 0.28)}},
                                45);
        cg().save();
        cg().setShadow({0.26 * k.r, 0.26 * k.r}, 0.32 * k.r, rgb(0x000000, 0.5));
        cg().fill(Path::disk(c, r1), Color::fromBytes(10, 10, 11));
        cg().restore();
    }
}

void vuBezel() {
    const Path bezel = Path::roundedRect(panel::kVu.grownBy(4), 5);
    cg().save();
    cg().setShadow({5, 5}, 8, rgb(0x000000, 0.4));
    cg().fillLinearGradient(bezel,
                            {{0, Color::fromBytes(140, 142, 147)},
                             {0.5, Color::fromBytes(74, 76, 80)},
                             {1, Color::fromBytes(35, 36, 39)}},
                            45);
    cg().restore();
    cg().stroke(bezel, 0.8, rgb(0xFFFFFF, 0.35), draw::LineCap::Butt);
}

void motto() {
    textFont("REVERB + DELAY: HEARD, NOT RECORDED", "AvenirNext-DemiBold", {1122, 578}, 6.8,
             rgb(kMottoInk, 0.8), 0.9);
}

}  // namespace

void drawStatic(PanelController&) {
    // The order of calls is the layering. The plate covers the whole faceplate, so it comes first,
    // and a box face painted after the knob wells or the tube window would hide them.
    panelPlate();
    panelEdge();
    earSeams();
    earSlots();
    brand();
    presetDisplayFrame();
    engravedText("POWER", "AvenirNext-DemiBold", {1178, 56}, 9, 1.8, panel::kPrintOnDark);
    for (size_t i = 0; i < panel::BOXES.size(); ++i) moduleBox(i);
    knobWells();
    vuBezel();
    art::drawTubeWindow();
    motto();
}

}  // namespace zur::ui
