/*
 * Checks the plug-in's own layer around its signal path through TestVostral: the reported tail
 * time, the meters and the absence of allocations while processing. The tempo tests set g_tempo
 * and g_tempoStatus first and then ask for the tail time, which makes the unit fetch the tempo
 * through tempoCallback. The processing tests call prepare, then reset, then process, and read the
 * results from the meter parameters, the output buffers or the allocation count.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "plugin/Vostral.h"
#include "support/AllocationCounter.h"
#include "support/Signals.h"
#include "support/TestVostral.h"

namespace {

using testing_support::TestVostral;

using enum VostralParam::Id;

// Globals, because tempoCallback ignores its context pointer; a test sets them before it asks for
// the tail time.
double g_tempo = 0.0;
OSStatus g_tempoStatus = noErr;
OSStatus tempoCallback(void*, Float64* beat, Float64* tempo) {
    *beat = 1.0;
    *tempo = g_tempo;
    return g_tempoStatus;
}

}  // namespace

TEST(PluginGlue, DelayTimeFollowsTheHostTempo) {
    // With feedback 0 the tail is exactly two repeats: 2·d + 0.1 s, which exposes the delay time d.
    TestVostral unit;
    unit.set(Vostral::kDelay, 1.0f);
    unit.set(Vostral::kDelayFeedback, 0.0f);
    const auto delaySeconds = [&] { return (unit.tailTime() - 0.1) / 2.0; };

    unit.set(Vostral::kDelayTime, 3.0f);
    EXPECT_NEAR(delaySeconds(), 0.375, 1e-12);  // 1/8D at 120 BPM without host callbacks

    unit.setTempoCallback(tempoCallback);
    const struct {
        double tempo;
        OSStatus status;
        float delayTime;
        double seconds;
    } cases[] = {
        {90.0, noErr, 4.0f, 60.0 / 90.0},  // 1/4 at 90 BPM: 666.67 ms
        {0.0, noErr, 3.0f, 0.375},         // tempo 0: 120 BPM
        {-50.0, noErr, 3.0f, 0.375},       // negative: 120 BPM
        {90.0, -1, 3.0f, 0.375},           // the callback fails: 120 BPM
        {120.0, noErr, 2.4f, 0.25},        // automation between steps: 2.4 is 1/8
        {120.0, noErr, 2.5f, 0.375},       // and 2.5 is 1/8D
    };
    for (const auto& c : cases) {
        // Both globals and the delay setting must be in place before delaySeconds() runs, since
        // tailTime() asks for the tempo at that moment.
        g_tempo = c.tempo;
        g_tempoStatus = c.status;
        unit.set(Vostral::kDelayTime, c.delayTime);
        EXPECT_NEAR(delaySeconds(), c.seconds, 1e-12) << c.tempo << " " << c.delayTime;
    }
    // TailTimes uses the same callback and counts on it succeeding.
    g_tempoStatus = noErr;
}

TEST(PluginGlue, TailTimes) {
    TestVostral unit;
    unit.set(Vostral::kReverb, 1.0f);
    EXPECT_NEAR(unit.tailTime(), 1.83f * 1.2 + 0.2, 1e-6);  // 2.396 s
    unit.set(Vostral::kReverb, 0.0f);
    unit.set(Vostral::kDelay, 1.0f);
    EXPECT_NEAR(unit.tailTime(), 26 * 0.375 + 0.1, 1e-9);  // 75 % feedback, 1/8D at 120 BPM: 9.85 s
    unit.set(Vostral::kDelayFeedback, 100.0f);
    unit.set(Vostral::kDelayTime, 6.0f);
    unit.setTempoCallback(tempoCallback);
    g_tempo = 60.0;
    // At a feedback of 100 the expected tail is still finite: 60 s plus the same 0.1 s.
    EXPECT_NEAR(unit.tailTime(), 60.1, 1e-9);
    unit.set(Vostral::kMonitor, 0.0f);
    EXPECT_EQ(unit.tailTime(), 0.0);
    // The monitor is back on, so the zero that follows comes from offline mode alone.
    unit.set(Vostral::kMonitor, 1.0f);
    unit.setOffline(true);
    EXPECT_EQ(unit.tailTime(), 0.0);
}

TEST(PluginGlue, MetersAfterProcessAndReset) {
    TestVostral unit;
    unit.prepare(48000.0, 512, 2);
    unit.reset();
    EXPECT_EQ(unit.get(Vostral::kGrMeter), 0.0f);
    EXPECT_EQ(unit.get(Vostral::kVuMeter), -30.0f);

    std::vector<float> silence(512, 0.0f), l(512), r(512);
    const float* in[2] = {silence.data(), silence.data()};
    float* out[2] = {l.data(), r.data()};
    unit.process(in, out, 2, 512);
    EXPECT_EQ(unit.get(Vostral::kInputMeter), -60.0f);  // -120 dB plus the offset, clamped
    EXPECT_EQ(unit.get(Vostral::kVuMeter), -30.0f);
    EXPECT_EQ(unit.get(Vostral::kMonoSource), 0.0f);

    unit.setInputChannels(1);  // {1, 2}: one input feeding two outputs
    unit.process(in, out, 2, 512);
    EXPECT_EQ(unit.get(Vostral::kMonoSource), 1.0f);
    EXPECT_EQ(l, r);
}

TEST(PluginGlue, ProcessAllocatesNothing) {
    TestVostral unit;
    unit.prepare(48000.0, 4096, 2);
    unit.reset();
    const auto noise = signals::whiteNoise(4096, 0.5);
    std::vector<float> l(4096), r(4096);
    const float* in[2] = {noise.data(), noise.data()};
    float* out[2] = {l.data(), r.data()};
    // This first block runs before the guard exists, so allocations made once on first use are not
    // counted; the ten blocks after it must make none.
    unit.process(in, out, 2, 4096);
    testing_support::AllocationGuard guard;
    for (int k = 0; k < 10; ++k) unit.process(in, out, 2, 4096);
    EXPECT_EQ(guard.count(), 0u);
}
