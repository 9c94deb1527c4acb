#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "dsp/chain/VostralDSP.h"
#include "support/AllocationCounter.h"
#include "support/ChainRunner.h"
#include "support/Signals.h"

namespace {

using testing_support::allOff;
using testing_support::Channels;
using testing_support::renderChain;

Channels stereoImpulse(int frames) {
    return {signals::impulse(frames, 3, 1.0f), signals::impulse(frames, 10, -0.5f)};
}

}  // namespace

TEST(Chain, LatencyAtCommonRates) {
    const struct {
        float rate;
        int latency;
    } cases[] = {{44100.0f, 263}, {48000.0f, 281}, {96000.0f, 512}};
    for (const auto& c : cases) {
        zur::VostralDSP dsp;
        dsp.prepare(c.rate);
        EXPECT_EQ(dsp.latencySamples(), c.latency) << c.rate;
    }
}

TEST(Chain, ImpulseWithEverythingOffArrivesExactlyLatencyLater) {
    for (float rate : {44100.0f, 48000.0f, 96000.0f})
        for (int block : {1, 33, 512, 4096})
            for (int channels : {1, 2}) {
                zur::VostralDSP dsp;
                dsp.prepare(rate);
                const int latency = dsp.latencySamples();
                const Channels in = stereoImpulse(latency + 700);
                const Channels out = renderChain(dsp, in, channels, block, allOff());
                for (int c = 0; c < channels; ++c)
                    for (size_t i = 0; i < in[0].size(); ++i) {
                        const float expected = i >= static_cast<size_t>(latency) ? in[c][i - latency] : 0.0f;
                        ASSERT_EQ(out[c][i], expected)
                            << "rate " << rate << " block " << block << " ch " << c << " frame " << i;
                    }
            }
}

TEST(Chain, BypassGivesTheInputDelayedByTheLatency) {
    zur::VostralDSP dsp;
    dsp.prepare(48000.0f);
    zur::VostralParams p;  // every module on, as a vocal starting point
    p.bypass = 1.0f;
    const Channels in = {signals::whiteNoise(6000, 0.5, 1), signals::whiteNoise(6000, 0.5, 2)};
    const Channels out = renderChain(dsp, in, 2, 512, p);
    const int latency = dsp.latencySamples();
    for (int c = 0; c < 2; ++c)
        for (size_t i = latency; i < in[0].size(); ++i) ASSERT_EQ(out[c][i], in[c][i - latency]) << i;
}

TEST(Chain, SwitchFadesWithTheTwelveMillisecondLawAndLandsExactly) {
    const float rate = 48000.0f;
    zur::VostralDSP dsp;
    dsp.prepare(rate);
    zur::VostralParams p = allOff();
    p.output = -12.0f;  // the record signal is quieter than the dry copy, so the bypass fade shows
    const int frames = 20000;
    const Channels dc = {std::vector<float>(frames, 1.0f), std::vector<float>(frames, 1.0f)};
    Channels out = renderChain(dsp, dc, 2, 32, p);  // settle with BYPASS off

    p.bypass = 1.0f;
    out = renderChain(dsp, dc, 2, 32, p);
    const float s = out[0][0];  // record level before the fade (OUTPUT -12 dB)
    EXPECT_NEAR(s, std::pow(10.0f, -12.0f / 20.0f), 1e-6);

    // Expected ramp: one step per 32-frame sub-block, linear inside it.
    const float coef = zur::blockCoefficient(rate);
    float v = 0.0f;
    int landed = -1;
    for (int block = 0; block * 32 < frames; ++block) {
        const float old = v;
        v = v + (1.0f - v) * coef;
        if (std::fabs(1.0f - v) < 0.0001f) v = 1.0f;
        for (int i = 0; i < 32; ++i) {
            const float b = old + static_cast<float>(i) * (v - old) / 32.0f;
            ASSERT_NEAR(out[0][block * 32 + i], s + b * (1.0f - s), 2e-6) << block;
        }
        if (v == 1.0f && landed < 0) landed = block;
    }
    ASSERT_GT(landed, 0);
    EXPECT_NEAR(landed * 32 / rate, 0.110, 0.01);    // lands about 110 ms after the change
    EXPECT_EQ(out[0][(landed + 1) * 32 + 5], 1.0f);  // exactly the dry copy once landed
}

// Times a fade on the output: from the first frame that moves to the frames at which the output has
// covered 63 % (one time constant) and 99 % of its way, in milliseconds.
struct FadeTimes {
    double timeConstantMs = 0.0, nearlyMs = 0.0;
};

FadeTimes timeFade(const std::vector<float>& y, float from, float to, float rate) {
    int start = -1, tau = -1, nearly = -1;
    for (int i = 0; i < static_cast<int>(y.size()); ++i) {
        const float covered = (y[i] - from) / (to - from);
        if (start < 0 && covered > 0.001f) start = i - 1;
        if (tau < 0 && covered >= 0.632f) tau = i;
        if (nearly < 0 && covered >= 0.99f) nearly = i;
    }
    return {1000.0 * (tau - start) / rate, 1000.0 * (nearly - start) / rate};
}

// Each host call restarts the 32-frame grid, so small or odd host blocks make short sub-blocks; each
// moves its fades by the share its own length earns, and the fade takes the same time on the output.
TEST(Chain, FadeAndGlideTimesHoldForAnyHostBlock) {
    const float rate = 48000.0f;
    const int frames = 24000;
    const Channels dc = {std::vector<float>(frames, 0.5f), std::vector<float>(frames, 0.5f)};
    const auto measure = [&](int block, bool bypassFade) {
        zur::VostralDSP dsp;
        dsp.prepare(rate);
        zur::VostralParams p = allOff();
        p.output = -12.0f;
        renderChain(dsp, dc, 2, 512, p);
        if (bypassFade)
            p.bypass = 1.0f;  // the switch fade: from the record level to the dry copy
        else
            p.output = 0.0f;  // the OUTPUT glide, +12 dB
        const Channels out = renderChain(dsp, dc, 2, block, p);
        if (bypassFade) return timeFade(out[0], 0.5f * std::pow(10.0f, -12.0f / 20.0f), 0.5f, rate);
        std::vector<float> db(out[0].size());  // the glide runs in decibels
        for (size_t i = 0; i < db.size(); ++i) db[i] = 20.0f * std::log10(out[0][i] / 0.5f);
        return timeFade(db, -12.0f, 0.0f, rate);
    };
    for (bool bypassFade : {true, false}) {
        const FadeTimes reference = measure(512, bypassFade);
        for (int block : {1, 7, 32, 33, 512}) {
            const FadeTimes t = measure(block, bypassFade);
            std::printf("%s, host block %3d: 63 %% after %.2f ms, 99 %% after %.2f ms\n",
                        bypassFade ? "switch fade" : "OUTPUT glide", block, t.timeConstantMs, t.nearlyMs);
            EXPECT_NEAR(t.timeConstantMs, reference.timeConstantMs, 0.1 * reference.timeConstantMs) << block;
            EXPECT_NEAR(t.nearlyMs, reference.nearlyMs, 0.1 * reference.nearlyMs) << block;
        }
        EXPECT_NEAR(reference.timeConstantMs, 12.0, 1.2);
    }
}

TEST(Chain, FirstCallAfterResetPrimesWithoutFadeIn) {
    zur::VostralDSP dsp;
    dsp.prepare(48000.0f);
    zur::VostralParams p = allOff();
    p.output = -12.0f;
    p.bypass = 1.0f;
    const Channels dc = {std::vector<float>(4000, 1.0f), std::vector<float>(4000, 1.0f)};
    const Channels out = renderChain(dsp, dc, 2, 64, p);
    const int latency = dsp.latencySamples();
    EXPECT_EQ(out[0][latency], 1.0f);  // fully bypassed from the first frame: no ramp from the record side
    EXPECT_EQ(out[0][latency - 1], 0.0f);
}

TEST(Chain, MonoSourceFeedsTwoIdenticalOutputs) {
    zur::VostralDSP dsp;
    dsp.prepare(44100.0f);
    zur::VostralParams p;
    p.midSideOn = 1.0f;  // cannot engage on a mono source
    p.width = 0.0f;
    const Channels in = {signals::sine(440.0, 44100.0, 8000, 0.3), {}};
    const Channels out = renderChain(dsp, in, 2, 256, p, true);
    EXPECT_EQ(out[0], out[1]);
    EXPECT_GT(signals::peak(out[0]), 0.1);
}

TEST(Chain, ProcessAllocatesNothing) {
    zur::VostralDSP dsp;
    dsp.prepare(48000.0f);
    zur::VostralParams p;
    p.reverbOn = p.delayOn = 1.0f;
    const Channels in = {signals::whiteNoise(4096, 0.5, 3), signals::whiteNoise(4096, 0.5, 4)};
    std::vector<float> l(4096), r(4096);
    const float* ins[2] = {in[0].data(), in[1].data()};
    float* outs[2] = {l.data(), r.data()};
    dsp.process(ins, outs, 2, 4096, true, p);  // prime outside the count
    testing_support::AllocationGuard guard;
    for (int k = 0; k < 20; ++k) {
        p.bypass = static_cast<float>(k % 2);
        dsp.process(ins, outs, 2, 4096, true, p);
    }
    EXPECT_EQ(guard.count(), 0u);
}
