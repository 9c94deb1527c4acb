// A host's audio thread renders through the loaded bundle while its main thread (host and editor) sets,
// schedules and reads parameters, applies factory presets, restores saved state and polls the meters,
// the render counter and the present preset. The two share only single-word atomics: run under
// ThreadSanitizer this shows no data race, and every build shows no parameter ever out of range.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

#include "framework/AudioUnitBase.h"
#include "protocol/VostralProtocol.h"
#include "support/Signals.h"
#include "support/TestHost.h"

using namespace testing_support;

namespace {

constexpr double kRate = 48000.0;
constexpr UInt32 kChannels = 2;
constexpr UInt32 kBlock = 256;
constexpr int kMainRounds = 150;
constexpr int kMinimumBlocks = 200;  // the audio thread keeps going at least this long
constexpr UInt32 kPresetCount = 13;

struct Range {
    float lo, hi;
};

std::vector<Range> parameterRanges(TestUnit& unit) {
    UInt32 size = 0;
    EXPECT_EQ(AudioUnitGetPropertyInfo(unit, kAudioUnitProperty_ParameterList, kAudioUnitScope_Global, 0,
                                       &size, nullptr),
              noErr);
    std::vector<Range> ranges;
    for (UInt32 id = 0; id < size / 4; ++id) {
        AudioUnitParameterInfo info{};
        EXPECT_EQ(unit.get(kAudioUnitProperty_ParameterInfo, info, kAudioUnitScope_Global, id), noErr);
        ranges.push_back({info.minValue, info.maxValue});
    }
    return ranges;
}

// Reads every parameter once; counts the ones outside their range (a NaN is outside too).
int outOfRange(AudioUnit unit, const std::vector<Range>& ranges) {
    int bad = 0;
    for (UInt32 id = 0; id < ranges.size(); ++id) {
        float v = 0.0f;
        if (AudioUnitGetParameter(unit, id, kAudioUnitScope_Global, 0, &v) != noErr) ++bad;
        if (!(v >= ranges[id].lo && v <= ranges[id].hi)) ++bad;
    }
    return bad;
}

// The audio thread: a scheduled event now and then, a block, and the host's look at the parameters.
struct AudioThread {
    TestUnit& unit;
    InputFeed& feed;
    const std::vector<Range>& ranges;
    std::atomic<bool>& stop;
    int blocks = 0;
    int failures = 0;
    int badValues = 0;

    void run() {
        HostBuffers output(kChannels, kBlock);
        std::mt19937 random(11);
        double sampleTime = 0.0;
        while (!stop.load() || blocks < kMinimumBlocks) {
            if (feed.position >= static_cast<size_t>(kRate)) feed.position = 0;  // the input loops
            AudioUnitParameterEvent event{};
            event.parameter = static_cast<AudioUnitParameterID>(random() % ranges.size());
            event.eventType = kParameterEvent_Immediate;
            event.eventValues.immediate.value =
                std::uniform_real_distribution<float>(-100.0f, 20000.0f)(random);
            failures += AudioUnitScheduleParameters(unit, &event, 1) != noErr;
            const AudioTimeStamp time = timeStampAt(sampleTime);
            AudioUnitRenderActionFlags flags = 0;
            failures += AudioUnitRender(unit, &flags, &time, 0, kBlock, output.point(kBlock)) != noErr;
            badValues += outOfRange(unit, ranges);
            sampleTime += kBlock;
            ++blocks;
        }
    }
};

// The main thread: what a host and its editor do in one round.
struct MainThread {
    TestUnit& unit;
    const std::vector<Range>& ranges;
    std::mt19937 random{5};
    int failures = 0;
    int badValues = 0;
    UInt32 lastRenderCount = 0;

    void check(OSStatus status) { failures += status != noErr; }

    void setAndSchedule() {
        for (int k = 0; k < 8; ++k) {
            const auto id = static_cast<AudioUnitParameterID>(random() % ranges.size());
            const float wild[] = {NAN, INFINITY, -1e9f, 1e9f, ranges[id].lo, ranges[id].hi};
            check(unit.setParameter(id, wild[random() % std::size(wild)]));
        }
        AudioUnitParameterEvent ramp{};
        ramp.parameter = static_cast<AudioUnitParameterID>(random() % ranges.size());
        ramp.eventType = kParameterEvent_Ramped;
        ramp.eventValues.ramp = {0, kBlock, -5.0f, 5000.0f};
        check(AudioUnitScheduleParameters(unit, &ramp, 1));
    }

    void choosePreset() {
        const AUPreset preset{static_cast<SInt32>(random() % kPresetCount), nullptr};
        check(unit.set(kAudioUnitProperty_PresentPreset, preset));
    }

    void saveAndRestore() {
        CFPropertyListRef state = nullptr;
        check(unit.get(kAudioUnitProperty_ClassInfo, state));
        if (!state) return;
        choosePreset();
        check(unit.set(kAudioUnitProperty_ClassInfo, state));
        CFRelease(state);
    }

    // The editor's poll: meters, the render counter and bypass, the preset display.
    void poll() {
        badValues += outOfRange(unit, ranges);
        UInt32 status[2] = {};
        check(unit.get(zur::kRenderStatusProperty, status));
        failures += status[0] < lastRenderCount;  // the counter only moves forward
        lastRenderCount = status[0];
        AUPreset present{};
        check(unit.get(kAudioUnitProperty_PresentPreset, present));
        if (present.presetName)
            CFRelease(present.presetName);
        else
            ++failures;
    }

    void run() {
        for (int round = 0; round < kMainRounds; ++round) {
            setAndSchedule();
            if (round % 3 == 0) choosePreset();
            if (round % 5 == 0) saveAndRestore();
            poll();
            std::this_thread::yield();
        }
    }
};

}  // namespace

TEST(Concurrency, RenderWhileTheHostAndEditorWork) {
    TestUnit unit;
    ASSERT_EQ(unit.setFormat(kAudioUnitScope_Input, kRate, kChannels), noErr);
    ASSERT_EQ(unit.setFormat(kAudioUnitScope_Output, kRate, kChannels), noErr);
    ASSERT_EQ(AudioUnitInitialize(unit), noErr);
    for (AudioUnitParameterID id : {VostralParam::kReverb, VostralParam::kDelay, VostralParam::kMonitor})
        ASSERT_EQ(unit.setParameter(id, 1.0f), noErr);
    const auto ranges = parameterRanges(unit);
    ASSERT_EQ(ranges.size(), size_t{VostralParam::kCount});

    const auto noise = signals::whiteNoise(static_cast<int>(kRate), 0.5, 3);
    InputFeed feed({noise, noise});
    ASSERT_EQ(feed.attach(unit), noErr);

    std::atomic<bool> stop{false};
    AudioThread audio{unit, feed, ranges, stop};
    MainThread main{unit, ranges};
    std::thread audioThread([&] { audio.run(); });
    main.run();
    stop.store(true);
    audioThread.join();

    EXPECT_EQ(audio.failures, 0);
    EXPECT_EQ(main.failures, 0);
    EXPECT_EQ(audio.badValues, 0) << "parameters out of range seen by the audio thread";
    EXPECT_EQ(main.badValues, 0) << "parameters out of range seen by the main thread";
    EXPECT_GE(audio.blocks, kMinimumBlocks);
}

namespace {

constexpr int kSwitchRounds = 400;
constexpr float kCeiling = 1.0f;  // the output limiter keeps every sample under full scale

// Two render notifies, each registered with its own reference value: a call that pairs one function
// with the other's value shows a torn registration.
struct NotifyToken {
    std::atomic<int> calls{0};
    std::atomic<int> mismatched{0};
};
NotifyToken tokenA, tokenB;

OSStatus notifyA(void* refCon, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32,
                 AudioBufferList*) {
    tokenA.calls.fetch_add(1);
    if (refCon != &tokenA) tokenA.mismatched.fetch_add(1);
    return noErr;
}
OSStatus notifyB(void* refCon, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32,
                 AudioBufferList*) {
    tokenB.calls.fetch_add(1);
    if (refCon != &tokenB) tokenB.mismatched.fetch_add(1);
    return noErr;
}

OSStatus hostTempo(void*, Float64* beat, Float64* tempo) {
    *beat = 0.0;
    *tempo = 96.0;
    return noErr;
}

// The audio thread for the host's switches: every block must come back whole and sound sane. A block
// refused while the host replaces the unit's buffers is allowed; any other failure is not. Every other
// block is rendered with null data pointers and read from the unit's own buffers after the render
// returns, as hosts do, while the main thread may be replacing those buffers.
struct SwitchedAudioThread {
    TestUnit& unit;
    InputFeed& feed;
    std::atomic<bool>& stop;
    int blocks = 0;
    int refused = 0;
    int failures = 0;
    int badSamples = 0;

    void run() {
        HostBuffers output(kChannels, kBlock);
        double sampleTime = 0.0;
        while (!stop.load() || blocks < kMinimumBlocks) {
            if (feed.position >= static_cast<size_t>(kRate)) feed.position = 0;
            const AudioTimeStamp time = timeStampAt(sampleTime);
            AudioUnitRenderActionFlags flags = 0;
            const bool unitBuffers = blocks % 2 == 1;
            AudioBufferList* list = unitBuffers ? output.nullPointers(kBlock) : output.point(kBlock);
            const OSStatus status = AudioUnitRender(unit, &flags, &time, 0, kBlock, list);
            if (status == kAudioUnitErr_CannotDoInCurrentContext) {
                ++refused;
                continue;
            }
            failures += status != noErr;
            for (UInt32 c = 0; c < kChannels; ++c) {
                const auto* samples = static_cast<const float*>(list->mBuffers[c].mData);
                if (samples == nullptr) {
                    ++failures;
                    continue;
                }
                for (UInt32 i = 0; i < kBlock; ++i) badSamples += !(std::fabs(samples[i]) <= kCeiling);
            }
            sampleTime += kBlock;
            ++blocks;
        }
    }
};

}  // namespace

// What a host switches while audio runs: its bypass, offline rendering, in-place processing, render
// notifies, its callbacks and input, a reset on transport stop and the maximum frames per call (while the
// audio thread reads the unit's own buffers).
TEST(Concurrency, HostSwitchesWhileRendering) {
    TestUnit unit;
    ASSERT_EQ(unit.setFormat(kAudioUnitScope_Input, kRate, kChannels), noErr);
    ASSERT_EQ(unit.setFormat(kAudioUnitScope_Output, kRate, kChannels), noErr);
    ASSERT_EQ(AudioUnitInitialize(unit), noErr);
    const auto noise = signals::whiteNoise(static_cast<int>(kRate), 0.5, 4);
    InputFeed feed({noise, noise});
    ASSERT_EQ(feed.attach(unit), noErr);

    std::atomic<bool> stop{false};
    SwitchedAudioThread audio{unit, feed, stop};
    std::thread audioThread([&] { audio.run(); });
    int failures = 0;
    const auto check = [&](OSStatus status) { failures += status != noErr; };
    for (int round = 0; round < kSwitchRounds; ++round) {
        check(unit.set(kAudioUnitProperty_BypassEffect, UInt32(round % 2)));
        check(unit.set(kAudioUnitProperty_OfflineRender, UInt32(round % 3 == 0)));
        check(unit.set(kAudioUnitProperty_InPlaceProcessing, UInt32(round % 4 < 2)));
        check(AudioUnitAddRenderNotify(unit, notifyA, &tokenA));
        check(AudioUnitAddRenderNotify(unit, notifyB, &tokenB));
        check(
            AudioUnitRemoveRenderNotify(unit, round % 2 ? notifyA : notifyB, round % 2 ? &tokenA : &tokenB));
        HostCallbackInfo callbacks{};
        if (round % 2) callbacks.beatAndTempoProc = hostTempo;
        check(unit.set(kAudioUnitProperty_HostCallbacks, callbacks));
        if (round % 7 == 0) check(feed.attach(unit));
        if (round % 11 == 0) check(AudioUnitReset(unit, kAudioUnitScope_Global, 0));
        if (round % 3 == 0)
            check(unit.set(kAudioUnitProperty_MaximumFramesPerSlice, UInt32(round % 6 ? 1024 : 4096)));
        check(AudioUnitRemoveRenderNotify(unit, notifyA, &tokenA));
        check(AudioUnitRemoveRenderNotify(unit, notifyB, &tokenB));
        std::this_thread::yield();
    }
    stop.store(true);
    audioThread.join();

    EXPECT_EQ(failures, 0);
    EXPECT_EQ(audio.failures, 0);
    EXPECT_EQ(audio.badSamples, 0) << "samples not finite or over the ceiling";
    EXPECT_EQ(tokenA.mismatched.load() + tokenB.mismatched.load(), 0)
        << "a notify met another's reference value";
    EXPECT_GT(tokenA.calls.load() + tokenB.calls.load(), 0);
    EXPECT_GE(audio.blocks, kMinimumBlocks);
}
