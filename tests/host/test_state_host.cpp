// Saved state and presets as a host sees them: through the loaded bundle's property calls, with the
// host's parameter and property listeners counting what the plug-in announces.
#include <gtest/gtest.h>

#include <map>

#include "platform/cf/CFPropertyList.h"
#include "protocol/VostralProtocol.h"
#include "support/TestHost.h"

using testing_support::TestUnit;

namespace {

using enum VostralParam::Id;

// Counts the notifications that state restores and preset changes send to a host. Both callbacks
// write through their user pointer into counters owned by the test or its listener object. Each
// test registers its listeners before the call it measures, then compares the counts with the
// values read back from the unit.
void countParameter(void* user, void*, const AudioUnitParameter* p, AudioUnitParameterValue) {
    ++(*static_cast<std::map<AudioUnitParameterID, int>*>(user))[p->mParameterID];
}

void countProperty(void* user, AudioUnit, AudioUnitPropertyID, AudioUnitScope, AudioUnitElement) {
    ++*static_cast<int*>(user);
}

// Registers a parameter listener for DRIVE and GATE RANGE on the unit; disposed with the object.
struct ParameterListener {
    // Keyed by parameter ID, and a missing key reads as 0. The constructor registers this map's
    // address, so the object must stay where it was built.
    std::map<AudioUnitParameterID, int> heard;
    AUParameterListenerRef ref = nullptr;
    explicit ParameterListener(AudioUnit unit) {
        // The tests read the counts straight after a property call without running a run loop, so
        // they depend on callbacks having arrived by then.
        AUListenerCreate(countParameter, &heard, nullptr, nullptr, 0.0f, &ref);
        for (AudioUnitParameterID id : {kDrive, kGateRange}) {
            const AudioUnitParameter p{unit, id, kAudioUnitScope_Global, 0};
            AUListenerAddParameter(ref, nullptr, &p);
        }
    }
    ~ParameterListener() { AUListenerDispose(ref); }
};

}  // namespace

TEST(StateThroughTheHost, RestoreNotifiesEveryParameterListenerAndThePresentPresetOnce) {
    TestUnit source;
    ASSERT_EQ(source.setParameter(kDrive, 33.0f), noErr);
    CFPropertyListRef state = nullptr;
    ASSERT_EQ(source.get(kAudioUnitProperty_ClassInfo, state), noErr);

    TestUnit unit;
    // Registered after the source unit was edited, and on the other unit, so only the restore is
    // counted.
    ParameterListener params(unit);
    int presetNotes = 0;
    ASSERT_EQ(
        AudioUnitAddPropertyListener(unit, kAudioUnitProperty_PresentPreset, countProperty, &presetNotes),
        noErr);
    ASSERT_EQ(unit.set(kAudioUnitProperty_ClassInfo, state), noErr);
    EXPECT_EQ(unit.parameter(kDrive), 33.0f);
    EXPECT_EQ(params.heard[kDrive], 1);
    // This test never sets GATE RANGE, yet it must be heard once: a restore announces parameters
    // beyond the one edited.
    EXPECT_EQ(params.heard[kGateRange], 1);
    EXPECT_EQ(presetNotes, 1);
    CFRelease(state);
}

TEST(StateThroughTheHost, PresentPresetRequestsThatAreRefused) {
    TestUnit unit;
    int presetNotes = 0;
    ASSERT_EQ(
        AudioUnitAddPropertyListener(unit, kAudioUnitProperty_PresentPreset, countProperty, &presetNotes),
        noErr);
    CFStringRef name = CFStringCreateWithCString(nullptr, "Take", kCFStringEncodingUTF8);
    const AUPreset outOfRange{13, name};
    EXPECT_EQ(unit.set(kAudioUnitProperty_PresentPreset, outOfRange), kAudioUnitErr_InvalidPropertyValue);
    const AUPreset unnamed{-1, nullptr};
    EXPECT_EQ(unit.set(kAudioUnitProperty_PresentPreset, unnamed), kAudioUnitErr_InvalidPropertyValue);
    // Eight bytes cannot hold a whole 64-bit AUPreset, as its name pointer starts at byte 8.
    EXPECT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_PresentPreset, kAudioUnitScope_Global, 0,
                                   &outOfRange, 8),
              kAudioUnitErr_InvalidPropertyValue);
    // One counter covers all the refused requests, and it still stands at 0 for the accepted one
    // below.
    EXPECT_EQ(presetNotes, 0);

    ParameterListener params(unit);
    const AUPreset bright{2, name};
    // Number 2 selects the factory preset even though the name sent with it is "Take".
    ASSERT_EQ(unit.set(kAudioUnitProperty_PresentPreset, bright), noErr);
    EXPECT_EQ(unit.parameter(kDrive), 16.0f);
    EXPECT_EQ(params.heard[kDrive], 1);
    EXPECT_EQ(presetNotes, 1);
    AUPreset present{};
    ASSERT_EQ(unit.get(kAudioUnitProperty_PresentPreset, present), noErr);
    char text[64] = {};
    CFStringGetCString(present.presetName, text, sizeof text, kCFStringEncodingUTF8);
    EXPECT_STREQ(text, "Lead Vocal - Bright");  // the preset's own name, whatever the host sent
    // Reading the preset hands over a reference to its name, released here separately from the one
    // created above.
    CFRelease(present.presetName);
    CFRelease(name);
}
