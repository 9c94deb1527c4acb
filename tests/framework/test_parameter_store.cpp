// The parameter store as the plug-in uses it: clamps, read-only meters, status codes, scheduled events
// and the info record.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "plugin/Vostral.h"
#include "support/TestVostral.h"

namespace {

using testing_support::TestVostral;

using enum VostralParam::Id;

}  // namespace

// Finite values are clamped to the nearest limit, so 75 becomes 60 and -3 becomes 0. Values that
// are not finite get a fixed replacement for that parameter instead: both infinities give 63 for
// kGateRelease.
TEST(ParameterStore, ClampsAndReplacesNonFiniteValues) {
    TestVostral unit;
    const struct {
        AudioUnitParameterID id;
        float value, stored;
    } cases[] = {
        {kDrive, 75.0f, 60.0f},
        {kDrive, -3.0f, 0.0f},
        {kGateRelease, std::numeric_limits<float>::quiet_NaN(), 63.0f},
        {kGateRelease, std::numeric_limits<float>::infinity(), 63.0f},
        {kGateRelease, -std::numeric_limits<float>::infinity(), 63.0f},
        {kLevel, std::numeric_limits<float>::quiet_NaN(), 0.0f},
    };
    for (const auto& c : cases) {
        // Moves the parameter to a known value first, so a store that merely ignored NaN would
        // leave 5 behind and fail.
        unit.set(c.id, 5.0f);
        unit.set(c.id, c.value);
        EXPECT_EQ(unit.get(c.id), c.stored) << c.id << " <- " << c.value;
    }
}

TEST(ParameterStore, MetersIgnoreWrites) {
    TestVostral unit;
    // The write reports success although nothing changes, so a host that writes every parameter
    // back gets no error from a meter.
    EXPECT_EQ(unit.setParameter(Vostral::kInputMeter, kAudioUnitScope_Global, 0, 5.0f, 0), noErr);
    EXPECT_EQ(unit.get(Vostral::kInputMeter), -60.0f);
}

TEST(ParameterStore, StatusCodes) {
    TestVostral unit;
    float v = 0.0f;
    EXPECT_EQ(unit.getParameter(kDrive, kAudioUnitScope_Input, 0, &v), kAudioUnitErr_InvalidScope);
    EXPECT_EQ(unit.getParameter(kDrive, kAudioUnitScope_Output, 0, &v), kAudioUnitErr_InvalidScope);
    // Valid ids run from 0 to kCount - 1, which makes kCount the first one out of range.
    EXPECT_EQ(unit.getParameter(VostralParam::kCount, kAudioUnitScope_Global, 0, &v),
              kAudioUnitErr_InvalidParameter);
    // Scope and id are valid here, so the status comes from the missing output pointer alone.
    EXPECT_EQ(unit.getParameter(kDrive, kAudioUnitScope_Global, 0, nullptr), kAudio_ParamError);
    EXPECT_EQ(unit.setParameter(kDrive, kAudioUnitScope_Input, 0, 1.0f, 0), kAudioUnitErr_InvalidScope);
    EXPECT_EQ(unit.setParameter(VostralParam::kCount, kAudioUnitScope_Global, 0, 1.0f, 0),
              kAudioUnitErr_InvalidParameter);
}

TEST(ParameterStore, ScheduledEventsApplyInOrderAndStopAtTheFirstFailure) {
    TestVostral unit;
    // Zeroed, so the fields not set below, such as the element, are 0.
    AudioUnitParameterEvent events[3]{};
    events[0].scope = kAudioUnitScope_Global;
    events[0].parameter = kDeEssAmount;
    events[0].eventType = kParameterEvent_Ramped;
    events[0].eventValues.ramp.startValue = 0.0f;
    events[0].eventValues.ramp.endValue = 10.0f;
    events[0].eventValues.ramp.durationInFrames = 512;
    events[1] = events[0];
    // A copy of the valid ramp with only the id changed, so the unknown parameter is the sole
    // reason for the failure.
    events[1].parameter = 99;
    events[2].scope = kAudioUnitScope_Global;
    events[2].parameter = kDrive;
    events[2].eventType = kParameterEvent_Immediate;
    events[2].eventValues.immediate.value = 30.0f;

    EXPECT_EQ(unit.scheduleParameters(events, 0), noErr);
    // Event 0 is applied, event 1 fails and event 2 is never reached. What was applied before the
    // failure is not rolled back.
    EXPECT_EQ(unit.scheduleParameters(events, 3), kAudioUnitErr_InvalidParameter);
    EXPECT_EQ(unit.get(kDeEssAmount), 10.0f);  // a ramp jumps to its end value
    EXPECT_EQ(unit.get(kDrive), 0.0f);         // after the failure: not applied
    // The same event succeeds by itself, which shows that the earlier 0 came from stopping and not
    // from the event.
    EXPECT_EQ(unit.scheduleParameters(events + 2, 1), noErr);
    EXPECT_EQ(unit.get(kDrive), 30.0f);
}

TEST(ParameterStore, InfoRecord) {
    static_assert(sizeof(AudioUnitParameterInfo) == 104);
    // The inner block ends the unit's life before the second count, so strings it still held would
    // show up as a difference.
    const long liveBefore = zurCFLiveObjectCount();
    {
        std::vector<zur::ParamDef> defs = Vostral::parameterTable();
        const std::string longName(60, 'N');
        // The definition keeps only a pointer, so longName must outlive the unit; being declared
        // earlier in the block, it is destroyed later.
        defs[2].name = longName.c_str();
        // The overrides are empty because only the base class's handling of the table is tested.
        struct Unit : zur::AudioUnitBase {
            using AudioUnitBase::AudioUnitBase;
            void prepare(double, UInt32, UInt32) override {}
            void reset() override {}
            void process(const float* const*, float* const*, UInt32, UInt32) override {}
        } unit(nullptr, VostralComponent::kDescription, defs, {}, {});

        AudioUnitParameterInfo info;
        unit.fillParamInfo(2, info);
        // A 60-character name is cut to 51, followed by the terminating zero.
        EXPECT_EQ(std::strlen(info.name), 51u);
        EXPECT_EQ(std::string(info.name), longName.substr(0, 51));

        unit.fillParamInfo(kDrive, info);
        EXPECT_STREQ(info.name, "DRIVE");
        EXPECT_EQ(info.flags, 0xC8000000u);
        EXPECT_EQ(info.unit, kAudioUnitParameterUnit_Generic);
        EXPECT_EQ(info.minValue, 0.0f);
        EXPECT_EQ(info.maxValue, 60.0f);
        EXPECT_EQ(info.clumpID, 0u);
        ASSERT_NE(info.cfNameString, nullptr);
        char buffer[64];
        ASSERT_TRUE(CFStringGetCString(info.cfNameString, buffer, sizeof buffer, kCFStringEncodingUTF8));
        EXPECT_STREQ(buffer, "DRIVE");

        unit.fillParamInfo(Vostral::kGrMeter, info);
        // Compared with kDrive's flags, the meter lacks the top bit and has 0x8000 in addition.
        EXPECT_EQ(info.flags, 0x48008000u);
    }
    EXPECT_EQ(zurCFLiveObjectCount(), liveBefore);  // every name string released with the unit
}
