// The LV2 editor's proxy unit as its host sees it: a fake UI host sends port events and records the port
// writes and touch gestures that the real panel controller, calling through the proxy, causes.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <utility>
#include <vector>

#include "lv2/LV2ProxyUnit.h"
#include "platform/au/AudioToolbox.h"
#include "plugin/Vostral.h"
#include "protocol/VostralProtocol.h"
#include "support/IsolatedSettings.h"
#include "ui/PanelController.h"
#include "ui/VostralPanel.h"

namespace {

using zur::draw::Point;
using zur::lv2::LV2HostLink;
using zur::lv2::LV2ProxyUnit;
using zur::lv2::VostralPorts;
using zur::ui::Control;
using zur::ui::PanelController;

using enum VostralParam::Id;
constexpr int32_t kRapVocal = 4;
constexpr uint32_t kChannels = 2;

const testing_support::IsolatedSettings settings("lv2_proxy");

// What an LV2 host offers a UI, recording every write and touch in order.
struct FakeUiHost {
    struct Touch {
        uint32_t port;
        bool grabbed;
        bool operator==(const Touch&) const = default;
    };
    std::vector<std::pair<uint32_t, float>> writes;
    std::vector<Touch> touches;
    LV2UI_Touch touchFeature{this, &FakeUiHost::touch};

    static void write(LV2UI_Controller c, uint32_t port, uint32_t size, uint32_t format, const void* buffer) {
        ASSERT_EQ(size, sizeof(float));
        ASSERT_EQ(format, 0u);
        static_cast<FakeUiHost*>(c)->writes.emplace_back(port, *static_cast<const float*>(buffer));
    }
    static void touch(LV2UI_Feature_Handle h, uint32_t port, bool grabbed) {
        static_cast<FakeUiHost*>(h)->touches.push_back({port, grabbed});
    }
    LV2HostLink link() { return {&FakeUiHost::write, this, &touchFeature}; }
};

class Lv2Proxy : public ::testing::Test {
  protected:
    FakeUiHost host;
    LV2ProxyUnit proxy{kChannels, host.link(), Vostral::parameterTable(), Vostral::factoryPresets()};
    std::unique_ptr<PanelController> panel = zur::ui::buildVostralPanel(proxy.instance());

    void send(uint32_t port, float value) { proxy.portEvent(port, sizeof value, 0, &value); }
    Control& control(uint32_t id) {
        for (Control& c : panel->controls)
            if (c.paramID == id) return c;
        ADD_FAILURE() << "no control for parameter " << id;
        return panel->controls.front();
    }
    Point viewOf(Point faceplate) const {
        return {faceplate.x * panel->uiScale, (faceplate.y + panel->topBarHeight) * panel->uiScale};
    }
    std::string presentName() {
        AUPreset preset{-1, nullptr};
        UInt32 size = sizeof preset;
        AudioUnitGetProperty(proxy.instance(), kAudioUnitProperty_PresentPreset, kAudioUnitScope_Global, 0,
                             &preset, &size);
        if (preset.presetName == nullptr) return {};
        char text[128] = {};
        CFStringGetCString(preset.presetName, text, sizeof text, kCFStringEncodingUTF8);
        CFRelease(preset.presetName);
        return text;
    }
};

// Values, meters, the heartbeat and the present preset all come from what the host sends.
TEST_F(Lv2Proxy, PortEventsAreWhatTheControllerSees) {
    panel->poll();
    send(kDrive, 30.0f);
    send(kInputMeter, -12.0f);
    EXPECT_TRUE(panel->poll());
    EXPECT_EQ(control(kDrive).value, 30.0f);
    EXPECT_FLOAT_EQ(panel->paramValue(kInputMeter), -12.0f);
    EXPECT_FALSE(panel->poll()) << "nothing new, nothing to redraw";

    // The preset port arrives on its own, after the values it set: the display still has to follow it.
    send(VostralPorts::presetNumber(kChannels), kRapVocal);
    EXPECT_TRUE(panel->poll()) << "a new present preset is a redraw";
    EXPECT_FALSE(panel->poll());
    EXPECT_EQ(panel->currentPresetIndex(), kRapVocal);
    EXPECT_EQ(presentName(), "Rap Vocal");
    send(VostralPorts::presetNumber(kChannels), -1.0f);
    EXPECT_EQ(panel->currentPresetIndex(), -1);
    EXPECT_EQ(presentName(), "");

    uint32_t status[2] = {9, 9};
    UInt32 size = sizeof status;
    send(VostralPorts::heartbeat(kChannels), 1234.0f);
    ASSERT_EQ(AudioUnitGetProperty(proxy.instance(), VostralProperty::kRenderStatus, kAudioUnitScope_Global,
                                   0, status, &size),
              noErr);
    EXPECT_EQ(status[0], 1234u);
    EXPECT_EQ(status[1], 0u);
    EXPECT_TRUE(host.writes.empty()) << "port events are never written back";

    float ignored = 5.0f;
    proxy.portEvent(kDrive, sizeof ignored, 77, &ignored);  // not the float protocol
    EXPECT_EQ(panel->paramValue(kDrive), 30.0f);
}

// The face goes live with the heartbeat and dark 0.6 s after it stops.
TEST_F(Lv2Proxy, HeartbeatDrivesTheLiveFace) {
    double clock = 100.0;
    zur::ui::detail::setPanelClock([&clock] { return clock; });
    send(VostralPorts::heartbeat(kChannels), 1.0f);
    panel->poll();
    EXPECT_TRUE(panel->live);
    clock += 0.7;
    EXPECT_TRUE(panel->poll());
    EXPECT_FALSE(panel->live);
    send(VostralPorts::heartbeat(kChannels), 2.0f);
    EXPECT_TRUE(panel->poll());
    EXPECT_TRUE(panel->live);
    zur::ui::detail::setPanelClock({});
}

// A drag of 90 panel units up on DRIVE is half its travel: the port ends at 30, inside one touch.
TEST_F(Lv2Proxy, KnobDragWritesPortsInsideOneTouch) {
    panel->poll();
    const Control& drive = control(kDrive);
    const Point start = viewOf(drive.center);
    panel->mouseDown(start, 1, false);
    for (int step = 1; step <= 9; ++step) panel->mouseDragged({start.x, start.y - 10.0 * step}, false);
    panel->mouseUp();

    ASSERT_FALSE(host.writes.empty());
    for (const auto& [port, value] : host.writes) EXPECT_EQ(port, kDrive);
    EXPECT_FLOAT_EQ(host.writes.back().second, 30.0f);
    const std::vector<FakeUiHost::Touch> expected = {{kDrive, true}, {kDrive, false}};
    EXPECT_EQ(host.touches, expected);
    float value = 0;
    AudioUnitGetParameter(proxy.instance(), kDrive, kAudioUnitScope_Global, 0, &value);
    EXPECT_FLOAT_EQ(value, 30.0f) << "the proxy keeps what it wrote until the host says otherwise";
}

// A wheel notch is 1/150 of the travel; a click on PHASE flips it with a touch around the write.
TEST_F(Lv2Proxy, WheelAndButtonWrites) {
    panel->poll();
    const Control& output = control(kOutput);
    const float before = output.positionOf(output.value);
    panel->scroll(viewOf(output.center), 1.0, false);
    ASSERT_EQ(host.writes.size(), 1u);
    EXPECT_EQ(host.writes[0].first, kOutput);
    EXPECT_NEAR(output.positionOf(host.writes[0].second) - before, 1.0 / 150.0, 1e-5);

    host.writes.clear();
    host.touches.clear();
    // The PHASE button's region, around its centre in the module grid (124, 256).
    const Point button{124, 256 + 54};
    const auto spot =
        std::find_if(panel->hotSpots.begin(), panel->hotSpots.end(),
                     [&](const PanelController::HotSpot& s) { return s.rect.contains(button); });
    ASSERT_NE(spot, panel->hotSpots.end());
    panel->mouseDown(viewOf({spot->rect.x + spot->rect.width / 2, spot->rect.y + spot->rect.height / 2}), 1,
                     false);
    panel->mouseUp();
    ASSERT_EQ(host.writes.size(), 1u);
    EXPECT_EQ(host.writes[0], (std::pair<uint32_t, float>{kPhase, 1.0f}));
    const std::vector<FakeUiHost::Touch> expected = {{kPhase, true}, {kPhase, false}};
    EXPECT_EQ(host.touches, expected);
}

// Choosing a preset writes what a host's own load of it sets, each port inside its own touch, and the
// display names it at once.
TEST_F(Lv2Proxy, ChosenPresetIsWrittenAsPortValues) {
    panel->poll();
    panel->selectPreset(kRapVocal);
    const auto params = Vostral::parameterTable();
    const auto presets = Vostral::factoryPresets();
    const auto& values = presets[kRapVocal].values;
    ASSERT_EQ(host.writes.size(), std::min<size_t>(values.size(), VostralPorts::kParameters));
    ASSERT_EQ(host.touches.size(), 2 * host.writes.size());
    for (size_t i = 0; i < host.writes.size(); ++i) {
        EXPECT_EQ(host.writes[i].first, i);
        EXPECT_EQ(host.writes[i].second, std::clamp(values[i], params[i].minValue, params[i].maxValue));
        EXPECT_EQ(host.touches[2 * i], (FakeUiHost::Touch{static_cast<uint32_t>(i), true}));
        EXPECT_EQ(host.touches[2 * i + 1], (FakeUiHost::Touch{static_cast<uint32_t>(i), false}));
    }
    EXPECT_EQ(presentName(), "Rap Vocal");
    EXPECT_EQ(panel->currentPresetIndex(), kRapVocal);
    EXPECT_EQ(control(kDrive).value, values[kDrive]) << "the knobs show the preset without waiting";

    host.writes.clear();
    const AUPreset outside{99, nullptr};
    EXPECT_NE(AudioUnitSetProperty(proxy.instance(), kAudioUnitProperty_PresentPreset, kAudioUnitScope_Global,
                                   0, &outside, sizeof outside),
              noErr);
    EXPECT_TRUE(host.writes.empty());
}

// A UI opened on a plug-in whose values differ from the factory preset it reports marks the preset as
// changed from the first poll: the proxy knows the preset's values from the plug-in's table.
TEST_F(Lv2Proxy, ANewEditorMarksAChangedFactoryPreset) {
    const auto params = Vostral::parameterTable();
    const auto presets = Vostral::factoryPresets();
    const auto& rapVocal = presets[kRapVocal].values;
    for (uint32_t id = 0; id < rapVocal.size() && id < VostralPorts::kParameters; ++id)
        send(id, std::clamp(rapVocal[id], params[id].minValue, params[id].maxValue));
    send(kDrive, rapVocal[kDrive] + 3);
    send(VostralPorts::presetNumber(kChannels), kRapVocal);
    panel->poll();
    EXPECT_TRUE(panel->modified());
    send(kDrive, rapVocal[kDrive]);
    panel->poll();
    EXPECT_FALSE(panel->modified()) << "back to what the preset holds";

    // A state the host restored names no preset here: nothing to compare with, nothing marked.
    send(VostralPorts::presetNumber(kChannels), -1.0f);
    const auto later = zur::ui::buildVostralPanel(proxy.instance());
    later->poll();
    EXPECT_FALSE(later->modified());
}

// The readout words values as the plug-in does: names, units and value strings come from its table.
TEST_F(Lv2Proxy, TheReadoutHasThePlugInsWords) {
    const auto& freq = panel->wordsFor(kEqMidFreq);
    EXPECT_EQ(freq.name, "EQ MID FREQ");
    EXPECT_EQ(freq.valueText(1200), "1.20 kHz");
    EXPECT_EQ(panel->wordsFor(kDelayTime).valueText(3), "1/8D");
    EXPECT_EQ(panel->wordsFor(kInputMeter).name, "INPUT METER");
}

// Meters are the plug-in's outputs: the proxy refuses to write them, and a host without ui:touch still
// gets the writes.
TEST_F(Lv2Proxy, RefusesMeterWritesAndWorksWithoutTouch) {
    EXPECT_EQ(AudioUnitSetParameter(proxy.instance(), kInputMeter, kAudioUnitScope_Global, 0, -3.0f, 0),
              kAudioUnitErr_InvalidParameter);
    FakeUiHost plain;
    LV2ProxyUnit untouched{kChannels, LV2HostLink{&FakeUiHost::write, &plain, nullptr},
                           Vostral::parameterTable(), Vostral::factoryPresets()};
    auto other = zur::ui::buildVostralPanel(untouched.instance());
    other->setParamFromUI(kDrive, 20.0f);
    ASSERT_EQ(plain.writes.size(), 1u);
    EXPECT_EQ(plain.writes[0].second, 20.0f);
    EXPECT_TRUE(host.touches.empty()) << "gestures reach only their own unit's host";
}

}  // namespace

// A preset of the user's own is saved from the values the ports carry and loaded as port writes, each in
// its own touch, with the display naming it; a state of another component is refused unwritten.
TEST_F(Lv2Proxy, UserPresetsAreSavedFromAndWrittenAsPortValues) {
    const uint32_t presetPort = VostralPorts::presetNumber(kChannels);
    send(presetPort, 0);  // what the plug-in reports when the editor opens
    panel->poll();
    panel->setParamFromUI(kDrive, 20.0f);
    std::string why;
    ASSERT_TRUE(panel->saveUserPreset("Proxy Take", why)) << why;
    EXPECT_EQ(presentName(), "Proxy Take");
    panel->setParamFromUI(kDrive, 0.0f);

    host.writes.clear();
    host.touches.clear();
    ASSERT_TRUE(panel->loadUserPreset("Proxy Take"));
    ASSERT_FALSE(host.writes.empty());
    ASSERT_EQ(host.touches.size(), 2 * host.writes.size());
    const auto drive = std::find_if(host.writes.begin(), host.writes.end(),
                                    [](const auto& write) { return write.first == kDrive; });
    ASSERT_NE(drive, host.writes.end());
    EXPECT_EQ(drive->second, 20.0f);
    EXPECT_EQ(control(kDrive).value, 20.0f);
    // The plug-in goes on reporting the factory preset its values last matched, every cycle in some
    // hosts: the name stays until the host loads a preset.
    send(presetPort, 0);
    EXPECT_EQ(presentName(), "Proxy Take");
    send(presetPort, kRapVocal);
    EXPECT_EQ(presentName(), "Rap Vocal");

    host.writes.clear();
    CFPropertyListRef state = nullptr;
    UInt32 size = sizeof state;
    ASSERT_EQ(AudioUnitGetProperty(proxy.instance(), kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0,
                                   &state, &size),
              noErr);
    CFStringRef key = CFStringCreateWithCString(nullptr, "subtype", kCFStringEncodingUTF8);
    const SInt32 otherSubtype = 0x4F746872;
    CFNumberRef number = CFNumberCreate(nullptr, kCFNumberSInt32Type, &otherSubtype);
    CFDictionarySetValue(static_cast<CFMutableDictionaryRef>(const_cast<void*>(state)), key, number);
    EXPECT_EQ(AudioUnitSetProperty(proxy.instance(), kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0,
                                   &state, sizeof state),
              kAudioUnitErr_InvalidPropertyValue);
    EXPECT_TRUE(host.writes.empty());
    CFRelease(number);
    CFRelease(key);
    CFRelease(state);
}
