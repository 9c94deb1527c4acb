// The face painter: everything on the faceplate that follows parameter values or the audio state.
#include "ui/LiveFace.h"

#include <cmath>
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

constexpr size_t kMidSideBox = 7;
constexpr double kOn = 0.5;
constexpr double kButtonReach = 0.25;
constexpr double kInputBarX = 281, kGrBarX = 893;
constexpr Point kPowerJewel{1215, 56};
constexpr int32_t kPowerAmber = 0xF0A02A;
// Below this saturation share the tube is shaded, above it glows.
constexpr double kTubeDimBelow = 7.0 / 15.0;
constexpr double kTubeGlowSpan = 8.0 / 15.0;
constexpr const char* kEmDash = "\u2014";

bool on(const PanelController& c, uint32_t id) {
    return c.paramValue(id) >= kOn;
}

void moduleLeds(const PanelController& c) {
    for (size_t i = 0; i < panel::kModulePid.size(); ++i) {
        const panel::Box& box = panel::BOXES[i];
        bool lit = on(c, panel::kModulePid[i]);
        if (i == kMidSideBox) lit = lit && !on(c, kMonoSource);
        const double t = textW(box.title, "AvenirNext-DemiBold", 12, 1.2);
        const Point p{box.x + box.width / 2 - t / 2 - 12, box.y + panel::kModuleGridTop + 18};
        cg().fill(Path::disk(p, 5.5), Color::fromBytes(26, 27, 30));
        if (lit)
            cg().fillRadialGradient(
                Path::disk(p, 4), {{0, Color::fromBytes(184, 245, 168)}, {1, Color::fromBytes(53, 184, 78)}},
                {-0.2, -0.3});
        else
            cg().fill(Path::disk(p, 4), Color::fromBytes(36, 53, 31));
    }
}

void barMeters(const PanelController& c) {
    static const std::vector<std::string> inLabels{"+6", "0", "-6", "-12", "-18", "-24", "-40"};
    static const std::vector<std::string> grLabels{"0", "2", "4", "6", "10", "15", "20"};
    const float in = inputFraction(on(c, kPreamp), c.paramValue(kInputMeter));
    const float gr = grFraction(on(c, kOpto), c.paramValue(kGrMeter));
    ledBar(kInputBarX, "INPUT", inLabels, false, in, in, panel::kPrintOnDark);
    ledBar(kGrBarX, "GR", grLabels, true, gr, gr, panel::kPrintOnDark);
}

void vuGlare() {
    const Rect v = panel::kVu.insetBy(4);
    cg().save();
    cg().clip(Path::roundedRect(v, 4));
    const Path glare = Path()
                           .moveTo({v.x, v.y})
                           .lineTo({v.maxX(), v.y})
                           .lineTo({v.maxX(), v.y + 0.16 * v.height})
                           .lineTo({v.x, v.y + 0.52 * v.height})
                           .close();
    cg().fillLinearGradient(glare, {{0, rgb(0xFFFFFF, 0.2)}, {1, rgb(0xFFFFFF, 0.02)}}, 90);
    cg().restore();
}

void tubeLight(const PanelController& c) {
    const Rect k = panel::kTube;
    const double s =
        on(c, kThreeTubeSat)
            ? (double(c.paramValue(kSatLow)) + c.paramValue(kSatMid) + c.paramValue(kSatHigh)) / 30
            : 0.0;
    if (s < kTubeDimBelow) {
        cg().fill(Path::roundedRect(k, 6), rgb(0x000000, 0.72 * (kTubeDimBelow - s) / kTubeDimBelow));
    } else if (s > kTubeDimBelow) {
        const double u = (s - kTubeDimBelow) / kTubeGlowSpan;
        bloom({k.midX(), k.y + 0.42 * k.height}, (0.7 + 0.5 * u) * k.width, (0.5 + 0.25 * u) * k.height,
              0xFFB050, 0.85 * u);
    }
}

void button(const PanelController& c, const panel::Btn& b) {
    const double w = b.width;
    const Rect hole{b.x - w / 2, b.y + 43, w, 22};
    const Rect face{b.x - w / 2, b.y + 42, w, 22};
    const bool active = std::abs(c.paramValue(b.paramID) - b.value) < kButtonReach;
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
    AUPreset preset{-1, nullptr};
    UInt32 size = sizeof preset;
    const OSStatus status =
        AudioUnitGetProperty(au, kAudioUnitProperty_PresentPreset, kAudioUnitScope_Global, 0, &preset, &size);
    if (status != noErr || preset.presetName == nullptr) return false;
    const CFIndex bytes =
        CFStringGetMaximumSizeForEncoding(CFStringGetLength(preset.presetName), kCFStringEncodingUTF8) + 1;
    std::vector<char> buffer(size_t(bytes > 0 ? bytes : 1), '\0');
    const bool ok = CFStringGetCString(preset.presetName, buffer.data(), bytes, kCFStringEncodingUTF8);
    CFRelease(preset.presetName);
    if (ok) name = buffer.data();
    return ok;
}

void presetName(const PanelController& c) {
    std::string name;
    const bool known = presentPresetName(c.au, name);
    textFont(presetDisplayText(known ? &name : nullptr), "HelveticaNeue-Medium", panel::kLcd.centre(), 11,
             Color::fromBytes(240, 178, 74), 1.2);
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
        if (upper.compare(i, 3, " - ") == 0) {
            out += "  -  ";
            i += 3;
        } else {
            out += upper[i++];
        }
    }
    return out;
}

void drawFace(PanelController& c) {
    moduleLeds(c);
    barMeters(c);
    drawVU(panel::kVu, c.paramValue(kVuMeter), VUStyle{});
    vuGlare();
    tubeLight(c);
    drawJewel(kPowerJewel, c.live && !on(c, kBypass) ? 1.0 : 0.0, kPowerAmber, std::nullopt, 7);
    for (const panel::Btn& b : panel::btns()) button(c, b);
    presetName(c);
}

}  // namespace zur::ui
