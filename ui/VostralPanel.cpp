/*
 * Assembles the editor from tables and constants: knobs, off-panel state controls and clickable
 * regions, all stored in one PanelController. Knob places and button data also go into the shared
 * lists kps() and btns(), which the static painter and the later build steps read, so the lists
 * must be filled first. Clicks come back through the stored handlers, which act on the controller
 * they are given.
 */
#include "ui/VostralPanel.h"

#include <cstdio>
#include <string>
#include <vector>

#include "protocol/VostralProtocol.h"
#include "ui/Artwork.h"
#include "ui/LiveFace.h"
#include "ui/PanelTables.h"
#include "ui/Theme.h"

namespace zur::ui {

namespace {

using namespace panel;

constexpr double kMinScale = 0.6;
constexpr float kSwitchOn = 0.5f;

using enum VostralParam::Id;

// Index of the mid-side module in both BOXES and kModulePid.
constexpr size_t kMidSideBox = 7;

constexpr double kLargeKnobRadius = 28;  // from here on captions are larger
constexpr double kCaption = 9.5;
constexpr double kLargeCaption = 10.5;
constexpr double kOutputCaption = 13;

// Button regions: a little wider than the button face, centred on its caption line.
constexpr double kButtonMargin = 2;
constexpr double kButtonCaptionDy = 13;  // from the region's top to the caption line
constexpr double kButtonRegionHeight = 26;

// Module title regions: the title plus its LED to the left.
const char* const kTitleFont = "AvenirNext-DemiBold";
// Size and spacing must match what moduleBox prints, or the measured region will not fit the
// title.
constexpr double kTitleSize = 12;
constexpr double kTitleTracking = 1.2;
constexpr double kTitleLeft = 22;
// The region starts 22 left of the title and is 32 wider than it, so 10 remain on the right: a
// title 60 wide gets a region 92 wide.
constexpr double kTitleExtra = 32;
constexpr double kTitleTop = 6;
constexpr double kTitleHeight = 24;

using Labels = std::vector<std::string>;

// Adds the knob to the controller and its place to kps(), where the painter finds the wells to
// draw. The returned reference is for setting extra fields at once, before another control is
// added.
Control& addKnob(PanelController& c, double x, double y, double r, uint32_t id, const char* caption,
                 Labels labels, float min, float max, float def) {
    Control k;
    k.kind = Control::kKnob;
    k.paramID = id;
    k.center = {x, y + kModuleGridTop};
    k.size = r;
    k.label = caption;
    k.scaleLabels = std::move(labels);
    k.minValue = min;
    k.maxValue = max;
    k.defaultValue = def;
    k.value = 0;
    k.labelSize = r >= kLargeKnobRadius ? kLargeCaption : kCaption;
    k.ink = inkAt(x, y);
    kps().push_back({x, y, r});
    c.controls.push_back(std::move(k));
    return c.controls.back();
}

void addState(PanelController& c, uint32_t id) {
    // Several buttons can share a parameter, as COMP and LIMIT do, and a parameter may already
    // have a knob, so one that has a control is skipped.
    for (const Control& existing : c.controls)
        if (existing.paramID == id) return;
    Control s;
    s.kind = Control::kState;
    s.paramID = id;
    // Placed off the faceplate, almost without size and disabled, so the control carries its
    // parameter but gives the pointer nothing to hit.
    s.center = {-100, -100};
    s.size = 0.01;
    s.minValue = 0;
    s.maxValue = 1;
    s.defaultValue = 0;
    s.labelSize = 0;
    s.ink = -1;
    s.enabled = [](const PanelController&) { return false; };
    c.controls.push_back(std::move(s));
}

// A switch flips between 0 and 1; an exclusive button (one of several standing for values of the same
// parameter) sets its own value.
void clickSwitch(PanelController& c, uint32_t id) {
    c.setParamFromUI(id, c.paramValue(id) >= kSwitchOn ? 0.0f : 1.0f);
}

void addKnobs(PanelController& c) {
    const Labels bipolar12{"-12", "-6", "0", "+6", "+12"};
    const Labels zeroFiveTen{"0", "5", "10"};
    const Labels blank{"", "", ""};
    Labels evens;
    for (int v = 0; v <= 10; v += 2) {
        char text[8];
        std::snprintf(text, sizeof text, "%d", v);
        evens.emplace_back(text);
    }

    // clang-format off
    addKnob(c, 124, 170, 40, kDrive, "DRIVE", {"0", "10", "20", "30", "40", "50", "60"}, 0, 60, 0);
    // The value is a position in the label list, not a frequency: 0 is OFF and 2 is the label 80.
    addKnob(c, 232, 137, 22, kLowCut, "LOW CUT", {"OFF", "40", "80", "160", "320"}, 0, 4, 0);
    addKnob(c, 232, 237, 22, kLevel, "LEVEL", bipolar12, -12, 12, 0);
    addKnob(c, 423, 152, 28, kGateThreshold, "THRESHOLD", {"-80", "-60", "-40", "-20", "0"}, -80, 0, -80);
    // Held as a positive amount from 0 to 40 but labelled as a reduction, so 40 reads -40.
    addKnob(c, 385, 242, 17, kGateRange, "RANGE", {"0", "", "-40"}, 0, 40, 40);
    addKnob(c, 461, 242, 17, kGateRelease, "RELEASE", {"10", "", "1k"}, 10, 1000, 63).logarithmic = true;
    addKnob(c, 581, 152, 28, kDeEssAmount, "AMOUNT", evens, 0, 10, 0);
    addKnob(c, 543, 242, 17, kDeEssFreq, "FREQ", {"3k", "", "12k"}, 3000, 12000, 5600).logarithmic = true;
    addKnob(c, 733, 188, 40, kPeakReduction, "PEAK REDUCTION", evens, 0, 10, 0);
    addKnob(c, 844, 137, 22, kOptoGain, "GAIN", {"-10", "0", "+10", "+20"}, -10, 20, 0);
    addKnob(c, 844, 237, 22, kOptoMix, "MIX", {"0", "50", "100"}, 0, 100, 100);
    addKnob(c, 99, 394, 22, kEqLow, "LOW", bipolar12, -12, 12, 0);
    addKnob(c, 182, 394, 22, kEqMid, "MID", bipolar12, -12, 12, 0);
    addKnob(c, 265, 394, 22, kEqHigh, "HIGH", bipolar12, -12, 12, 0);
    addKnob(c, 99, 486, 15, kEqLowFreq, "FREQ", {"60", "", "200"}, 60, 200, 86).logarithmic = true;
    addKnob(c, 182, 486, 15, kEqMidFreq, "FREQ", {".3", "", "6k"}, 300, 6000, 1340).logarithmic = true;
    addKnob(c, 265, 486, 15, kEqHighFreq, "FREQ", {"5k", "", "16k"}, 5000, 16000, 10000).logarithmic = true;
    addKnob(c, 358, 394, 24, kSatLow, "LOW", zeroFiveTen, 0, 10, 0);
    addKnob(c, 502, 394, 24, kSatHigh, "HIGH", zeroFiveTen, 0, 10, 0);
    addKnob(c, 430, 492, 24, kSatMid, "MID", zeroFiveTen, 0, 10, 0);
    addKnob(c, 609, 394, 24, kDensityAmount, "AMOUNT", evens, 0, 10, 0);
    addKnob(c, 609, 486, 15, kDensityMix, "MIX", blank, 0, 100, 100);
    addKnob(c, 731, 394, 24, kWidth, "WIDTH", {"0", "100", "200"}, 0, 200, 100).lockParam = kMonoSource;
    addKnob(c, 704, 486, 15, kMsMid, "MID", blank, -6, 6, 0).lockParam = kMonoSource;
    addKnob(c, 758, 486, 15, kMsSide, "SIDE", blank, -6, 6, 0).lockParam = kMonoSource;
    // The labels are not evenly spaced in value, so their positions are given: an even scale would
    // have 4.15 in the middle, not 2.
    addKnob(c, 850, 394, 24, kReverbDecay, "DECAY", {".3", "2", "8"}, 0.3f, 8, 1.83f).scalePoints = {0.3f, 2, 8};
    addKnob(c, 850, 486, 15, kReverbMix, "MIX", blank, 0, 100, 22);
    // The value is one of the steps 0 to 6; the three labels name the two ends and the default,
    // step 3.
    addKnob(c, 962, 394, 24, kDelayTime, "TIME", {"1/16", "1/8D", "1/2"}, 0, 6, 3);
    addKnob(c, 962, 486, 15, kDelayFeedback, "FDBK", blank, 0, 100, 75);
    addKnob(c, 1122, 306, 72, kOutput, "OUTPUT", bipolar12, -12, 12, 0).labelSize = kOutputCaption;
    // clang-format on
}

void addStates(PanelController& c) {
    for (const AudioUnitParameterID id : kModulePid) addState(c, id);
    for (const Btn& b : btns()) addState(c, b.paramID);
}

void addButtonRegions(PanelController& c) {
    for (const Btn& b : btns()) {
        PanelController::HotSpot spot;
        spot.rect = {b.x - b.width / 2 - kButtonMargin, b.y + kModuleGridTop - kButtonCaptionDy,
                     b.width + 2 * kButtonMargin, kButtonRegionHeight};
        // Copied into the handler, which outlives this loop and must not refer to an entry of
        // btns(), since the next panel build replaces that list.
        const uint32_t id = b.paramID;
        const float value = b.value;
        const bool exclusive = id == kOptoMode;  // COMP and LIMIT each stand for one of its values
        spot.paramID = int32_t(id);
        spot.onClick = [id, value, exclusive](PanelController& pc, draw::Point) {
            if (exclusive)
                pc.setParamFromUI(id, value);
            else
                clickSwitch(pc, id);
        };
        c.hotSpots.push_back(std::move(spot));
    }
}

void addModuleTitleRegions(PanelController& c) {
    // Entry i of kModulePid must belong to box i; the two tables are matched by position alone.
    for (size_t i = 0; i < kModulePid.size(); ++i) {
        const Box& box = BOXES[i];
        const double t = textW(box.title, kTitleFont, kTitleSize, kTitleTracking);
        PanelController::HotSpot spot;
        spot.rect = {box.x + box.width / 2 - t / 2 - kTitleLeft, box.y + kModuleGridTop + kTitleTop,
                     t + kTitleExtra, kTitleHeight};
        const AudioUnitParameterID id = kModulePid[i];
        spot.paramID = int32_t(id);
        spot.onClick = [id](PanelController& pc, draw::Point) { clickSwitch(pc, id); };
        // Mid-side processing means nothing for a mono source.
        if (i == kMidSideBox)
            spot.enabled = [](const PanelController& pc) { return pc.paramValue(kMonoSource) < kSwitchOn; };
        c.hotSpots.push_back(std::move(spot));
    }
}

void addPresetDisplayRegion(PanelController& c) {
    PanelController::HotSpot spot;
    spot.rect = kLcd;
    spot.onClick = [](PanelController& pc, draw::Point) { pc.popupPresetMenu(kLcd); };
    c.hotSpots.push_back(std::move(spot));
}

void setPanelTheme() {
    // The record is shared by the whole process, so each build sets every field again.
    Theme& t = theme();
    t.silk = kPrintOnDark;
    t.pointer = 0xEBC868;
    t.fontName = "HelveticaNeue-Medium";
    t.boldFontName = "HelveticaNeue-Bold";
    t.tick = kPrintOnDark;
    t.minorTicks = 3;
}

}  // namespace

std::unique_ptr<PanelController> buildVostralPanel(AudioComponentInstance au) {
    setPanelTheme();
    auto c = std::make_unique<PanelController>(au, draw::Size{kFaceplateWidth, kFaceplateHeight}, "VOSTRAL");
    c->minScale = kMinScale;
    c->topBarHeight = kTopBarHeight;
    c->staticPainter = drawStatic;
    c->facePainter = drawFace;
    c->faceLayers = faceLayers;
    c->watched = {{kInputMeter, -60.0f}, {kGrMeter, 0.0f}, {kVuMeter, -30.0f}, {kMonoSource, 0.0f}};
    // The shared lists outlast a panel. Without the clear, a second editor would add its knobs to
    // those of the first and each well would be painted twice.
    kps().clear();
    btns() = faceplateButtons();
    // Knobs come before states, which skip parameters that already have a control. States and
    // button regions both read btns(), filled just above.
    addKnobs(*c);
    addStates(*c);
    addButtonRegions(*c);
    addModuleTitleRegions(*c);
    addPresetDisplayRegion(*c);
    return c;
}

}  // namespace zur::ui
