// The saturation box's tube window: a glass bulb with two glowing anode plates, a gold band and base,
// in a gold frame.
#include "ui/TubeArt.h"

#include "ui/Artwork.h"
#include "ui/PanelTables.h"

namespace zur::ui::art {

namespace {

using draw::Color;
using draw::Path;
using draw::Point;
using draw::Rect;

constexpr double kGlassCorner = 6;
constexpr int kBandSlots = 7;
constexpr double kPerforation = 1.1;

// The window's measures, named as the drawing uses them.
struct Tube {
    double tx, ty, tw, th, cx;
    double W, yt, yb, H, a, b;

    Tube() {
        const Rect k = panel::kTube;
        tx = k.x, ty = k.y, tw = k.width, th = k.height;
        cx = tx + tw / 2;
        // The bulb takes 72 percent of the window's width. It starts 4 below the window's top and
        // stops 18 above its bottom: 10 for the base, 6 for the pins and 2 left over.
        W = 0.72 * tw;
        yt = ty + 4;
        yb = ty + th - 18;
        H = yb - yt;
        a = cx - 0.5 * W;
        b = cx + 0.5 * W;
    }
};

// Straight sides, a rounded dome, a flat bottom.
Path envelope(const Tube& t) {
    // Runs from the bottom left corner up, over the dome and down the right side, where each curve
    // mirrors a left one about cx; closing the path draws the flat bottom. The foot is 0.92 W
    // wide, slightly narrower than the body.
    Path p;
    p.moveTo({t.cx - 0.46 * t.W, t.yb});
    p.curveTo({t.a, t.yb - 0.12 * t.H}, {t.a, t.yt + 0.62 * t.H}, {t.a, t.yt + 0.48 * t.H});
    p.curveTo({t.a, t.yt + 0.34 * t.H}, {t.a, t.yt + 0.3 * t.H}, {t.a, t.yt + 0.2 * t.H});
    p.curveTo({t.a, t.yt + 0.07 * t.H}, {t.cx - 0.3 * t.W, t.yt}, {t.cx, t.yt});
    p.curveTo({t.cx + 0.3 * t.W, t.yt}, {t.b, t.yt + 0.07 * t.H}, {t.b, t.yt + 0.2 * t.H});
    p.curveTo({t.b, t.yt + 0.3 * t.H}, {t.b, t.yt + 0.34 * t.H}, {t.b, t.yt + 0.48 * t.H});
    p.curveTo({t.b, t.yt + 0.62 * t.H}, {t.b, t.yb - 0.12 * t.H}, {t.cx + 0.46 * t.W, t.yb});
    return p.close();
}

void getterShading(const Tube& t) {
    // Spans the whole window, so it relies on the caller's clip to stay inside the bulb.
    cg().fillLinearGradient(Path::rect({t.tx, t.yt, t.tw, 14}),
                            {{0, Color::fromBytes(11, 12, 14, 0.95)},
                             {0.7, Color::fromBytes(106, 90, 68, 0.45)},
                             {1, Color::fromBytes(106, 90, 68, 0)}},
                            90);
}

void anodePlate(const Tube& t, double px) {
    // Taking 2 off the width leaves a gap between the plates: the left one ends at cx - 1 and the
    // right one starts at cx + 1.
    const double ph = 0.38 * t.th, pw = 0.26 * t.tw - 2;
    const Rect plate{px, t.ty + 22, pw, ph};
    cg().fillLinearGradient(Path::rect(plate),
                            {{0, Color::fromBytes(138, 106, 42)},
                             {0.5, Color::fromBytes(228, 195, 110)},
                             {1, Color::fromBytes(138, 106, 42)}},
                            0);
    Path holes;
    // The holes go into one path and are filled together. A row starts more than 2 above the
    // plate's lower edge, so a hole 1.1 high does not run over it.
    for (double x = px + 1.6; x < px + pw - 1; x += 3)
        for (double y = t.ty + 25; y < t.ty + 20 + ph; y += 4)
            holes.addRect({x, y, kPerforation, kPerforation});
    cg().fill(holes, rgb(0x000000, 0.42));
    // The glow goes over the plate and its holes, then the filament over the glow, so that it
    // stays sharp. The filament stops 3 units short of the plate at both ends.
    bloom({px + pw / 2, t.ty + 22 + ph / 2}, 9, 0.62 * ph, 0xFFB050, 0.7125);
    const Color filament = Color::fromBytes(122, 42, 8).blended(Color::fromBytes(255, 234, 192), 0.95);
    cg().fill(Path::rect({px + pw / 2 - 0.9, t.ty + 25, 1.8, ph - 6}), filament);
}

void glints(const Tube& t) {
    cg().stroke(Path()
                    .moveTo({t.cx - 0.36 * t.W, t.yt + 0.34 * t.H})
                    .curveTo({t.cx - 0.44 * t.W, t.yt + 0.5 * t.H}, {t.cx - 0.42 * t.W, t.yb - 26},
                             {t.cx - 0.36 * t.W, t.yb - 10}),
                2.2, rgb(0xFFFFFF, 0.3), draw::LineCap::Round);
    cg().stroke(Path()
                    .moveTo({t.cx + 0.33 * t.W, t.yt + 0.42 * t.H})
                    .curveTo({t.cx + 0.39 * t.W, t.yt + 0.55 * t.H}, {t.cx + 0.38 * t.W, t.yb - 30},
                             {t.cx + 0.34 * t.W, t.yb - 18}),
                1, rgb(0xFFFFFF, 0.14), draw::LineCap::Round);
}

Rect goldBand(const Tube& t) {
    const Rect s{t.cx - 0.42 * t.tw, t.ty + 0.6 * t.th, 0.84 * t.tw, 0.22 * t.th};
    cg().fillLinearGradient(Path::rect(s), goldG(), 0);
    // The slots divide the band less 8 units: a band 78 wide puts them 10 apart, the first at 4
    // and the last at 64.
    for (int k = 0; k < kBandSlots; ++k)
        cg().fill(
            Path::roundedRect({s.x + 4 + k * (s.width - 8) / kBandSlots, s.y + 3.5, 2.6, s.height - 7}, 1.3),
            Color::fromBytes(58, 28, 6));
    line({s.x, s.y}, {s.x + s.width, s.y}, 0.8, Color::fromBytes(255, 244, 200, 0.9));
    return s;
}

void base(const Tube& t, const Rect& band) {
    cg().fillLinearGradient(Path::roundedRect({band.x, t.yb, band.width, 10}, 2),
                            {{0, Color::fromBytes(242, 230, 200)}, {1, Color::fromBytes(158, 144, 112)}}, 90);
    for (int k = -3; k <= 3; ++k)
        cg().fillLinearGradient(Path::rect({t.cx + 0.1 * t.tw * k - 0.9, t.ty + t.th - 8, 1.8, 6}), goldG(),
                                0);
}

void frame() {
    // The outer corner is 6 + 2.5 = 8.5, which keeps the ring evenly wide around the bends. The
    // inner outline is added in reverse so that the fill leaves the window open.
    Path ring = Path::roundedRect(panel::kTube.grownBy(2.5), 8.5);
    ring.appendReversed(Path::roundedRect(panel::kTube, kGlassCorner));
    cg().save();
    cg().setShadow({4, 4}, 7, rgb(0x000000, 0.45));
    cg().fillLinearGradient(ring, goldG(), 60);
    cg().restore();
    cg().stroke(ring, 0.5, Color::fromBytes(255, 244, 200, 0.6), draw::LineCap::Butt);
}

}  // namespace

void drawTubeWindow() {
    const Tube t;
    // Painted before the clip is set, so this glow can spread onto the box around the window.
    bloom({t.cx, t.ty + 0.52 * t.th}, t.tw, 0.62 * t.th, 0xFF9C3A, 0.3);

    const Path glass = Path::roundedRect(panel::kTube, kGlassCorner);
    cg().fillLinearGradient(glass, {{0, Color::fromBytes(28, 14, 6)}, {1, Color::fromBytes(7, 3, 2)}}, 90);
    cg().save();
    cg().clip(glass);
    bloom({t.cx, t.ty + 0.42 * t.th}, 0.6 * t.tw, 0.45 * t.th, 0xFFA040, 0.8);

    const Path bulb = envelope(t);
    // The inner clip holds the shading and the plates inside the bulb. It is lifted before the
    // outline is stroked, since it would cut away the outer half of that line.
    cg().save();
    cg().clip(bulb);
    getterShading(t);
    anodePlate(t, t.cx - 0.26 * t.tw + 1);
    anodePlate(t, t.cx + 1);
    cg().restore();
    cg().stroke(bulb, 0.9, Color::fromBytes(255, 226, 176, 0.55), draw::LineCap::Butt);

    glints(t);
    const Rect band = goldBand(t);
    base(t, band);
    cg().restore();

    // Drawn last and outside the clip, because the ring lies beyond the glass.
    frame();
}

}  // namespace zur::ui::art
