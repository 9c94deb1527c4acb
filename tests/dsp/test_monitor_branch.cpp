#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <vector>

#include "dsp/chain/VostralDSP.h"
#include "support/AllocationCounter.h"
#include "support/Signals.h"

namespace {

using Channels = std::vector<std::vector<float>>;
using ParamsAt = std::function<zur::VostralParams(int frame)>;

constexpr float kRate = 48000.0f;

// Every record-path module and the limiter switched off: the record output is the input delayed by
// the latency, so whatever else appears in the output is the monitor returns.
zur::VostralParams recordOff() {
    zur::VostralParams p;
    for (float* sw : {&p.preampOn, &p.gateOn, &p.deEsserOn, &p.optoOn, &p.eqOn, &p.satOn, &p.densityOn,
                      &p.midSideOn, &p.reverbOn, &p.delayOn, &p.limiterOn, &p.bypass})
        *sw = 0.0f;
    return p;
}

zur::VostralParams withReturns(zur::VostralParams p, bool reverb, bool delay) {
    p.reverbOn = reverb ? 1.0f : 0.0f;
    p.delayOn = delay ? 1.0f : 0.0f;
    p.reverbMix = 100.0f;
    p.reverbDecay = 8.0f;
    p.delayFeedback = 60.0f;
    p.delayTimeMs = 250.0f;
    return p;
}

// Runs the input through the chain in host blocks of `block` frames, taking the parameter record for
// each block from `paramsAt`. A single input channel is a mono source.
Channels render(zur::VostralDSP& dsp, const Channels& in, int channels, bool realtime,
                const ParamsAt& paramsAt, int block = 32) {
    const int frames = static_cast<int>(in[0].size());
    Channels out(static_cast<size_t>(channels), std::vector<float>(static_cast<size_t>(frames)));
    for (int at = 0; at < frames; at += block) {
        const int n = std::min(block, frames - at);
        const float* ins[2] = {in[0].data() + at, in.size() > 1 ? in[1].data() + at : nullptr};
        float* outs[2] = {out[0].data() + at, channels > 1 ? out[1].data() + at : nullptr};
        dsp.process(ins, outs, channels, n, realtime, paramsAt(at));
    }
    return out;
}

Channels render(const Channels& in, int channels, bool realtime, const ParamsAt& paramsAt) {
    zur::VostralDSP dsp;
    dsp.prepare(kRate);
    return render(dsp, in, channels, realtime, paramsAt);
}

ParamsAt constant(const zur::VostralParams& p) {
    return [p](int) { return p; };
}

// A noise burst of `burst` frames followed by silence.
Channels burst(int frames, int burst) {
    Channels in = {signals::whiteNoise(frames, 0.3, 5), signals::whiteNoise(frames, 0.3, 6)};
    for (auto& ch : in) std::fill(ch.begin() + burst, ch.end(), 0.0f);
    return in;
}

// The monitor returns alone: the output less the same render without them.
std::vector<float> returns(const Channels& out, const Channels& reference, int c) {
    std::vector<float> d(out[c].size());
    for (size_t i = 0; i < d.size(); ++i) d[i] = out[c][i] - reference[c][i];
    return d;
}

int msToFrames(double ms) {
    return static_cast<int>(std::lround(ms * 0.001 * kRate));
}

}  // namespace

// With the returns on, any of the four conditions that keep them off the output leaves the output
// bit-identical to the same render with the returns switched off.
TEST(MonitorBranch, RecordPathIsUntouchedUnlessLiveWithMonitorOn) {
    const Channels in = burst(msToFrames(400), msToFrames(200));
    const struct {
        const char* name;
        bool realtime;
        void (*set)(zur::VostralParams&);
    } cases[] = {
        {"offline render", false, [](zur::VostralParams&) {}},
        {"MONITOR off", true, [](zur::VostralParams& p) { p.monitor = 0.0f; }},
        {"BYPASS", true, [](zur::VostralParams& p) { p.bypass = 1.0f; }},
        {"DE-ESS LISTEN", true, [](zur::VostralParams& p) { p.deEsserOn = p.deEssListen = 1.0f; }},
    };
    for (const auto& c : cases) {
        zur::VostralParams p;  // every record module on
        c.set(p);
        const Channels with = render(in, 2, c.realtime, constant(withReturns(p, true, true)));
        const Channels without = render(in, 2, c.realtime, constant(withReturns(p, false, false)));
        EXPECT_EQ(with, without) << c.name;
    }
}

TEST(MonitorBranch, LiveWithMonitorOnBothReturnsAreHeard) {
    const Channels in = burst(msToFrames(1000), msToFrames(200));
    const zur::VostralParams p;  // every record module on, MONITOR on
    const Channels reference = render(in, 2, true, constant(withReturns(p, false, false)));
    for (const auto& [reverb, delay] : {std::pair{true, false}, std::pair{false, true}}) {
        const Channels out = render(in, 2, true, constant(withReturns(p, reverb, delay)));
        for (int c = 0; c < 2; ++c) {
            const double rms = signals::rms(returns(out, reference, c));
            EXPECT_GT(rms, 0.003) << reverb << delay << " ch " << c;  // -50 dBFS over the second
        }
    }
}

// Under BYPASS a return at level 1 fades with the 12 ms law, drops below 0.00001 and stops about
// 140 ms later; from then on nothing is processed and the wet sum is silent.
TEST(MonitorBranch, BypassFadesTheReturnsAndThenStopsTheModules) {
    zur::VostralDSP dsp;
    dsp.prepare(kRate);
    const zur::VostralParams on = withReturns(recordOff(), true, true);
    const Channels noise = {signals::whiteNoise(msToFrames(1000), 0.3, 7),
                            signals::whiteNoise(msToFrames(1000), 0.3, 8)};
    render(dsp, noise, 2, true, constant(on));
    const auto& monitor = dsp.monitor();
    ASSERT_GT(monitor.reverbLevel(), 0.9999f);
    ASSERT_NEAR(monitor.delayLevel(), 0.7f, 1e-4f);

    zur::VostralParams bypassed = on;
    bypassed.bypass = 1.0f;
    int reverbStop = -1, delayStop = -1;
    float previous = monitor.reverbLevel();
    const Channels block = {std::vector<float>(32, 0.25f), std::vector<float>(32, -0.25f)};
    for (int frame = 0; frame < msToFrames(300); frame += 32) {
        const bool stopped = reverbStop >= 0 && delayStop >= 0;
        render(dsp, block, 2, true, constant(bypassed));
        EXPECT_LE(monitor.reverbLevel(), previous);
        previous = monitor.reverbLevel();
        if (reverbStop < 0 && !monitor.reverbRunning()) reverbStop = frame + 32;
        if (delayStop < 0 && !monitor.delayRunning()) delayStop = frame + 32;
        if (stopped) {
            EXPECT_EQ(monitor.reverbLevel(), 0.0f);
            EXPECT_EQ(monitor.delayLevel(), 0.0f);
            for (const auto& ch : monitor.wet())
                for (float s : ch) ASSERT_EQ(s, 0.0f);
        }
    }
    const double reverbMs = 1000.0 * reverbStop / kRate, delayMs = 1000.0 * delayStop / kRate;
    std::printf("returns stop after BYPASS: reverb (level 1) %.1f ms, delay (level 0.7) %.1f ms\n", reverbMs,
                delayMs);
    EXPECT_NEAR(reverbMs, 140.0, 5.0);
    EXPECT_GT(delayMs, 125.0);
    EXPECT_LT(delayMs, reverbMs);
}

// Switching the returns off and on again: before the fade-out ends the modules carry on with their
// tails; after it they restart from rest, so with a silent input they stay exactly silent.
// REVERB MIX 0 silences the reverb without stopping it, so raising the mix resumes the same tail.
TEST(MonitorBranch, RestartClearsOnlyAfterACompleteFadeOut) {
    const int burstEnd = msToFrames(200), change = msToFrames(400), back = msToFrames(900);
    const int frames = msToFrames(1400);
    const Channels in = burst(frames, burstEnd);
    const zur::VostralParams reverb = withReturns(recordOff(), true, false);
    const zur::VostralParams delay = withReturns(recordOff(), false, true);
    const zur::VostralParams off = withReturns(recordOff(), false, false);
    zur::VostralParams mixZero = reverb;
    mixZero.reverbMix = 0.0f;

    const struct {
        const char* name;
        zur::VostralParams on;
        zur::VostralParams during;
        double gapMs;
        bool resumes;
    } cases[] = {
        {"REVERB off for 50 ms", reverb, off, 50.0, true},
        {"REVERB off for 300 ms", reverb, off, 300.0, false},
        {"DELAY off for 50 ms", delay, off, 50.0, true},
        {"DELAY off for 300 ms", delay, off, 300.0, false},
        {"REVERB MIX 0 for 300 ms", reverb, mixZero, 300.0, true},
    };
    for (const auto& c : cases) {
        zur::VostralDSP dsp;
        dsp.prepare(kRate);
        const auto& monitor = dsp.monitor();
        const int gapEnd = change + msToFrames(c.gapMs);
        bool runningAtGapEnd = false;
        const Channels out = render(dsp, in, 2, true, [&](int frame) {
            if (frame == gapEnd) runningAtGapEnd = monitor.reverbRunning() || monitor.delayRunning();
            return frame >= change && frame < gapEnd ? c.during : c.on;
        });
        const double resumed = signals::rms(out[0], back, frames) + signals::rms(out[1], back, frames);
        EXPECT_EQ(runningAtGapEnd, c.resumes) << c.name;
        if (c.resumes)
            EXPECT_GT(resumed, 1e-3) << c.name;
        else
            EXPECT_EQ(resumed, 0.0) << c.name;
    }
}

// DELAY TIME arrives in milliseconds at the host tempo; the branch holds it to 1..4100 ms. A click
// comes back on the left first (ping-pong) after the time, within the 0.8 ms modulation swing.
TEST(MonitorBranch, DelayTimeIsClampedTo1To4100Ms) {
    const struct {
        const char* name;
        float delayTimeMs;
        double expectedMs;
    } cases[] = {
        {"1/4 note at 120 BPM", 500.0f, 500.0},
        {"1/2 note at 30 BPM", 4000.0f, 4000.0},
        {"1/2 note at 20 BPM", 6000.0f, 4100.0},
        {"below the range", 0.25f, 1.0},
    };
    for (const auto& c : cases) {
        zur::VostralDSP dsp;
        dsp.prepare(kRate);
        const int latency = dsp.latencySamples();
        const int frames = latency + msToFrames(c.expectedMs + 50.0);
        const Channels in = {signals::impulse(frames, 0), signals::impulse(frames, 0)};
        zur::VostralParams p = withReturns(recordOff(), false, true);
        p.delayTimeMs = c.delayTimeMs;
        p.delayFeedback = 0.0f;
        const Channels out = render(dsp, in, 2, true, constant(p));

        const Channels reference = render(in, 2, true, constant(recordOff()));
        const std::vector<float> left = returns(out, reference, 0);
        // The echo's onset: the loop filters smear the click over a few samples after it.
        const double top = signals::peak(left);
        int echo = 0;
        while (std::fabs(left[echo]) < 0.1 * top) ++echo;
        const double echoMs = 1000.0 * (echo - latency) / kRate;
        EXPECT_GE(echoMs, c.expectedMs - 0.05) << c.name;
        EXPECT_LE(echoMs, c.expectedMs + 0.85) << c.name;
        EXPECT_GT(top, 0.02) << c.name;
        std::printf("%s: echo after %.3f ms\n", c.name, echoMs);
        // The right channel carries only the spill of the returns' 120 % width, a tenth of the echo.
        EXPECT_LT(signals::peak(returns(out, reference, 1)), 0.15 * top) << c.name;
    }
}

// A single output channel: the returns are heard there, and the second wet channel is never written.
TEST(MonitorBranch, MonoUsesOnlyChannelZero) {
    const Channels in = {burst(msToFrames(600), msToFrames(200))[0]};
    const zur::VostralParams on = withReturns(recordOff(), true, true);
    zur::VostralDSP dsp;
    dsp.prepare(kRate);
    const Channels out = render(dsp, in, 1, true, constant(on));
    const Channels reference = render(in, 1, true, constant(recordOff()));
    EXPECT_GT(signals::rms(returns(out, reference, 0)), 0.01);
    for (float s : dsp.monitor().wet()[1]) ASSERT_EQ(s, 0.0f);
}

TEST(MonitorBranch, ProcessAllocatesNothingWithBothReturnsRunning) {
    zur::VostralDSP dsp;
    dsp.prepare(kRate);
    zur::VostralParams p = withReturns(zur::VostralParams{}, true, true);
    const Channels in = {signals::whiteNoise(4096, 0.5, 3), signals::whiteNoise(4096, 0.5, 4)};
    std::vector<float> l(4096), r(4096);
    const float* ins[2] = {in[0].data(), in[1].data()};
    float* outs[2] = {l.data(), r.data()};
    p.monitor = 0.0f;
    dsp.process(ins, outs, 2, 4096, true, p);  // prime outside the count
    testing_support::AllocationGuard guard;
    // Starts from rest (the modules are cleared), fades out over two calls, stops and starts again.
    for (int k = 0; k < 12; ++k) {
        const bool off = k % 6 >= 4;
        p.monitor = off ? 0.0f : 1.0f;
        p.delayTimeMs = k % 2 ? 375.0f : 4100.0f;
        dsp.process(ins, outs, 2, 4096, true, p);
        EXPECT_EQ(dsp.monitor().reverbRunning(), k % 6 != 5) << k;
        EXPECT_EQ(dsp.monitor().delayRunning(), k % 6 != 5) << k;
    }
    EXPECT_EQ(guard.count(), 0u);
}
