// The face painter: everything on the faceplate that follows parameter values or the audio state.
#include "ui/LiveFace.h"

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "platform/au/AudioToolbox.h"
#include "protocol/VostralProtocol.h"
#include "ui/Artwork.h"
#include "ui/Meters.h"
#include "ui/PanelController.h"
#include "ui/PanelTables.h"

namespace zur::ui {

namespace {

using draw::Color;
using draw::Path;
using draw::Point;
using draw::Rect;

using enum VostralParam::Id;

// The module at this index of panel::kModulePid and panel::BOXES has a lamp that also depends on
// kMonoSource.
constexpr size_t kMidSideBox = 7;
constexpr double kOn = 0.5;
// A button counts as pressed within a quarter of its value, which absorbs rounding in the
// parameter; two buttons of one parameter stay exclusive as long as their values are at least half
// a unit apart.
constexpr double kButtonReach = 0.25;
constexpr double kInputBarX = 281, kGrBarX = 893;
constexpr Point kPowerJewel{1215, 56};
constexpr int32_t kPowerAmber = 0xF0A02A;
// Below this saturation share the tube is shaded, above it glows.
constexpr double kTubeDimBelow = 7.0 / 15.0;
// Adds up to one with kTubeDimBelow, so the glow reaches full strength exactly at saturation 1.
constexpr double kTubeGlowSpan = 8.0 / 15.0;
constexpr const char* kEmDash = "\u2014";

bool on(const PanelController& c, uint32_t id) {
    return c.paramValue(id) >= kOn;
}

// A mono source keeps the lamp at kMidSideBox dark even while that module is switched on.
bool moduleLit(const PanelController& c, size_t i) {
    const bool lit = on(c, panel::kModulePid[i]);
    return i == kMidSideBox ? lit && !on(c, kMonoSource) : lit;
}

// 12 units left of the box title's first letter, on the title's line.
Point moduleLedCentre(size_t i) {
    const panel::Box& box = panel::BOXES[i];
    // The title is centred in its box, so half its width lies left of the middle: a title 60 units
    // wide puts the lamp 30 + 12 = 42 units left of it. Font, size and tracking must match the
    // printed title, or the lamp drifts away from its first letter.
    const double t = textW(box.title, "AvenirNext-DemiBold", 12, 1.2);
    return {box.x + box.width / 2 - t / 2 - 12, box.y + panel::kModuleGridTop + 18};
}

// The dark socket is drawn in both states and has the larger radius, 5.5; faceLayers builds the
// step's bounds from that radius, so the two must change together.
void moduleLed(Point p, bool lit) {
    cg().fill(Path::disk(p, 5.5), Color::fromBytes(26, 27, 30));
    if (lit)
        cg().fillRadialGradient(Path::disk(p, 4),
                                {{0, Color::fromBytes(184, 245, 168)}, {1, Color::fromBytes(53, 184, 78)}},
                                {-0.2, -0.3});
    else
        cg().fill(Path::disk(p, 4), Color::fromBytes(36, 53, 31));
}

const std::vector<std::string>& inputLabels() {
    static const std::vector<std::string> labels{"+6", "0", "-6", "-12", "-18", "-24", "-40"};
    return labels;
}

const std::vector<std::string>& grLabels() {
    static const std::vector<std::string> labels{"0", "2", "4", "6", "10", "15", "20"};
    return labels;
}

// This and grBar share one signature so that faceLayers can hold either as a plain function
// pointer. Both give 0 while their module is off, whatever the meter parameter says.
float inputBar(const PanelController& c) {
    return inputFraction(on(c, kPreamp), c.paramValue(kInputMeter));
}

float grBar(const PanelController& c) {
    return grFraction(on(c, kOpto), c.paramValue(kGrMeter));
}

// Must hold the needle, its root below the face and its shadow at every position, because a moved
// needle is erased and redrawn within this rectangle.
const Rect kVuNeedleReach = panel::kVu.grownBy(10);

void vuGlare() {
    const Rect v = panel::kVu.insetBy(4);
    cg().save();
    cg().clip(Path::roundedRect(v, 4));
    // A slanted band of light: on a height of 100 it reaches down 52 units at the left edge and 16
    // at the right.
    const Path glare = Path()
                           .moveTo({v.x, v.y})
                           .lineTo({v.maxX(), v.y})
                           .lineTo({v.maxX(), v.y + 0.16 * v.height})
                           .lineTo({v.x, v.y + 0.52 * v.height})
                           .close();
    cg().fillLinearGradient(glare, {{0, rgb(0xFFFFFF, 0.2)}, {1, rgb(0xFFFFFF, 0.02)}}, 90);
    cg().restore();
}

// The three bands are added and divided by 30, so 10 in each gives 1. A sum of 14 gives 7/15, the
// point where tubeLight draws neither shade nor glow.
double tubeSaturation(const PanelController& c) {
    return on(c, kThreeTubeSat)
               ? (double(c.paramValue(kSatLow)) + c.paramValue(kSatMid) + c.paramValue(kSatHigh)) / 30
               : 0.0;
}

// The shade, or the bloom at its largest (u = 1).
Rect tubeLightBounds() {
    const Rect k = panel::kTube;
    // These factors are tubeLight's radii at u = 1: 0.7 + 0.5 = 1.2 widths and 0.5 + 0.25 = 0.75
    // heights around the same centre. Change them together, or a bright tube will draw outside the
    // area that is repainted.
    const Rect bloom{k.midX() - 1.2 * k.width, k.y + 0.42 * k.height - 0.75 * k.height, 2.4 * k.width,
                     1.5 * k.height};
    return united(k, bloom).grownBy(1);
}

// The shade is darkest at s = 0 with opacity 0.72 and fades to nothing at kTubeDimBelow; s = 7/30
// gives 0.36. Above that point the bloom widens and brightens with u, up to opacity 0.85 at s = 1.
// Values of s must stay at or below 1 for the bloom to remain within tubeLightBounds.
void tubeLight(double s) {
    const Rect k = panel::kTube;
    if (s < kTubeDimBelow) {
        cg().fill(Path::roundedRect(k, 6), rgb(0x000000, 0.72 * (kTubeDimBelow - s) / kTubeDimBelow));
    } else if (s > kTubeDimBelow) {
        const double u = (s - kTubeDimBelow) / kTubeGlowSpan;
        bloom({k.midX(), k.y + 0.42 * k.height}, (0.7 + 0.5 * u) * k.width, (0.5 + 0.25 * u) * k.height,
              0xFFB050, 0.85 * u);
    }
}

// Bypass darkens the jewel just as a controller that is not live does; there is no level in
// between.
double powerLevel(const PanelController& c) {
    return c.live && !on(c, kBypass) ? 1.0 : 0.0;
}

bool buttonActive(const PanelController& c, const panel::Btn& b) {
    return std::abs(c.paramValue(b.paramID) - b.value) < kButtonReach;
}

Rect buttonBounds(const panel::Btn& b) {
    // The 23 rows hold both the cap, from 42 to 64, and the hole one unit lower, from 43 to 65.
    // The margin of 10 holds the glow, which reaches 9 units past the hole, and one unit for its
    // soft edge.
    return Rect{b.x - b.width / 2, b.y + 42, b.width, 23}.grownBy(10);
}

// Painted from back to front: the glow of an active button, the bezel, the black gap and then the
// cap. The hole sits one unit below the cap, which makes the cap look raised. An active cap takes
// the button's own colour and therefore a dark caption.
void button(const panel::Btn& b, bool active) {
    const double w = b.width;
    const Rect hole{b.x - w / 2, b.y + 43, w, 22};
    const Rect face{b.x - w / 2, b.y + 42, w, 22};
    const int32_t led = int32_t(b.color);
    if (active)
        cg().fillRadialGradient(Path::roundedRect(hole.grownBy(9), 10),
                                {{0, rgb(led, 0.32)}, {1, rgb(led, 0)}}, {0, 0});
    cg().fillLinearGradient(Path::roundedRect(hole.grownBy(2.5), 3.5),
                            {{0, rgb(0x000000, 0.8)}, {1, rgb(0xFFFFFF, 0.3)}}, 90);
    cg().fill(Path::roundedRect(hole.movedBy(1.5, 2), 2.5), rgb(0x000000));
    const Path top = Path::roundedRect(face, 2.5);
    Color caption;
    if (active) {
        cg().fillLinearGradient(
            top, {{0, rgb(lightened(led, 40))}, {0.45, rgb(led)}, {1, rgb(lightened(led, -36))}}, 90);
        cg().stroke(top, 0.8, rgb(0xFFFFFF, 0.35), draw::LineCap::Butt);
        caption = Color::fromBytes(17, 18, 20);
    } else {
        cg().fillLinearGradient(top, {{0, Color::fromBytes(58, 60, 64)}, {1, Color::fromBytes(36, 38, 42)}},
                                -90);
        cg().stroke(top, 0.8, rgb(0xFFFFFF, 0.1), draw::LineCap::Butt);
        caption = Color::fromBytes(185, 188, 194);
    }
    textFont(b.caption, "HelveticaNeue-Bold", {b.x, b.y + 53}, 8.5, caption, 0.8);
}

// The unit's present preset name; false when it has none or cannot say.
bool presentPresetName(AudioComponentInstance au, std::string& name) {
    if (au == nullptr) return false;
    // Starts with no name, so the check below also catches a call that succeeds without filling
    // one in.
    AUPreset preset{-1, nullptr};
    UInt32 size = sizeof preset;
    const OSStatus status =
        AudioUnitGetProperty(au, kAudioUnitProperty_PresentPreset, kAudioUnitScope_Global, 0, &preset, &size);
    if (status != noErr || preset.presetName == nullptr) return false;
    // The longest the text can become in UTF-8, plus one byte for the closing zero.
    const CFIndex bytes =
        CFStringGetMaximumSizeForEncoding(CFStringGetLength(preset.presetName), kCFStringEncodingUTF8) + 1;
    // At least one byte is allocated even when the size above is not positive, so data() points at
    // a valid, zero-terminated buffer.
    std::vector<char> buffer(size_t(bytes > 0 ? bytes : 1), '\0');
    const bool ok = CFStringGetCString(preset.presetName, buffer.data(), bytes, kCFStringEncodingUTF8);
    // The property hands its caller a reference to the name, so it is released whether or not the
    // conversion worked.
    CFRelease(preset.presetName);
    if (ok) name = buffer.data();
    return ok;
}

constexpr const char* kEllipsis = "\u2026";
constexpr const char* kModifiedMark = " *";
constexpr double kPresetFont = 11, kPresetTracking = 1.2;
constexpr double kLcdInset = 12;  // kept clear inside the display on either side

// The name as the display shows it: shortened to an ellipsis where it would leave the display, then the
// mark when the state has moved from what the preset loaded.
std::string presetLine(const PanelController& c) {
    std::string name;
    const bool known = presentPresetName(c.au, name);
    std::string line = presetDisplayText(known ? &name : nullptr);
    // The mark needs a known name, so the em dash shown without one never carries it.
    const std::string mark = known && c.modified() ? kModifiedMark : "";
    const double room = panel::kLcd.width - 2 * kLcdInset;
    const auto width = [](const std::string& s) {
        return textW(s, "HelveticaNeue-Medium", kPresetFont, kPresetTracking);
    };
    // The mark is measured together with the name, so shortening takes letters and keeps the mark.
    // Spaces left at the cut are dropped too: a name cut after "WARM " becomes "WARM" and the
    // ellipsis. An emptied line ends both loops.
    if (width(line + mark) > room) {
        // Preset names are ASCII, so a byte is a character.
        while (!line.empty() && width(line + kEllipsis + mark) > room) line.pop_back();
        while (!line.empty() && line.back() == ' ') line.pop_back();
        line += kEllipsis;
    }
    return line + mark;
}

// The display and some room either side for a name longer than it.
const Rect kPresetReach{panel::kLcd.x - 60, panel::kLcd.y - 4, panel::kLcd.width + 120,
                        panel::kLcd.height + 8};

void presetName(const std::string& line) {
    textFont(line, "HelveticaNeue-Medium", panel::kLcd.centre(), kPresetFont, Color::fromBytes(240, 178, 74),
             kPresetTracking);
}

}  // namespace

std::string presetDisplayText(const std::string* name) {
    if (name == nullptr) return kEmDash;
    std::string upper = *name;
    // Preset names are ASCII; bytes of longer characters are left as they are.
    for (char& ch : upper)
        if (ch >= 'a' && ch <= 'z') ch = char(ch - 'a' + 'A');
    std::string out;
    for (size_t i = 0; i < upper.size();) {
        // compare stops at the end of the string, so the last characters need no check of their
        // own. A match skips all three characters, and its closing space cannot open another one:
        // "A - - B" becomes "A  -  - B".
        if (upper.compare(i, 3, " - ") == 0) {
            out += "  -  ";
            i += 3;
        } else {
            out += upper[i++];
        }
    }
    return out;
}

// Uses the same list as the cached frame, so the drawing order is written down in one place.
void drawFace(PanelController& c) {
    Layers layers;
    faceLayers(c, layers);
    paintLayers(layers);
}

// Appends to `out` in painting order, later steps lying over earlier ones. A live step's state
// must cover everything its paint function reads, or the step keeps showing old pixels when the
// rest changes. States are numbers, so the preset step stores a hash of its text. The functions
// hold references to the controller and the buttons, and read the values anew when they are
// called.
void faceLayers(PanelController& c, Layers& out) {
    // 1. Module status LEDs.
    for (size_t i = 0; i < panel::kModulePid.size(); ++i) {
        const Point p = moduleLedCentre(i);
        // The index and the centre are captured by value, since the functions run after the loop's
        // variables are gone.
        out.push_back(liveLayer(
            Rect{p.x - 5.5, p.y - 5.5, 11, 11}.grownBy(1),
            [&c, i] { return LayerState{double(moduleLit(c, i))}; },
            [&c, i, p] { moduleLed(p, moduleLit(c, i)); }));
    }
    // 2. The INPUT and GR bars: well, cells, legends.
    struct Bar {
        double x;
        const char* title;
        // Refers to a function's static list, so it stays valid in the copies of Bar that the
        // steps keep.
        const std::vector<std::string>& labels;
        bool fromTop;
        float (*fraction)(const PanelController&);
    };
    for (const Bar& bar : {Bar{kInputBarX, "INPUT", inputLabels(), false, inputBar},
                           Bar{kGrBarX, "GR", grLabels(), true, grBar}}) {
        out.push_back(constantLayer([bar] { ledBarWell(bar.x); }));
        // The state is the number of lit cells rather than the level, so a meter that moves
        // without crossing a cell's threshold causes no redraw.
        out.push_back(liveLayer(
            ledBarCellBounds(bar.x),
            [&c, bar] { return LayerState{double(litLeds(bar.fromTop, bar.fraction(c)))}; },
            [&c, bar] {
                const float v = bar.fraction(c);
                // Value and peak are the same number here, so both columns light alike and a
                // single count describes them.
                ledBarCells(bar.x, bar.fromTop, v, v);
            }));
        out.push_back(
            constantLayer([bar] { ledBarLegends(bar.x, bar.title, bar.labels, panel::kPrintOnDark); }));
    }
    // 3. The VU meter: face, needle, glass. 4. Its glare.
    out.push_back(constantLayer([] { vuFace(panel::kVu, VUStyle{}); }));
    // The state is the clamped position: -40 dB and -60 dB both give -0.03, so a needle resting on
    // its stop is not redrawn.
    out.push_back(liveLayer(
        kVuNeedleReach, [&c] { return LayerState{vuPosition(c.paramValue(kVuMeter))}; },
        [&c] { vuNeedle(panel::kVu, c.paramValue(kVuMeter)); }));
    // Follows the needle so that glass and glare lie over it; being constant, their pixels are
    // reused each time the needle moves.
    out.push_back(constantLayer([] {
        vuGlass(panel::kVu);
        vuGlare();
    }));
    // 5. Tube light.
    out.push_back(liveLayer(
        tubeLightBounds(), [&c] { return LayerState{tubeSaturation(c)}; },
        [&c] { tubeLight(tubeSaturation(c)); }));
    // 6. POWER jewel.
    out.push_back(liveLayer(
        Rect{kPowerJewel.x - 8, kPowerJewel.y - 8, 16, 16}, [&c] { return LayerState{powerLevel(c)}; },
        [&c] { drawJewel(kPowerJewel, powerLevel(c), kPowerAmber, std::nullopt, 7); }));
    // 7. Faceplate buttons.
    for (const panel::Btn& b : panel::btns())
        out.push_back(liveLayer(
            buttonBounds(b), [&c, &b] { return LayerState{double(buttonActive(c, b))}; },
            [&c, &b] { button(b, buttonActive(c, b)); }));
    // 8. Preset name.
    out.push_back(liveLayer(
        kPresetReach, [&c] { return LayerState{double(std::hash<std::string>{}(presetLine(c)))}; },
        [&c] { presetName(presetLine(c)); }));
}

}  // namespace zur::ui
