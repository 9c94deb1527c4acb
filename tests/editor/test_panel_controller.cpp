// The editor's controller as a host sees it: a panel built for an instance of the loaded bundle, driven
// with mouse and wheel input, heard through an event listener on the host side.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/au/UserPresets.h"
#include "platform/cf/CFPropertyList.h"
#include "platform/foundation/UserDefaults.h"
#include "protocol/VostralProtocol.h"
#include "support/EventRecorder.h"
#include "support/IsolatedSettings.h"
#include "support/TestHost.h"
#include "ui/PanelController.h"
#include "ui/PanelTables.h"
#include "ui/ValueEntry.h"
#include "ui/VostralPanel.h"

namespace {

using namespace testing_support;
using zur::draw::Point;
using zur::draw::Rect;
using zur::ui::Control;
using zur::ui::PanelController;
namespace panel = zur::ui::panel;
using Event = EventRecorder::Event;

using enum VostralParam::Id;
// The factory presets hold menu positions 0 to 12, and the positions after them are worked out
// from this count. With no user presets a separator sits at 13 and the save item at 14; with one,
// the preset sits at 14, a second separator at 15 and the save item at 16.
constexpr int kPresetCount = 13;
// Both the preset's number and its position in the factory list, so it can be passed to
// selectPreset and compared with a present preset's number.
constexpr int32_t kRapVocal = 4;

// Built during static initialization, before any test body runs, so the isolation is in place by
// the time SetUp first touches the stored scale.
const testing_support::IsolatedSettings settings("panel_controller");

zur::foundation::UserDefaults& defaults() {
    return zur::foundation::UserDefaults::standard();
}
const std::string kScaleKey = "ZURANO.VOSTRAL.uiScale";

// The view point over a faceplate point at the controller's present scale.
Point viewOf(const PanelController& c, Point faceplate) {
    // The bar's height is in faceplate units and is scaled with the rest, so it must be added
    // before the multiplication. The faceplate point (525, 42) under a bar of 36 lies at (525, 78)
    // at scale 1 and at (1050, 156) at scale 2.
    return {faceplate.x * c.uiScale, (faceplate.y + c.topBarHeight) * c.uiScale};
}

// A missing id records a non-fatal failure and hands back the first control, so the caller still
// gets a valid reference and the test goes on to report. The list must not be empty.
Control& control(PanelController& c, AudioUnitParameterID id) {
    for (Control& k : c.controls)
        if (k.paramID == id) return k;
    ADD_FAILURE() << "no control for parameter " << id;
    return c.controls.front();
}

// A view that answers menus with a scripted choice and edit fields with scripted typing, and remembers
// how it was asked.
class ScriptedView : public zur::ui::PanelView {
  public:
    // The menu position the next popUpMenu call returns; -1 plays a user who dismisses the menu.
    int answer = -1;
    int opened = 0;
    std::vector<std::string> items;
    std::vector<bool> enabled;
    // Starts at -2, which is neither a position nor the -1 that means no entry is marked, so a
    // menu that was not opened can't pass for one without a mark.
    int selected = -2;
    Rect frame;
    // The edit field: what is typed before each Return (the field closes after the last, as with Escape,
    // unless a check took it), and what the checks answered.
    std::vector<std::string> typed;
    // One entry for each text tried in the latest edit, in order. An empty string means the check
    // accepted the text; otherwise it is the message that kept the field open.
    std::vector<std::string> answers;
    std::string fieldText;
    Rect fieldFrame;
    int edits = 0;

    // The lists are cleared first, so they describe the latest menu and not a sum of several. The
    // scripted answer is returned even when that item is disabled, which lets a test see whether
    // the controller itself refuses it.
    int popUpMenu(const std::vector<MenuItem>& shown, int marked, Rect at) override {
        ++opened;
        items.clear();
        enabled.clear();
        for (const MenuItem& item : shown) {
            items.push_back(item.title);
            enabled.push_back(item.enabled);
        }
        selected = marked;
        frame = at;
        return answer;
    }
    // Plays the typed texts one by one until the check returns an empty message. With "abc" and
    // then "1.2k" typed on a frequency, the answers are a message and an empty string, and the
    // result is true. With nothing typed the loop is skipped and the result is false, as after
    // Escape.
    bool editText(const std::string& text, Rect at, const TextCheck& apply) override {
        ++edits;
        fieldText = text;
        fieldFrame = at;
        answers.clear();
        for (const std::string& t : typed) {
            answers.push_back(apply(t));
            if (answers.back().empty()) return true;
        }
        return false;
    }
};

// A property listener that counts its calls in the int behind the user pointer. It ignores which
// property changed, so the registration decides what is counted.
void countNotes(void* user, AudioUnit, AudioUnitPropertyID, AudioUnitScope, AudioUnitElement) {
    ++*static_cast<int*>(user);
}

// A copy of the unit's AUPreset with the name as a std::string, so tests can keep and compare it
// without owning a CFString.
struct Present {
    int32_t number;
    std::string name;
};

// The name comes back as a reference the caller owns, so it is copied into the buffer and then
// released. A null name gives an empty string. The number starts at -1, which is also what the
// unit reports after a state restore.
Present presentPreset(TestUnit& unit) {
    AUPreset p{-1, nullptr};
    EXPECT_EQ(unit.get(kAudioUnitProperty_PresentPreset, p), noErr);
    char buffer[256] = {};
    if (p.presetName) {
        CFStringGetCString(p.presetName, buffer, sizeof buffer, kCFStringEncodingUTF8);
        CFRelease(p.presetName);
    }
    return {p.presetNumber, buffer};
}

// Sets the present preset from the host's side, past the controller. The string is created here,
// so this function releases its own reference once the call is over.
void setPresent(TestUnit& unit, int32_t number, const char* name) {
    CFStringRef s = CFStringCreateWithCString(nullptr, name, kCFStringEncodingUTF8);
    EXPECT_EQ(unit.set(kAudioUnitProperty_PresentPreset, AUPreset{number, s}), noErr);
    CFRelease(s);
}

// A controller on a fresh instance, with the host listening, time standing still unless a test moves it,
// and the scale as the defaults left it reset to 1.
class PanelTest : public ::testing::Test {
  protected:
    // The order matters. The stored scale is removed first because building a panel reads it, and
    // the clock is replaced before the controller can ask for the time. The first poll reports a
    // redraw in any case, so it is used up here, and the event list is emptied so that a test
    // hears just its own actions.
    void SetUp() override {
        defaults().remove(kScaleKey);
        // The lambda reads the fixture's member at each call, so adding to it moves time for the
        // controller at once. It holds a pointer to this fixture, which is why TearDown has to
        // replace it.
        zur::ui::detail::setPanelClock([this] { return now; });
        panelController = zur::ui::buildVostralPanel(unit);
        panelController->poll();
        heard.clear();
    }
    // Drops the lambda while the fixture still exists; left in place, it would read a destroyed
    // object when a later panel asked for the time.
    void TearDown() override { zur::ui::detail::setPanelClock({}); }

    // Renders 512 frames through the unit. Formats and initialization happen on the first call
    // alone, since a stream format has to be set before the unit is initialized. The first call
    // therefore fixes the channel count, and later calls in the same test must pass the same one.
    void renderBlock(UInt32 inputChannels = 2, float level = 0.25f) {
        if (!initialized) {
            ASSERT_EQ(unit.setFormat(kAudioUnitScope_Input, 48000, inputChannels), noErr);
            ASSERT_EQ(unit.setFormat(kAudioUnitScope_Output, 48000, 2), noErr);
            ASSERT_EQ(AudioUnitInitialize(unit), noErr);
            initialized = true;
        }
        std::vector<float> sine(512);
        // At 48 kHz a step of 0.0654 radians is a tone of about 500 Hz, so a block holds a little
        // over five cycles. The default level of 0.25 peaks near -12 dB, well above the -30 dB
        // that the meter test needs to see passed.
        for (size_t i = 0; i < sine.size(); ++i) sine[i] = level * std::sin(0.0654 * static_cast<double>(i));
        renderThrough(unit, std::vector<std::vector<float>>(inputChannels, sine), 2, 512);
    }

    // A whole knob drag: press on the centre, move by `dy` view units upwards, release.
    void drag(AudioUnitParameterID id, double dy, bool fine = false, int clicks = 1) {
        // View y grows downwards, so moving up subtracts. The distance is in view units and is not
        // scaled here: at scale 2 the same distance turns the knob half as far. A distance of 0
        // with two clicks makes a plain double-click.
        PanelController& c = *panelController;
        const Point start = viewOf(c, control(c, id).center);
        c.mouseDown(start, clicks, fine);
        c.mouseDragged({start.x, start.y - dy}, fine);
        c.mouseUp();
    }

    // Changes a value as host automation would, past the controller. The poll brings the
    // controller's cached values up to date, and the recorder is cleared so that later checks see
    // just what the user's action sends.
    void setParameter(AudioUnitParameterID id, float v) {
        ASSERT_EQ(unit.setParameter(id, v), noErr);
        panelController->poll();
        heard.clear();
    }

    // Presses without releasing. That is enough for the click regions, which send their whole
    // gesture on the press; a test that needs the release calls mouseUp itself.
    void clickFaceplate(Point p, int clicks = 1) {
        panelController->mouseDown(viewOf(*panelController, p), clicks, false);
    }

    // Time in seconds as the controller sees it. It stands still unless a test adds to it, so
    // time-outs and rests can be crossed exactly without sleeping.
    double now = 1000.0;
    bool initialized = false;
    // Declaration order matters: the recorder is built from the unit, so the unit comes first.
    // Members are destroyed in reverse order, so the controller goes first, then the recorder, and
    // the unit last.
    TestUnit unit;
    EventRecorder heard{unit};
    std::unique_ptr<PanelController> panelController;
};

TEST_F(PanelTest, BuildHoldsThirtyKnobsSixteenStatesAndEighteenRegions) {
    const PanelController& c = *panelController;
    // The order is part of the check: the knobs come first, in this sequence, with 28 ahead of 27.
    // Other tests rely on the first thirty controls being knobs.
    const std::vector<AudioUnitParameterID> knobs{1,  2,  3,  6,  7,  8,  10, 11, 14, 15, 16, 19, 20, 21, 22,
                                                  23, 24, 26, 28, 27, 30, 31, 33, 34, 35, 37, 38, 40, 41, 42};
    const std::vector<AudioUnitParameterID> states{0,  5,  9, 13, 18, 25, 29, 32,
                                                   36, 39, 4, 12, 17, 43, 44, 45};
    ASSERT_EQ(c.controls.size(), 46u);
    for (size_t i = 0; i < c.controls.size(); ++i) {
        const Control& k = c.controls[i];
        const bool knob = i < knobs.size();
        EXPECT_EQ(k.kind, knob ? Control::kKnob : Control::kState) << i;
        EXPECT_EQ(k.paramID, knob ? knobs[i] : states[i - knobs.size()]) << i;
        // Each control's range lies inside the plug-in's own, so nothing the panel sends is clamped there.
        AudioUnitParameterInfo info{};
        ASSERT_EQ(unit.get(kAudioUnitProperty_ParameterInfo, info, kAudioUnitScope_Global, k.paramID), noErr);
        EXPECT_GE(k.minValue, info.minValue) << k.paramID;
        EXPECT_LE(k.maxValue, info.maxValue) << k.paramID;
        if (knob) {
            EXPECT_EQ(k.ink, k.paramID == kOutput ? 0x1E1F24 : 0xE9D7A6) << k.paramID;
        }
    }
    EXPECT_EQ(c.hotSpots.size(), 18u);
    // This region spans x 94 to 154 and y 297 to 323, so its centre is (124, 310), the point later
    // tests click for PHASE.
    const Rect phase = c.hotSpots[0].rect;
    EXPECT_EQ(std::vector<double>({phase.x, phase.y, phase.width, phase.height}),
              std::vector<double>({94, 297, 60, 26}));
    // The preset display is the last region. It spans x 525 to 755 and y 42 to 70, which is why a
    // click at (600, 50) opens the preset menu in later tests.
    const Rect lcd = c.hotSpots.back().rect;
    EXPECT_EQ(std::vector<double>({lcd.x, lcd.y, lcd.width, lcd.height}),
              std::vector<double>({525, 42, 230, 28}));
    EXPECT_EQ(c.minScale, 0.6);
    EXPECT_EQ(c.topBarHeight, 36);
    EXPECT_EQ(c.size.width, 1280);
    // The faceplate's height without the bar above it: 624 and 36 together make a window 660 high
    // at scale 1.
    EXPECT_EQ(c.size.height, 624);
    EXPECT_EQ(c.watched.size(), 4u);
    // Other tests reach the mono source through the last watched entry and the input meter through
    // the first, so these positions have to hold.
    EXPECT_EQ(c.watched.back().first, kMonoSource);

    // A second editor refills the shared knob list instead of adding to it.
    TestUnit other;
    const auto second = zur::ui::buildVostralPanel(other);
    EXPECT_EQ(panel::kps().size(), 30u);
    EXPECT_EQ(panel::btns().size(), 7u);
}

TEST_F(PanelTest, PollReportsOnlyVisibleChanges) {
    // A new controller is needed here because the fixture's own has already spent its first poll
    // in SetUp.
    const auto fresh = zur::ui::buildVostralPanel(unit);
    EXPECT_TRUE(fresh->poll()) << "the first poll always redraws";
    EXPECT_FALSE(fresh->poll()) << "nothing moved";

    ASSERT_EQ(unit.setParameter(kDrive, 12.5f), noErr);
    EXPECT_TRUE(fresh->poll());
    EXPECT_EQ(control(*fresh, kDrive).value, 12.5f);
    EXPECT_FALSE(fresh->poll());

    // The input meter of a real render, then seen by the panel as if it had moved a little or a bit more.
    renderBlock();
    EXPECT_TRUE(fresh->poll());
    const float meter = unit.parameter(kInputMeter);
    ASSERT_GT(meter, -30.0f) << "the render moved the input meter";
    EXPECT_EQ(fresh->paramValue(kInputMeter), meter);
    // A watched entry pairs a parameter with the value last shown. Writing that value makes the
    // meter seem to have moved by an exact amount, which a real render could not be made to do.
    fresh->watched[0].second = meter - 0.005f;
    EXPECT_FALSE(fresh->poll()) << "0.005 is below what the face shows";
    // An ignored move must leave the cached value alone. If each poll took over the new reading, a
    // slow drift in steps of 0.005 would never add up to a redraw.
    EXPECT_EQ(fresh->watched[0].second, meter - 0.005f);
    fresh->watched[0].second = meter - 0.02f;
    EXPECT_TRUE(fresh->poll());
    EXPECT_EQ(fresh->watched[0].second, meter);
}

TEST_F(PanelTest, LiveFollowsRendersAndHostBypass) {
    PanelController& c = *panelController;
    EXPECT_FALSE(c.live) << "nothing rendered yet";

    renderBlock();
    EXPECT_TRUE(c.poll());
    EXPECT_TRUE(c.live) << "the first render";

    // 0.59 s and then 0.02 s more put the two polls on either side of the 0.6 s limit, with no
    // render in between.
    now += 0.59;
    EXPECT_FALSE(c.poll());
    EXPECT_TRUE(c.live);
    now += 0.02;
    EXPECT_TRUE(c.poll());
    EXPECT_FALSE(c.live) << "0.6 s without a render";

    renderBlock();
    EXPECT_TRUE(c.poll());
    EXPECT_TRUE(c.live);

    ASSERT_EQ(unit.set(kAudioUnitProperty_BypassEffect, UInt32(1)), noErr);
    // Rendering goes on during bypass, so the last render is recent and the change can come from
    // nothing but the bypass.
    renderBlock();
    EXPECT_TRUE(c.poll());
    EXPECT_FALSE(c.live) << "host bypass, even while rendering";
    ASSERT_EQ(unit.set(kAudioUnitProperty_BypassEffect, UInt32(0)), noErr);
    renderBlock();
    EXPECT_TRUE(c.poll());
    EXPECT_TRUE(c.live);
}

TEST_F(PanelTest, KnobDragsCoverTheTravelFromTheStart) {
    PanelController& c = *panelController;
    struct Case {
        double scale;
        bool fine;
        double fullTravel;  // view units
    };
    // At scale 1 the full travel is 180 view units, or 1600 in fine mode; at scale 2 it doubles to
    // 360. DRIVE runs from 0 to 60, so half of each distance must give exactly 30.
    for (const Case& k : {Case{1, false, 180}, Case{1, true, 1600}, Case{2, false, 360}}) {
        SCOPED_TRACE(testing::Message() << "scale " << k.scale << (k.fine ? " fine" : ""));
        c.uiScale = k.scale;
        setParameter(kDrive, 0);
        drag(kDrive, k.fullTravel / 2, k.fine);
        EXPECT_EQ(unit.parameter(kDrive), 30.0f);
        setParameter(kDrive, 0);
        drag(kDrive, k.fullTravel, k.fine);
        EXPECT_EQ(unit.parameter(kDrive), 60.0f);
        // The list holds the second drag alone, because setParameter emptied it just before. One
        // move event gives one value change between the begin and the end of the gesture.
        EXPECT_EQ(heard.events,
                  (std::vector<Event>{EventRecorder::begin(kDrive), EventRecorder::change(kDrive, 60),
                                      EventRecorder::end(kDrive)}));
    }
    c.uiScale = 1;

    // Many small moves land where one move to the same point does, and moving back returns exactly.
    setParameter(kEqLow, 0);
    const Point start = viewOf(c, control(c, kEqLow).center);
    c.mouseDown(start, 1, false);
    // 0.37 has no exact binary form, so adding up a change per step would gather rounding errors.
    // The end value must depend on the distance from the press point alone: 77 steps are 28.49
    // units, about 3.8 dB of this knob's 24.
    for (int i = 1; i <= 77; ++i) c.mouseDragged({start.x, start.y - 0.37 * i}, false);
    const float afterSteps = control(c, kEqLow).value;
    c.mouseDragged({start.x, start.y}, false);
    EXPECT_EQ(unit.parameter(kEqLow), 0.0f);
    c.mouseDragged({start.x, start.y - 0.37 * 77}, false);
    c.mouseUp();
    EXPECT_EQ(control(c, kEqLow).value, afterSteps);
    // Going up, back to the start and up again is still one press, so the host gets one pair of
    // gesture events however many moves lie between.
    EXPECT_EQ(heard.count(kAudioUnitEvent_BeginParameterChangeGesture, kEqLow), 1);
    EXPECT_EQ(heard.count(kAudioUnitEvent_EndParameterChangeGesture, kEqLow), 1);
}

TEST_F(PanelTest, DoubleClickRestoresTheDefaultWithTheGestureOpen) {
    PanelController& c = *panelController;
    setParameter(kEqLow, 9);
    const Point start = viewOf(c, control(c, kEqLow).center);
    c.mouseDown(start, 2, false);
    EXPECT_EQ(unit.parameter(kEqLow), 0.0f);
    // There is no end event yet, because the button is still down and the user may go on dragging
    // from the default.
    EXPECT_EQ(heard.events,
              (std::vector<Event>{EventRecorder::begin(kEqLow), EventRecorder::change(kEqLow, 0)}));

    // 45 of 180 units is a quarter of the 24 dB range, so the knob goes from 0 to 6. Measured from
    // the old value of 9, it would end at 12.
    c.mouseDragged({start.x, start.y - 45}, false);  // a quarter of the travel, from the default
    EXPECT_EQ(unit.parameter(kEqLow), 6.0f);
    c.mouseUp();
    EXPECT_EQ(heard.events.back(), EventRecorder::end(kEqLow));
    EXPECT_EQ(heard.count(kAudioUnitEvent_BeginParameterChangeGesture, kEqLow), 1);
}

TEST_F(PanelTest, ScrollLinesMoveAFractionOfTheTravelWithoutGestures) {
    PanelController& c = *panelController;
    const Point over = viewOf(c, control(c, kEqLow).center);
    c.scroll(over, 1, false);
    // One line moves 1/150 of the range, here 0.16 dB, and a fine line a tenth of that, 0.016 dB.
    // The line back in between returns the knob to 0, so the fine step is measured from there.
    EXPECT_NEAR(unit.parameter(kEqLow), 24.0 / 150, 1e-5);
    c.scroll(over, -1, false);
    c.scroll(over, 1, true);
    EXPECT_NEAR(unit.parameter(kEqLow), 24.0 / 1500, 1e-5);
    // A wheel has no press or release, so the host hears value changes without begin or end
    // events.
    for (const Event& e : heard.events) EXPECT_EQ(e.type, kAudioUnitEvent_ParameterValueChange);
    EXPECT_EQ(heard.events.size(), 3u);
    c.scroll({5, 5}, 1, false);  // over nothing
    EXPECT_EQ(heard.events.size(), 3u);
}

TEST_F(PanelTest, MonoSourceLocksTheStereoKnobsAndTheMidSideSwitch) {
    PanelController& c = *panelController;
    renderBlock(1);  // a mono input: the plug-in reports a mono source
    c.poll();
    ASSERT_EQ(c.paramValue(kMonoSource), 1.0f);
    heard.clear();

    // Both ways of moving a knob are tried, each far enough to show a change if the lock failed:
    // half the travel by drag, then 20 lines of the wheel. hit reports a locked knob as -1, the
    // same as no control at all.
    for (const AudioUnitParameterID id : {kWidth, kMsMid, kMsSide}) {
        const float before = unit.parameter(id);
        drag(id, 90);
        c.scroll(viewOf(c, control(c, id).center), 20, false);
        EXPECT_EQ(c.hit(control(c, id).center), -1);
        EXPECT_EQ(unit.parameter(id), before) << id;
    }
    // Regions are found by their position in the list, 14 for the mid/side switch and 13 for the
    // density title, so a change in the order they are built in breaks these lines.
    const Rect midSide = c.hotSpots[7 + 7].rect;
    clickFaceplate(midSide.centre());
    EXPECT_TRUE(heard.events.empty()) << "locked controls took input";

    const Rect density = c.hotSpots[7 + 6].rect;
    clickFaceplate(density.centre());
    EXPECT_EQ(heard.count(kAudioUnitEvent_ParameterValueChange, kDensity), 1) << "other titles still toggle";

    c.watched.back().second = 0.5f;  // the threshold itself still locks
    EXPECT_EQ(c.hit(control(c, kWidth).center), -1);

    // Just below the threshold everything reacts again (the cache stands in for a reading of 0.49).
    setParameter(kWidth, 100);
    // This has to follow setParameter, which polls and so puts the unit's real reading of 1 back
    // into the cache. No poll may come between this line and the checks that need the lock lifted.
    c.watched.back().second = 0.49f;
    const float before = unit.parameter(kMidSide);
    clickFaceplate(midSide.centre());
    EXPECT_EQ(unit.parameter(kMidSide), before >= 0.5f ? 0.0f : 1.0f);
    // 45 of the 180 units is a quarter of the travel, which takes WIDTH from 100 to 150.
    drag(kWidth, 45);
    EXPECT_EQ(unit.parameter(kWidth), 150.0f);
}

TEST_F(PanelTest, RegionsWinOverKnobsAndButtonsToggleWithOneGesture) {
    PanelController& c = *panelController;
    // Two regions over a knob: the later one in the list takes the click, the knob nothing.
    std::vector<int> clicked(2, 0);
    const Point drive = control(c, kDrive).center;
    const Rect overDrive{drive.x - 5, drive.y - 5, 10, 10};
    // One region goes to the front and one to the back, so the result shows that the later one
    // wins whatever lies between them. Inserting at the front shifts each built region by one
    // place until it is erased again.
    c.hotSpots.insert(c.hotSpots.begin(), {overDrive, [&](PanelController&, Point) { ++clicked[0]; }, {}});
    c.hotSpots.push_back({overDrive, [&](PanelController&, Point) { ++clicked[1]; }, {}});
    clickFaceplate(drive);
    c.mouseUp();
    EXPECT_EQ(clicked, (std::vector<int>{0, 1}));
    EXPECT_TRUE(heard.events.empty()) << "the knob under the regions moved";
    // The test regions hold references to local variables and cover DRIVE, so both are removed
    // before the built regions are used again.
    c.hotSpots.pop_back();
    c.hotSpots.erase(c.hotSpots.begin());

    const Point phase{124, 310};
    ASSERT_EQ(unit.parameter(kPhase), 0.0f);
    clickFaceplate(phase);
    EXPECT_EQ(unit.parameter(kPhase), 1.0f);
    EXPECT_EQ(heard.events,
              (std::vector<Event>{EventRecorder::begin(kPhase), EventRecorder::change(kPhase, 1),
                                  EventRecorder::end(kPhase)}));
    clickFaceplate(phase);
    EXPECT_EQ(unit.parameter(kPhase), 0.0f);

    // COMP when the mode is already Comp: the gesture pair, but no change.
    setParameter(kOptoMode, 0);
    const Point comp{980, 172 + 54};
    clickFaceplate(comp);
    EXPECT_EQ(heard.events,
              (std::vector<Event>{EventRecorder::begin(kOptoMode), EventRecorder::end(kOptoMode)}));
    heard.clear();
    clickFaceplate({980, 208 + 54});  // LIMIT
    EXPECT_EQ(heard.events,
              (std::vector<Event>{EventRecorder::begin(kOptoMode), EventRecorder::change(kOptoMode, 1),
                                  EventRecorder::end(kOptoMode)}));
}

TEST_F(PanelTest, NoValueOutsideAControlsRangeReachesThePlugIn) {
    PanelController& c = *panelController;
    // What the panel sent is what the plug-in kept: a value it had to clamp would differ from the cache.
    const auto check = [&](const char* what) {
        // Each control is compared after each action, not just the one that moved, so a change
        // leaking into a neighbour would also show.
        for (const Control& k : c.controls) {
            EXPECT_GE(k.value, k.minValue) << what << " " << k.paramID;
            EXPECT_LE(k.value, k.maxValue) << what << " " << k.paramID;
            EXPECT_EQ(unit.parameter(k.paramID), k.value) << what << " " << k.paramID;
        }
    };
    for (size_t i = 0; i < 30; ++i) {
        const AudioUnitParameterID id = c.controls[i].paramID;
        // 5000 units is far beyond the full travel of 180, and beyond the 1600 of fine mode used
        // for the way down, so both ends of the range are hit hard.
        drag(id, 5000);
        check("drag up");
        drag(id, -5000, true);
        check("drag down");
        // 400 lines at 1/150 of the range each make more than two and a half ranges, enough to run
        // into the limit from any value.
        c.scroll(viewOf(c, c.controls[i].center), 400, false);
        check("scroll up");
        c.scroll(viewOf(c, c.controls[i].center), -400, false);
        check("scroll down");
        drag(id, 0, false, 2);
        check("double-click");
    }
    // These calls skip the mouse and pass values no drag could reach. A value above the range ends
    // at its top, such as 100 at 12 for OUTPUT, and the halfway value of a switch rounds up to 1.
    c.setParamFromUI(kPhase, 7);
    c.setParamFromUI(kOptoMode, -3);
    c.setParamFromUI(kOutput, 100);
    c.setParamFromUI(kBypass, 0.5f);  // a switch takes whole values only
    check("from regions");
    EXPECT_EQ(unit.parameter(kPhase), 1.0f);
    EXPECT_EQ(unit.parameter(kBypass), 1.0f);
    EXPECT_EQ(unit.parameter(kOutput), 12.0f);
    // The recorded events are checked as well as the final values, because a value sent out of
    // range and then corrected would otherwise go unnoticed.
    for (const Event& e : heard.events) {
        if (e.type != kAudioUnitEvent_ParameterValueChange) continue;
        const Control& k = control(c, e.paramID);
        EXPECT_TRUE(e.value >= k.minValue && e.value <= k.maxValue) << e.paramID << " " << e.value;
    }
}

TEST_F(PanelTest, TapersShowTheirMidValues) {
    PanelController& c = *panelController;
    struct Case {
        AudioUnitParameterID id;
        float from;
        double dy;
        float expected;
    };
    // 90 units is the middle of the travel. REVERB DECAY reaches 2 there although its range starts
    // at 0.3, and it is linear below that: a quarter of the travel gives (0.3 + 2) / 2 = 1.15.
    for (const Case& k : {Case{kGateRelease, 10, 90, 100}, Case{kReverbDecay, 0.3f, 90, 2},
                          Case{kReverbDecay, 0.3f, 45, 1.15f}, Case{kEqLow, -12, 90, 0}}) {
        setParameter(k.id, k.from);
        drag(k.id, k.dy);
        EXPECT_NEAR(unit.parameter(k.id), k.expected, 1e-4) << k.id << " after " << k.dy;
    }
    const Control& decay = control(c, kReverbDecay);
    EXPECT_EQ(decay.valueAt(0.5f), 2.0f);
    EXPECT_NEAR(decay.positionOf(1.15f), 0.25f, 1e-6);
    // positionOf limits its result, so values below or above the range give 0 and 1.
    EXPECT_EQ(decay.positionOf(0.1f), 0.0f);
    EXPECT_EQ(decay.positionOf(9.0f), 1.0f);

    Control state;
    state.kind = Control::kState;
    // A state rounds to a whole value with the half going up, while a knob keeps 0.5 as it is.
    EXPECT_EQ(state.constrained(0.5f), 1.0f);
    EXPECT_EQ(state.constrained(0.49f), 0.0f);
    EXPECT_EQ(control(c, kEqLow).constrained(0.5f), 0.5f);
}

TEST_F(PanelTest, GripResizesAndSavesOnRelease) {
    PanelController& c = *panelController;
    int resized = 0;
    c.onResize = [&] { ++resized; };
    const Point grip{1275, 619};
    struct Case {
        double dx, dy, expected;
    };
    // 64 of 1280 across and 31.2 of 624 down are both 5 percent. In the last case 40 up counts as
    // about 82 across, more than the 10 to the right, so the vertical move decides and the scale
    // shrinks to about 0.936. The long drags stop at 0.6 and 2.0.
    for (const Case& k : {Case{64, 0, 1.05}, Case{0, 31.2, 1.05}, Case{-2000, 0, 0.6}, Case{5000, 10, 2.0},
                          Case{10, -40, 1 - 40 * 1280.0 / 624 / 1280}}) {
        SCOPED_TRACE(testing::Message() << "drag " << k.dx << ", " << k.dy);
        c.uiScale = 1;
        // A known stored value is needed in each round, so that a save made before the release
        // would be seen.
        defaults().set(kScaleKey, 1.0);
        const Point start = viewOf(c, grip);
        c.mouseDown(start, 1, false);
        c.mouseDragged({start.x + k.dx, start.y + k.dy}, false);
        EXPECT_NEAR(c.uiScale, k.expected, 1e-12);
        EXPECT_EQ(defaults().doubleForKey(kScaleKey), 1.0) << "saved before the release";
        c.mouseUp();
        EXPECT_NEAR(defaults().doubleForKey(kScaleKey), k.expected, 1e-12);
    }
    // Each drag consists of one move event and causes one resize; the release stores the scale
    // without a further one.
    EXPECT_EQ(resized, 5);
    EXPECT_TRUE(heard.events.empty());

    // A double-click returns to 1 and stores it at once.
    c.uiScale = 1.5;
    // The press alone is enough: there is no mouseUp here, and the scale is already stored.
    c.mouseDown(viewOf(c, grip), 2, false);
    EXPECT_EQ(c.uiScale, 1.0);
    EXPECT_EQ(defaults().doubleForKey(kScaleKey), 1.0);
    EXPECT_EQ(resized, 6);
}

TEST_F(PanelTest, StoredScaleIsUsedOnlyWithinItsLimits) {
    for (const auto& [stored, expected] : std::vector<std::pair<double, double>>{
             {1.5, 1.5}, {0.4, 0.4}, {2.0, 2.0}, {0.39, 1.0}, {2.5, 1.0}}) {
        // The limits 0.4 and 2.0 themselves are accepted. A value outside them is not moved to the
        // nearest limit but replaced by 1. The lower limit here is below the 0.6 at which a grip
        // drag stops.
        defaults().set(kScaleKey, stored);
        EXPECT_EQ(zur::ui::buildVostralPanel(unit)->uiScale, expected) << stored;
    }
    defaults().remove(kScaleKey);
    EXPECT_EQ(zur::ui::buildVostralPanel(unit)->uiScale, 1.0);
}

TEST(PanelGeometry, CaptionSitsBelowTheTickRing) {
    EXPECT_NEAR(Control::captionOffset(22, 9.5), 37.202, 5e-4);
    EXPECT_NEAR(Control::captionOffset(40, 10.5), 55.45, 5e-4);  // the knob itself is the wider clearance
    EXPECT_NEAR(Control::captionOffset(72, 13), 89.7, 5e-4);
}

TEST_F(PanelTest, PresetMenuOffersTheFactoryPresets) {
    PanelController& c = *panelController;
    const auto view = std::make_shared<ScriptedView>();
    c.view = view;
    int notes = 0;
    ASSERT_EQ(AudioUnitAddPropertyListener(unit, kAudioUnitProperty_PresentPreset, countNotes, &notes),
              noErr);

    setPresent(unit, 4, "any");
    // Cleared after the set-up call, so the count covers just what the menu choice does.
    notes = 0;
    view->answer = 10;
    clickFaceplate({600, 50});
    ASSERT_EQ(view->opened, 1);
    // The factory presets, a separator and the item that saves one of the user's own.
    ASSERT_EQ(view->items.size(), size_t(kPresetCount + 2));
    EXPECT_EQ(view->items[kPresetCount], "");
    EXPECT_EQ(view->items.back(), "Save Preset\u2026");
    EXPECT_EQ(view->selected, 4);
    EXPECT_EQ(view->items[4], "Rap Vocal");
    EXPECT_EQ(view->items[10], "Drum Group");
    // The display's region starts at y 42 on the faceplate, and the 36 of the bar puts it at 78 in
    // the view.
    EXPECT_EQ(std::vector<double>({view->frame.x, view->frame.y, view->frame.width, view->frame.height}),
              std::vector<double>({525, 78, 230, 28}));
    const Present chosen = presentPreset(unit);
    EXPECT_EQ(chosen.number, 10);
    EXPECT_EQ(chosen.name, "Drum Group");
    EXPECT_EQ(notes, 1);
    // Choosing a preset refreshes the controller's cached values itself, so the next poll finds
    // nothing left to report.
    EXPECT_FALSE(c.poll()) << "the controls already hold the preset";

    // Neither choosing the preset that is already present nor dismissing the menu may load
    // anything, so the count of notifications stays at 1.
    for (const int answer : {10, -1}) {  // the present entry again, then a dismissal
        view->answer = answer;
        c.popupPresetMenu(panel::kLcd);
        EXPECT_EQ(view->selected, 10);
    }
    EXPECT_EQ(notes, 1);

    // At scale 2 the menu opens over the display where it is drawn.
    c.uiScale = 2;
    c.popupPresetMenu(panel::kLcd);
    EXPECT_EQ(std::vector<double>({view->frame.x, view->frame.y, view->frame.width, view->frame.height}),
              std::vector<double>({1050, 156, 460, 56}));
}

TEST_F(PanelTest, AfterAStateRestoreAnyChoiceApplies) {
    PanelController& c = *panelController;
    const auto view = std::make_shared<ScriptedView>();
    c.view = view;
    CFPropertyListRef state = nullptr;
    ASSERT_EQ(unit.get(kAudioUnitProperty_ClassInfo, state), noErr);
    // Restoring the unit's own state leaves the values alone but turns the present preset into
    // number -1 with the name "Init", as the checks below confirm.
    ASSERT_EQ(unit.set(kAudioUnitProperty_ClassInfo, state), noErr);
    CFRelease(state);
    const Present restored = presentPreset(unit);
    ASSERT_EQ(restored.number, -1);
    ASSERT_EQ(restored.name, "Init");

    // Moves DRIVE away from the preset's 0, so that the choice has a visible effect.
    setParameter(kDrive, 20);
    view->answer = 0;  // the factory preset of the same name
    c.popupPresetMenu(panel::kLcd);
    // No entry was marked, although a factory preset has the same name. Matching by name would
    // take entry 0 for the present preset and could ignore the choice.
    EXPECT_EQ(view->selected, -1);
    EXPECT_EQ(presentPreset(unit).number, 0);
    EXPECT_EQ(unit.parameter(kDrive), 0.0f);
    EXPECT_EQ(control(c, kDrive).value, 0.0f);
}

TEST_F(PanelTest, SelectPresetWrapsAround) {
    PanelController& c = *panelController;
    ASSERT_EQ(c.factoryPresets().size(), size_t(kPresetCount));
    struct Case {
        int32_t index;
        int32_t number;
        const char* name;
    };
    // Indexes are taken modulo 13 with a result that is never negative: -14 + 26 = 12 and 27 - 26
    // = 1. A plain C++ remainder would give -1 for -14. A null name means that the name is not
    // compared.
    for (const Case& k : {Case{-1, 12, "TRACK - MONITOR"}, Case{13, 0, "Init"},
                          Case{-14, 12, "TRACK - MONITOR"}, Case{27, 1, nullptr}, Case{4, 4, "Rap Vocal"}}) {
        c.selectPreset(k.index);
        const Present p = presentPreset(unit);
        EXPECT_EQ(p.number, k.number) << k.index;
        if (k.name) {
            EXPECT_EQ(p.name, k.name) << k.index;
        }
        EXPECT_EQ(c.currentPresetIndex(), k.number);
    }
}

TEST_F(PanelTest, NoMenuOpensWithoutAView) {
    PanelController& c = *panelController;
    int notes = 0;
    ASSERT_EQ(AudioUnitAddPropertyListener(unit, kAudioUnitProperty_PresentPreset, countNotes, &notes),
              noErr);
    auto view = std::make_shared<ScriptedView>();
    view->answer = 3;
    c.view = view;
    // This drops the test's own reference. The controller must not keep the view alive, or the
    // click would open the menu and its scripted answer would load preset 3.
    view.reset();
    clickFaceplate(panel::kLcd.centre());
    EXPECT_EQ(notes, 0);
    EXPECT_EQ(presentPreset(unit).number, 0);
}

}  // namespace

namespace {

// The readout's text for the control of `id`, or "" while it shows none.
std::string readoutText(PanelController& c, AudioUnitParameterID id) {
    // The readout gives a position in the controls, or a negative number when nothing is shown.
    // The text is the parameter's name and its worded value, with one space between.
    const int32_t shown = c.readoutControl();
    if (shown < 0 || c.controls[size_t(shown)].paramID != id) return "";
    const zur::ui::ParameterWords& words = c.wordsFor(id);
    return words.name + " " + words.valueText(c.controls[size_t(shown)].value);
}

}  // namespace

TEST_F(PanelTest, ReadoutShowsThePlugInsWordsAfterARestAndWhileTurning) {
    PanelController& c = *panelController;
    struct Case {
        AudioUnitParameterID id;
        float value;
        const char* text;
    };
    // Continuous with units, a stepped index, note divisions, a switch, a value that rounds to zero.
    for (const Case& k : {Case{VostralParam::kEqMidFreq, 1340, "EQ MID FREQ 1.34 kHz"},
                          Case{VostralParam::kOutput, -2.5f, "OUTPUT -2.5 dB"},
                          Case{VostralParam::kGateRelease, 63, "GATE RELEASE 63.0 ms"},
                          Case{VostralParam::kDelayTime, 3.2f, "DELAY TIME 1/8D"},
                          Case{VostralParam::kOptoMode, 1, "OPTO MODE Limit"},
                          Case{VostralParam::kEqLow, -0.01f, "EQ LOW 0.0 dB"}}) {
        setParameter(k.id, k.value);
        // pointAt shows the readout at once, with no rest needed, so the clock is left alone in
        // this loop.
        ASSERT_TRUE(c.pointAt(k.id));
        EXPECT_EQ(readoutText(c, k.id), k.text);
    }

    // The pointer arrives on DRIVE: nothing until it has rested half a second, then the readout; a poll
    // reports each change, and leaving takes it away.
    c.mouseMoved(viewOf(c, control(c, VostralParam::kDrive).center));
    c.poll();
    EXPECT_EQ(c.readoutControl(), -1);
    // 0.6 s is just past the half second of rest, and the poll is what notices that it has passed.
    now += 0.6;
    EXPECT_TRUE(c.poll());
    EXPECT_EQ(readoutText(c, VostralParam::kDrive), "DRIVE 0.0");
    c.mouseExited();
    EXPECT_TRUE(c.poll());
    EXPECT_EQ(c.readoutControl(), -1);

    // A drag shows the value the plug-in holds at once, and so does a wheel.
    const Point start = viewOf(c, control(c, VostralParam::kDrive).center);
    c.mouseDown(start, 1, false);
    c.mouseDragged({start.x, start.y - 90}, false);
    EXPECT_EQ(readoutText(c, VostralParam::kDrive), "DRIVE 30.0");
    EXPECT_FLOAT_EQ(unit.parameter(VostralParam::kDrive), 30);
    c.mouseUp();
    // OUTPUT still holds the -2.5 set in the loop above. One line adds 24 / 150 = 0.16 dB, and
    // -2.34 is shown as -2.3.
    c.scroll(viewOf(c, control(c, VostralParam::kOutput).center), 1, false);
    EXPECT_EQ(readoutText(c, VostralParam::kOutput), "OUTPUT -2.3 dB");
}

TEST_F(PanelTest, KeysMoveThePointedKnobInOneGestureEach) {
    PanelController& c = *panelController;
    using Key = PanelController::Key;
    struct Case {
        Key key;
        bool fine;
        float expected;  // OUTPUT, from 0 dB over -12..12
    };
    // An arrow key moves as far as one wheel line, 0.16 dB of the 24 dB range, or a tenth of that
    // in fine mode. The page keys move a tenth of the range, 2.4 dB, and Home and End go to its
    // limits.
    for (const Case& k :
         {Case{Key::Up, false, 24.0f / 150}, Case{Key::Down, false, -24.0f / 150},
          Case{Key::Up, true, 24.0f / 1500}, Case{Key::PageUp, false, 2.4f},
          Case{Key::PageDown, false, -2.4f}, Case{Key::Home, false, -12}, Case{Key::End, false, 12}}) {
        setParameter(kOutput, 0);
        ASSERT_TRUE(c.pointAt(kOutput));
        ASSERT_TRUE(c.keyDown(k.key, k.fine));
        EXPECT_NEAR(unit.parameter(kOutput), k.expected, 1e-5);
        // Exactly one value change lies between begin and end. Unlike the wheel, a key press opens
        // and closes a gesture of its own.
        ASSERT_EQ(heard.events.size(), 3u);
        EXPECT_EQ(heard.events.front().type, kAudioUnitEvent_BeginParameterChangeGesture);
        EXPECT_EQ(heard.events.back().type, kAudioUnitEvent_EndParameterChangeGesture);
    }
    setParameter(kEqMidFreq, 300);
    c.pointAt(kEqMidFreq);
    c.keyDown(Key::Default, false);
    EXPECT_FLOAT_EQ(unit.parameter(kEqMidFreq), 1340);

    // Over nothing, or over a switch, keys are left to the host.
    c.mouseExited();
    // false tells the caller that the key was not used, so it can be passed on.
    EXPECT_FALSE(c.keyDown(Key::Up, false));
    c.pointAt(kLimiter);
    EXPECT_FALSE(c.keyDown(Key::Up, false));
}

TEST_F(PanelTest, UndoAndRedoStepThroughWholeUserActions) {
    PanelController& c = *panelController;
    drag(kDrive, 90);  // one action, however many drag events
    EXPECT_FLOAT_EQ(unit.parameter(kDrive), 30);
    const Point eq = viewOf(c, control(c, kEqLow).center);
    // The notches are 0.1 s apart on the test's clock, close enough together to be joined into a
    // single step of the history.
    for (int notch = 0; notch < 5; ++notch) {  // one wheel burst
        c.scroll(eq, 1, false);
        now += 0.1;
    }
    const float eqAfter = unit.parameter(kEqLow);
    clickFaceplate({124, 310});  // PHASE
    c.mouseUp();
    EXPECT_FLOAT_EQ(unit.parameter(kPhase), 1);
    setParameter(kOutput, 6);  // host automation: not the user's, not undone

    heard.clear();
    // Undo runs backwards through PHASE, the wheel burst and the DRIVE drag. The host's OUTPUT
    // change came last but is skipped, and it keeps its 6 to the end.
    ASSERT_TRUE(c.undo());
    EXPECT_FLOAT_EQ(unit.parameter(kPhase), 0);
    ASSERT_EQ(heard.events.size(), 3u) << "one gesture for the restored value";
    EXPECT_EQ(heard.events.front().type, kAudioUnitEvent_BeginParameterChangeGesture);
    ASSERT_TRUE(c.undo());
    EXPECT_FLOAT_EQ(unit.parameter(kEqLow), 0) << "the whole burst";
    ASSERT_TRUE(c.undo());
    EXPECT_FLOAT_EQ(unit.parameter(kDrive), 0);
    EXPECT_FALSE(c.undo());
    EXPECT_FLOAT_EQ(unit.parameter(kOutput), 6);

    ASSERT_TRUE(c.redo());
    EXPECT_FLOAT_EQ(unit.parameter(kDrive), 30);
    ASSERT_TRUE(c.redo());
    EXPECT_FLOAT_EQ(unit.parameter(kEqLow), eqAfter);
    // A new action forgets what could be redone.
    drag(kLevel, 30);
    // The PHASE click had been undone and not yet redone, so there was still a step that the new
    // drag had to discard.
    EXPECT_FALSE(c.redo());

    // A grip drag is no action; the history keeps the last hundred.
    c.mouseDown(viewOf(c, {1270, 614}), 1, false);
    c.mouseDragged(viewOf(c, {1200, 614}), false);
    c.mouseUp();
    // DRIVE stands at 30 here, so each move of 10 units changes it by about 3.3 and counts as an
    // action. Together with the earlier drags there are more than a hundred, so the oldest have to
    // be dropped.
    for (int i = 0; i < 120; ++i) drag(kDrive, i % 2 ? 10 : -10);
    EXPECT_EQ(c.undoHistory.size(), 100u);
}

TEST_F(PanelTest, ModifiedWhileTheStateDiffersFromTheLoadedPreset) {
    PanelController& c = *panelController;
    c.selectPreset(4);
    EXPECT_FALSE(c.modified());
    drag(kDrive, 30);
    EXPECT_TRUE(c.modified());
    c.undo();
    EXPECT_FALSE(c.modified()) << "back to what the preset holds";
    c.redo();
    ASSERT_TRUE(c.modified());
    c.selectPreset(4);  // the same preset chosen again
    EXPECT_FALSE(c.modified());
    // No user action is involved, so the mark can't be derived from the undo history; it has to
    // compare values with the preset.
    setParameter(kEqLow, 3);  // the host moves a value: the state differs all the same
    EXPECT_TRUE(c.modified());
}

// The mark is the unit's to know: an editor opened later, or one on a session reloaded into a new
// instance, shows it for a changed preset exactly as the editor that watched the change did.
TEST_F(PanelTest, TheMarkOutlastsTheEditorAndTheSession) {
    const zur::au::UserPresets presets(VostralComponent::kPresetFolder);
    // Presets are files that outlive a test, so the folder is emptied first; otherwise names left
    // by another test would still be there.
    std::filesystem::remove_all(presets.folder());
    PanelController& c = *panelController;
    std::string why;
    setParameter(kDrive, 7);
    // This "Init" holds DRIVE 7 while the factory preset of that name holds 0. A comparison that
    // looks up the preset by name alone would mark it as changed right after loading.
    ASSERT_TRUE(c.saveUserPreset("Init", why)) << why;  // a user's preset under a factory name
    setParameter(kDrive, 12);
    ASSERT_TRUE(c.saveUserPreset("Take", why)) << why;
    const auto choose = [&] { c.selectPreset(kRapVocal); };
    const auto chooseAndChange = [&] {
        c.selectPreset(kRapVocal);
        setParameter(kDrive, 3);
    };
    const auto load = [&](const char* name) { EXPECT_TRUE(c.loadUserPreset(name)) << name; };

    struct Case {
        const char* name;
        std::function<void()> steps;
        bool reloaded;  // the state moves to a new instance, as a host's session reload does
        bool marked;
    };
    const Case cases[] = {
        {"factory preset as chosen", choose, false, false},
        {"factory preset changed by the host", chooseAndChange, false, true},
        {"factory preset changed in the editor",
         [&] {
             choose();
             drag(kEqLow, 20);
         },
         false, true},
        {"factory preset as chosen, session reloaded", choose, true, false},
        {"factory preset changed, session reloaded", chooseAndChange, true, true},
        {"user preset as loaded", [&] { load("Take"); }, false, false},
        {"user preset changed",
         [&] {
             load("Take");
             setParameter(kDrive, 3);
         },
         false, true},
        {"user preset under a factory name, as loaded", [&] { load("Init"); }, false, false},
        {"changed, then saved",
         [&] {
             setParameter(kDrive, 9);
             // Saving under a name that exists succeeds here without a question; asking first
             // belongs to the menu's edit field. After the save the present values are the
             // preset's values, so the mark goes away.
             ASSERT_TRUE(c.saveUserPreset("Take", why)) << why;
         },
         false, false},
    };
    // The cases share one unit and run in order. Nearly all begin by loading a preset, which
    // clears what the case before left; the last one starts from the user's "Init" and saves over
    // "Take".
    for (const Case& k : cases) {
        k.steps();
        // Stops the test if the first editor is already wrong, so a failure further down points to
        // the later editor or to the reloaded state.
        ASSERT_EQ(c.modified(), k.marked) << k.name << ": the editor that watched";
        TestUnit reloaded;
        if (k.reloaded) {
            CFPropertyListRef state = nullptr;
            ASSERT_EQ(unit.get(kAudioUnitProperty_ClassInfo, state), noErr);
            EXPECT_EQ(reloaded.set(kAudioUnitProperty_ClassInfo, state), noErr);
            CFRelease(state);
        }
        // This panel is built after the changes and saw none of them, so its answer can come from
        // nothing but the unit.
        const auto later = zur::ui::buildVostralPanel(k.reloaded ? reloaded : unit);
        later->poll();
        EXPECT_EQ(later->modified(), k.marked) << k.name;
    }
}

TEST_F(PanelTest, TypedValuesReadAsTheReadoutWordsThem) {
    PanelController& c = *panelController;
    struct Case {
        AudioUnitParameterID id;
        const char* typed;
        float expected;  // NAN: refused
    };
    // Entries outside the range move to its limits, 7k to 6000 and 12 to 300, and stepped values
    // round, 2.4 to 2. Units are converted to the parameter's own, 0.25 s to 250 ms, while a unit
    // that doesn't fit is refused, even on DRIVE, which has none.
    for (const Case& k : {
             Case{kEqMidFreq, "1.2k", 1200},     Case{kEqMidFreq, "1.2 kHz", 1200},
             Case{kEqMidFreq, "1200hz", 1200},   Case{kEqMidFreq, " 900 ", 900},
             Case{kEqMidFreq, "7k", 6000},       Case{kEqMidFreq, "12", 300},
             Case{kEqMidFreq, "1.2 dB", NAN},    Case{kEqMidFreq, "abc", NAN},
             Case{kEqMidFreq, "", NAN},          Case{kEqMidFreq, "nan", NAN},
             Case{kLevel, "-3dB", -3},           Case{kLevel, "inf", NAN},
             Case{kGateRelease, "0.25 s", 250},  Case{kGateRelease, "80ms", 80},
             Case{kReverbDecay, "500 ms", 0.5f}, Case{kOptoMix, "40%", 40},
             Case{kDelayTime, "1/8 d", 3},       Case{kDelayTime, "1/4", 4},
             Case{kDelayTime, "2.4", 2},         Case{kOptoMode, "limit", 1},
             Case{kDrive, "12.5", 12.5f},        Case{kDrive, "12.5 dB", NAN},
         }) {
        std::string why;
        const auto value = zur::ui::ValueEntry::parse(k.typed, c.wordsFor(k.id), why);
        // The refusal marker has to be tested with isnan, because NAN compares unequal to
        // everything, itself included.
        if (std::isnan(k.expected)) {
            EXPECT_FALSE(value) << k.typed;
            EXPECT_NE(why.find(c.wordsFor(k.id).name), std::string::npos) << why;
        } else {
            ASSERT_TRUE(value) << k.typed << ": " << why;
            EXPECT_FLOAT_EQ(*value, k.expected) << k.typed;
        }
    }
    std::string why;
    zur::ui::ValueEntry::parse("abc", c.wordsFor(kEqMidFreq), why);
    EXPECT_EQ(why, "EQ MID FREQ takes 300 Hz to 6.00 kHz, not \"abc\".");
}

TEST_F(PanelTest, AControlsMenuTakesATypedValueResetsAndSteps) {
    PanelController& c = *panelController;
    const auto view = std::make_shared<ScriptedView>();
    c.view = view;
    const Point knob = viewOf(c, control(c, kEqMidFreq).center);

    view->answer = 0;  // "Enter value…"
    view->typed = {"abc", "1.2k"};
    c.contextClick(knob);
    EXPECT_EQ(view->items,
              (std::vector<std::string>{"Enter value\u2026", "Reset to default", "", "Undo", "Redo"}));
    // The separator occupies position 2 and counts as enabled. Undo and Redo start out disabled
    // because setting up the test leaves no user action behind.
    EXPECT_EQ(view->enabled, (std::vector<bool>{true, true, true, false, false}));
    ASSERT_EQ(view->edits, 1);
    // The field opens with the value worded as in the readout, so that wording must also be
    // accepted when typed back.
    EXPECT_EQ(view->fieldText, "1.34 kHz");
    ASSERT_EQ(view->answers.size(), 2u);
    EXPECT_NE(view->answers[0], "") << "a malformed entry keeps the field open";
    EXPECT_EQ(view->answers[1], "");
    EXPECT_FLOAT_EQ(unit.parameter(kEqMidFreq), 1200);
    // The refused "abc" sent nothing to the host; the gesture opens once the text has been
    // accepted.
    ASSERT_EQ(heard.events.size(), 3u) << "one gesture";
    EXPECT_EQ(heard.events.front().type, kAudioUnitEvent_BeginParameterChangeGesture);
    EXPECT_EQ(heard.events.back().type, kAudioUnitEvent_EndParameterChangeGesture);

    view->answer = 1;  // "Reset to default"
    c.contextClick(knob);
    EXPECT_EQ(view->enabled[3], true) << "the typed value can be undone";
    EXPECT_FLOAT_EQ(unit.parameter(kEqMidFreq), 1340);
    // Positions count the separator, so Undo is 3 and Redo is 4.
    view->answer = 3;  // "Undo"
    c.contextClick(knob);
    EXPECT_FLOAT_EQ(unit.parameter(kEqMidFreq), 1200);
    view->answer = 4;  // "Redo"
    c.contextClick(knob);
    EXPECT_FLOAT_EQ(unit.parameter(kEqMidFreq), 1340);

    // A switch has the same menu through its click region; Escape changes nothing.
    view->answer = 0;
    view->typed = {};
    // With nothing typed the edit field returns false, as with Escape, and PHASE keeps its value.
    c.contextClick(viewOf(c, {124, 310}));  // PHASE
    EXPECT_EQ(view->fieldText, "Normal");
    view->typed = {"inverted"};
    c.contextClick(viewOf(c, {124, 310}));
    EXPECT_FLOAT_EQ(unit.parameter(kPhase), 1);

    // Over bare faceplate no menu opens.
    const int opened = view->opened;
    c.contextClick(viewOf(c, {5, 5}));
    EXPECT_EQ(view->opened, opened);
}

TEST_F(PanelTest, TheGripsMenuOffersTheScalesThatFit) {
    PanelController& c = *panelController;
    const auto view = std::make_shared<ScriptedView>();
    c.view = view;
    int resizes = 0;
    c.onResize = [&] { ++resizes; };
    c.maxScale = 1.3;
    view->answer = 2;
    c.contextClick(viewOf(c, {1270, 614}));
    EXPECT_EQ(view->items, (std::vector<std::string>{"75 %", "100 %", "125 %", "150 %", "200 %"}));
    // The limit of 1.3 lies between 125 % and 150 %, so the last two entries are disabled.
    EXPECT_EQ(view->enabled, (std::vector<bool>{true, true, true, false, false}));
    EXPECT_EQ(view->selected, 1);
    EXPECT_DOUBLE_EQ(c.uiScale, 1.25);
    EXPECT_EQ(resizes, 1);
    // A choice from the menu is stored at once, while a drag of the grip stores its scale on
    // release.
    EXPECT_DOUBLE_EQ(defaults().doubleForKey(kScaleKey), 1.25);
    // The scripted view returns a disabled item's position all the same, so the controller has to
    // refuse it. The scale must stay at 1.25 and not move up to the limit of 1.3.
    view->answer = 4;  // does not fit: nothing happens
    c.contextClick(viewOf(c, {1270, 614}));
    EXPECT_DOUBLE_EQ(c.uiScale, 1.25);
    EXPECT_TRUE(c.onGrip(viewOf(c, {1270, 614})));
    // This point is 80 units in from the right edge at x 1280, outside the grip.
    EXPECT_FALSE(c.onGrip(viewOf(c, {1200, 614})));
}

TEST_F(PanelTest, UserPresetsAreSavedListedLoadedAndUndone) {
    PanelController& c = *panelController;
    const auto view = std::make_shared<ScriptedView>();
    c.view = view;
    const zur::au::UserPresets presets(VostralComponent::kPresetFolder);
    std::filesystem::remove_all(presets.folder());

    setParameter(kDrive, 24);
    // No user preset exists yet, so the save item comes directly after the separator, at position
    // 14.
    view->answer = kPresetCount + 1;  // "Save Preset…"
    view->typed = {"", ".hidden", "My Take"};
    c.popupPresetMenu(panel::kLcd);
    ASSERT_EQ(view->answers.size(), 3u);
    EXPECT_EQ(view->answers[0], "Type a name for the preset.");
    EXPECT_NE(view->answers[1], "");
    EXPECT_EQ(view->answers[2], "");
    ASSERT_TRUE(std::filesystem::is_regular_file(presets.folder() / "My Take.aupreset"));
    EXPECT_EQ(presentPreset(unit).name, "My Take");
    EXPECT_FALSE(c.modified());

    // Listed after the factory presets and a separator, marked while it is the present one.
    setParameter(kDrive, 40);
    view->answer = -1;
    c.popupPresetMenu(panel::kLcd);
    // Seventeen entries: 13 factory presets, a separator, the user's preset, another separator and
    // the save item. DRIVE was changed before the menu opened, yet the preset stays marked as the
    // present one.
    ASSERT_EQ(view->items.size(), size_t(kPresetCount + 4));
    EXPECT_EQ(view->items[kPresetCount + 1], "My Take");
    EXPECT_EQ(view->selected, kPresetCount + 1);
    EXPECT_EQ(view->items.back(), "Save Preset\u2026");

    // Loading it from the menu is one step of the history.
    c.selectPreset(2);
    // Taken from factory preset 2 just before the load, so that undo can be checked against the
    // state the load replaced.
    const float before = unit.parameter(kDrive);
    view->answer = kPresetCount + 1;
    clickFaceplate({600, 50});
    EXPECT_FLOAT_EQ(unit.parameter(kDrive), 24);
    EXPECT_EQ(presentPreset(unit).name, "My Take");
    EXPECT_FALSE(c.modified());
    ASSERT_TRUE(c.undo());
    EXPECT_FLOAT_EQ(unit.parameter(kDrive), before);

    // Saving over it asks first: Return once more replaces it.
    setParameter(kDrive, 30);
    view->answer = kPresetCount + 3;
    // The first Return gets the message that the name exists and writes nothing final; the same
    // name entered again in the same field confirms the replacement.
    view->typed = {"My Take", "My Take"};
    c.popupPresetMenu(panel::kLcd);
    ASSERT_EQ(view->answers.size(), 2u);
    EXPECT_NE(view->answers[0].find("exists"), std::string::npos);
    EXPECT_EQ(view->answers[1], "");
    // Moves DRIVE away from the saved 30, so that the load has to bring it back from the file.
    setParameter(kDrive, 0);
    ASSERT_TRUE(c.loadUserPreset("My Take"));
    EXPECT_FLOAT_EQ(unit.parameter(kDrive), 30);
    // The name is listed once, so saving again replaced the preset and did not add a second one.
    EXPECT_EQ(c.userPresetNames(), std::vector<std::string>{"My Take"});
}
