// Render through the loaded bundle with every module engaged and the host automating every parameter:
// no heap allocation and no lock inside the render call.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <random>

#include "plugin/Vostral.h"
#include "support/AllocationCounter.h"
#include "support/Signals.h"
#include "support/TestHost.h"

using namespace testing_support;

// ---- Lock wrappers: this executable exports its own mutex entry points (see the .cmake file next to
// this one), so the loaded bundle's calls land here first and are counted on the calling thread. ----
namespace {

using LockFn = int (*)(pthread_mutex_t*);

// Resolved without a function-local static: its guard must not take the lock being wrapped.
LockFn next(std::atomic<LockFn>& slot, const char* name) {
    LockFn fn = slot.load(std::memory_order_acquire);
    if (!fn) {
        fn = reinterpret_cast<LockFn>(dlsym(RTLD_NEXT, name));
        slot.store(fn, std::memory_order_release);
    }
    return fn;
}

std::atomic<LockFn> nextLock{nullptr};
std::atomic<LockFn> nextTryLock{nullptr};

}  // namespace

extern "C" int pthread_mutex_lock(pthread_mutex_t* mutex) {
    noteLock();
    return next(nextLock, "pthread_mutex_lock")(mutex);
}

extern "C" int pthread_mutex_trylock(pthread_mutex_t* mutex) {
    noteLock();
    return next(nextTryLock, "pthread_mutex_trylock")(mutex);
}

namespace {

constexpr double kRate = 48000.0;
constexpr UInt32 kChannels = 2;
constexpr int kRenderCalls = 10000;
constexpr int kAutomatedParams = VostralParam::kProcessed;  // every parameter a host may write
constexpr UInt32 kBlockSizes[] = {1, 17, 31, 32, 33, 64, 128, 256, 480, 512};
constexpr UInt32 kMaxBlock = 512;
// The power switches of every module, and the switches that route the monitor returns in.
using enum VostralParam::Id;
constexpr AudioUnitParameterID kEngaged[] = {kPreamp,  kGate,    kDeEsser, kOpto,  kEq,      kThreeTubeSat,
                                             kDensity, kMidSide, kReverb,  kDelay, kLimiter, kMonitor};
constexpr AudioUnitParameterID kDisengage[] = {kDeEssListen, kBypass};  // these replace the strip

void engageEverything(TestUnit& unit) {
    for (AudioUnitParameterID id : kEngaged) ASSERT_EQ(unit.setParameter(id, 1.0f), noErr);
    for (AudioUnitParameterID id : kDisengage) ASSERT_EQ(unit.setParameter(id, 0.0f), noErr);
}

// Any value in the parameter's range, with its ends now and then.
float randomValue(TestUnit& unit, AudioUnitParameterID id, std::mt19937& random) {
    AudioUnitParameterInfo info{};
    EXPECT_EQ(unit.get(kAudioUnitProperty_ParameterInfo, info, kAudioUnitScope_Global, id), noErr);
    switch (random() % 8) {
        case 0:
            return info.minValue;
        case 1:
            return info.maxValue;
        default:
            return std::uniform_real_distribution<float>(info.minValue, info.maxValue)(random);
    }
}

// What a host does between two render calls: plain sets, a scheduled ramp or two, now and then a
// factory preset (after which the test re-engages the modules a preset may have switched off).
void automate(TestUnit& unit, std::mt19937& random, int call) {
    for (int k = 0; k < 4; ++k) {
        const auto id = static_cast<AudioUnitParameterID>(random() % kAutomatedParams);
        ASSERT_EQ(unit.setParameter(id, randomValue(unit, id, random)), noErr);
    }
    if (call % 97 == 0) {
        const AUPreset preset{static_cast<SInt32>(random() % 13), nullptr};
        ASSERT_EQ(unit.set(kAudioUnitProperty_PresentPreset, preset), noErr);
    }
    if (call % 7 == 0) engageEverything(unit);
}

}  // namespace

TEST(RealtimeSafety, RenderAllocatesAndLocksNothingUnderAutomation) {
    TestUnit unit;
    ASSERT_EQ(unit.setFormat(kAudioUnitScope_Input, kRate, kChannels), noErr);
    ASSERT_EQ(unit.setFormat(kAudioUnitScope_Output, kRate, kChannels), noErr);
    ASSERT_EQ(AudioUnitInitialize(unit), noErr);
    UInt32 offline = 1;
    ASSERT_EQ(unit.get(kAudioUnitProperty_OfflineRender, offline), noErr);
    ASSERT_EQ(offline, 0u) << "the monitor returns play only in a live render";
    engageEverything(unit);

    // Speech-like level with bursts loud enough to drive the gate, the compressor and the limiter.
    auto noise = signals::whiteNoise(static_cast<int>(kRate) * 4, 0.3, 7);
    for (size_t i = 0; i < noise.size(); i += 24000) std::fill_n(noise.begin() + i, 2400, 0.95f);
    InputFeed feed({noise, noise});
    ASSERT_EQ(feed.attach(unit), noErr);
    HostBuffers output(kChannels, kMaxBlock);

    std::mt19937 random(2026);
    size_t allocations = 0, locks = 0, failures = 0;
    double sampleTime = 0.0;
    for (int call = 0; call < kRenderCalls; ++call) {
        automate(unit, random, call);
        if (HasFatalFailure()) return;
        if (feed.position > noise.size()) feed.position = 0;
        const UInt32 frames = kBlockSizes[random() % std::size(kBlockSizes)];
        const auto id = static_cast<AudioUnitParameterID>(random() % kAutomatedParams);
        const float from = randomValue(unit, id, random), to = randomValue(unit, id, random);
        AudioUnitParameterEvent ramp{};
        ramp.scope = kAudioUnitScope_Global;
        ramp.parameter = id;
        ramp.eventType = kParameterEvent_Ramped;
        ramp.eventValues.ramp = {0, frames, from, to};
        const AudioTimeStamp time = timeStampAt(sampleTime);
        AudioUnitRenderActionFlags flags = 0;
        AudioBufferList* list = output.point(frames);
        {
            // The host's audio thread: scheduled automation for this block, then the block itself.
            AllocationGuard guard;
            failures += AudioUnitScheduleParameters(unit, &ramp, 1) != noErr;
            failures += AudioUnitRender(unit, &flags, &time, 0, frames, list) != noErr;
            allocations += guard.count();
            locks += guard.locks();
        }
        sampleTime += frames;
    }
    EXPECT_EQ(failures, 0u);
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(locks, 0u);
    EXPECT_GT(signals::peak(output.samples(0)), 0.0) << "the strip produced sound";
    UInt32 status[2] = {};
    ASSERT_EQ(unit.get(zur::kRenderStatusProperty, status), noErr);
    EXPECT_EQ(status[0], static_cast<UInt32>(kRenderCalls));
}

// The counters themselves see what they are meant to see, so a zero above means something.
TEST(RealtimeSafety, CountersSeeAllocationsAndLocks) {
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    pthread_mutex_lock(&mutex);  // the first call looks the real entry point up
    pthread_mutex_unlock(&mutex);
    size_t allocations = 0, locks = 0;
    {
        AllocationGuard guard;
        int* volatile kept = new int(1);  // volatile: the pair may not be optimised away
        delete kept;
        pthread_mutex_lock(&mutex);
        pthread_mutex_unlock(&mutex);
        allocations = guard.count();
        locks = guard.locks();
    }
    EXPECT_EQ(allocations, 1u);
    EXPECT_EQ(locks, 1u);

    // Locks taken inside loaded libraries are seen too: a preset change notifies the parameter
    // listeners through the host's registry, which holds a mutex.
    TestUnit unit;
    {
        AllocationGuard guard;
        ASSERT_EQ(unit.set(kAudioUnitProperty_PresentPreset, AUPreset{2, nullptr}), noErr);
        locks = guard.locks();
    }
    EXPECT_GT(locks, 0u);
}
