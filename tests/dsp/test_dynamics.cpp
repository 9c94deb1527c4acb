#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "dsp/chain/VostralDSP.h"
#include "dsp/filters/Biquad.h"
#include "plugin/Vostral.h"
#include "support/ChainRunner.h"
#include "support/Signals.h"

namespace {

using testing_support::Channels;

// Stereo through the chain in host blocks of `block` frames.
Channels render(zur::VostralDSP& dsp, const Channels& in, const zur::VostralParams& p, int block = 512,
                bool realtime = false) {
    return testing_support::renderChain(dsp, in, 2, block, p, false, realtime);
}

constexpr float kRate = 48000.0f;
constexpr int kHoldFrames = 720;  // the gate's 15 ms hold at 48 kHz
constexpr int kPreampFrames = 4;  // the preamp's fixed delay ahead of the gate and de-esser
// The gate starts open, but closes on the preamp's first 4 silent frames; the test signals open it
// again at once, and the gate gain is exactly 0 dB again well within this many frames.
constexpr int kOpened = 480;
const double kOneTau = 1.0 - std::exp(-1.0);  // share of a one-pole move done after one time constant

int frames(double seconds) {
    return static_cast<int>(std::lround(seconds * kRate));
}
float fromDb(double db) {
    return static_cast<float>(std::pow(10.0, db / 20.0));
}

// A constant level per segment: {dB, seconds}. The gate's peak detector sees a constant exactly, so
// the gain it applies reads straight off output over input.
std::vector<float> levels(std::initializer_list<std::pair<double, double>> segments) {
    std::vector<float> x;
    for (const auto& [db, seconds] : segments)
        x.insert(x.end(), static_cast<size_t>(frames(seconds)), fromDb(db));
    return x;
}

std::vector<float> sum(const std::vector<float>& a, const std::vector<float>& b) {
    std::vector<float> s(a.size());
    for (size_t i = 0; i < a.size(); ++i) s[i] = a[i] + b[i];
    return s;
}

zur::VostralParams gateOnly(float thresholdDb, float rangeDb, float releaseMs) {
    zur::VostralParams p = testing_support::allOff();
    p.gateOn = 1.0f;
    p.gateThreshold = thresholdDb;
    p.gateRange = rangeDb;
    p.gateRelease = releaseMs;
    return p;
}

zur::VostralParams deEsserOnly(float amount) {
    zur::VostralParams p = testing_support::allOff();
    p.deEsserOn = 1.0f;
    p.deEssAmount = amount;
    return p;
}

class Dynamics : public ::testing::Test {
  protected:
    void SetUp() override {
        dsp.prepare(kRate);
        latency = dsp.latencySamples();
    }

    // The gain (dB) the chain applied to input frame i, for every frame whose output is in.
    std::vector<double> gainDb(const std::vector<float>& in, const std::vector<float>& out) const {
        std::vector<double> g;
        for (size_t i = 0; i + latency < out.size(); ++i)
            g.push_back(signals::toDb(out[i + latency] / in[i]));
        return g;
    }

    // The first input frame from which on the output no longer equals the delayed input, or -1.
    int firstChanged(const std::vector<float>& in, const std::vector<float>& out, int from = 0) const {
        for (size_t i = from; i + latency < out.size(); ++i)
            if (out[i + latency] != in[i]) return static_cast<int>(i);
        return -1;
    }
    int lastChanged(const std::vector<float>& in, const std::vector<float>& out) const {
        for (size_t i = out.size() - latency; i-- > 0;)
            if (out[i + latency] != in[i]) return static_cast<int>(i);
        return -1;
    }

    zur::VostralDSP dsp;
    int latency = 0;
};

// The frame count after which a peak envelope with a 10 ms release, falling from `fromDb` towards
// `toDb`, passes below `belowDb`.
int envelopeFallFrames(double fromDb, double toDb, double belowDb) {
    const double r = std::exp(-1.0 / (0.01 * kRate));
    const double a = std::pow(10.0, fromDb / 20.0), b = std::pow(10.0, toDb / 20.0);
    const double c = std::pow(10.0, belowDb / 20.0);
    int k = 0;
    for (double env = a; env >= c; env = b + (env - b) * r) ++k;
    return k;
}

}  // namespace

// Threshold −30 dB: the gate opens on −20 dB, then the level drops to 2 or 5 dB below the threshold.
// Inside the 4 dB hysteresis it stays open for good; below it, it holds 15 ms and then releases
// with GATE RELEASE (100 ms: 63 % of the 40 dB range after 100 ms).
TEST_F(Dynamics, GateHysteresisHoldAndRelease) {
    const double thresholdDb = -30.0, openFor = 0.2;
    for (double belowDb : {2.0, 5.0}) {
        SCOPED_TRACE(belowDb);
        dsp.reset();
        const double quietDb = thresholdDb - belowDb;
        const std::vector<float> x = levels({{-20.0, openFor}, {quietDb, 3.0}});
        const Channels out = render(dsp, {x, x}, gateOnly(thresholdDb, 40.0f, 100.0f));
        EXPECT_EQ(out[0], out[1]);
        const int changed = firstChanged(x, out[0], kOpened);
        if (belowDb < 4.0) {
            EXPECT_EQ(changed, -1) << "closed inside the hysteresis";
            continue;
        }
        // The gate first sees the quiet level below threshold − 4 dB once the 10 ms peak envelope has
        // fallen there, then holds for 15 ms.
        const int expected =
            frames(openFor) + envelopeFallFrames(-20.0, quietDb, thresholdDb - 4.0) + kHoldFrames;
        EXPECT_NEAR(changed, expected, 2);
        const std::vector<double> g = gainDb(x, out[0]);
        EXPECT_NEAR(g[changed + frames(0.1) - 1], -40.0 * kOneTau, 0.05);
        EXPECT_NEAR(g.back(), -40.0, 0.01);
    }
}

TEST_F(Dynamics, GateRangeSetsTheClosedGainAndZeroNeverAttenuates) {
    for (float range : {0.0f, 12.0f, 40.0f, 55.0f}) {
        SCOPED_TRACE(range);
        dsp.reset();
        const std::vector<float> x = levels({{-20.0, 0.1}, {-70.0, 0.8}, {-20.0, 0.1}, {-75.0, 0.8}});
        const Channels out = render(dsp, {x, x}, gateOnly(-30.0f, range, 20.0f));
        if (range == 0.0f) {
            EXPECT_EQ(firstChanged(x, out[0]), -1);  // not even while opening on the first frames
            continue;
        }
        const std::vector<double> g = gainDb(x, out[0]);
        EXPECT_NEAR(g[frames(0.85)], -std::min(range, 40.0f), 0.01);
        EXPECT_NEAR(g.back(), -std::min(range, 40.0f), 0.01);
    }
}

// The release is measured as the time the closing gain takes to cover 63 % of the range.
TEST_F(Dynamics, GateReleaseIsHeldBetweenTenMillisecondsAndOneSecond) {
    const struct {
        float setting;
        double seconds;
    } cases[] = {{5.0f, 0.010}, {10.0f, 0.010}, {63.0f, 0.063}, {1000.0f, 1.0}, {5000.0f, 1.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting);
        dsp.reset();
        const std::vector<float> x = levels({{-20.0, 0.1}, {-60.0, 0.1 + 2.0 * c.seconds}});
        const Channels out = render(dsp, {x, x}, gateOnly(-30.0f, 40.0f, c.setting), 4096);
        const std::vector<double> g = gainDb(x, out[0]);
        const int closed = firstChanged(x, out[0], kOpened);
        ASSERT_GT(closed, frames(0.1));
        int reached = closed;
        while (reached < static_cast<int>(g.size()) && g[reached] > -40.0 * kOneTau) ++reached;
        EXPECT_NEAR((reached - closed + 1) / kRate, c.seconds, 0.005 * c.seconds + 1.0 / kRate);
    }
}

// A −90 dB signal under a −60 dB threshold keeps the gate shut. Lowering the threshold to −79.5 dB
// or below does not let the signal through as a threshold would: it switches the gate out with the
// 12 ms fade, whatever the GATE switch, and a fresh start at that threshold plays the input untouched.
TEST_F(Dynamics, GateThresholdAtTheBottomFadesTheGateOut) {
    for (float bottom : {-79.5f, -80.0f}) {
        SCOPED_TRACE(bottom);
        const std::vector<float> x = levels({{-90.0, 0.3}});
        const float level = x[0];

        dsp.reset();
        Channels out = render(dsp, {x, x}, gateOnly(bottom, 40.0f, 63.0f));
        EXPECT_EQ(firstChanged(x, out[0]), -1) << "primed as switched out";

        dsp.reset();
        out = render(dsp, {x, x}, gateOnly(-60.0f, 40.0f, 63.0f));
        EXPECT_LT(out[0].back() / level, 0.02f);
        out = render(dsp, {x, x}, gateOnly(bottom, 40.0f, 63.0f));
        // The switch reaches the gate's stage latency − 4 frames before the output.
        const int fadeStart = latency - kPreampFrames;
        EXPECT_LT(out[0][fadeStart] / level, 0.02f) << "no jump";
        EXPECT_NEAR(out[0][fadeStart + frames(0.012)] / level, 1.0 - 0.99 * std::exp(-1.0), 0.01);
        EXPECT_EQ(out[0][fadeStart + frames(0.15)], level);
        EXPECT_EQ(out[0].back(), level);
    }
}

// A loud band at DE-ESS FREQ (5600 Hz) over a quieter low tone: the bell takes the band down by
// 3·AMOUNT dB (the band stands far enough out to reach the cap at every AMOUNT) and leaves the low
// tone nearly alone. AMOUNT 0 and a full-band level under −60 dBFS never cut: the output is the input.
TEST_F(Dynamics, DeEsserCutsTheBandByUpToThreeDbPerAmount) {
    const struct {
        float amount;
        double bandAmp, lowAmp;
        double cutDb;  // expected cut at 5600 Hz; 0 means the output equals the input exactly
    } cases[] = {
        {2.0f, 0.5, 0.1, 6.0}, {5.0f, 0.5, 0.1, 15.0},    {10.0f, 0.5, 0.1, 30.0},
        {0.0f, 0.5, 0.1, 0.0}, {10.0f, 0.0009, 0.0, 0.0}, {10.0f, 0.002, 0.0, 30.0},
    };
    const int n = frames(1.2), from = frames(1.0);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "amount " << c.amount << " band " << c.bandAmp);
        dsp.reset();
        const std::vector<float> band = signals::sine(5600.0, kRate, n, c.bandAmp);
        const std::vector<float> low = signals::sine(150.0, kRate, n, c.lowAmp);
        const std::vector<float> x = sum(band, low);
        const Channels out = render(dsp, {x, x}, deEsserOnly(c.amount));
        if (c.cutDb == 0.0) {
            EXPECT_EQ(firstChanged(x, out[0]), -1);
            continue;
        }
        const double cut = signals::toDb(signals::amplitudeAt(out[0], 5600.0, kRate, from, n) / c.bandAmp);
        EXPECT_NEAR(cut, -c.cutDb, 0.1);
        if (c.lowAmp > 0.0) {
            const double lowLoss =
                signals::toDb(signals::amplitudeAt(out[0], 150.0, kRate, from, n) / c.lowAmp);
            EXPECT_NEAR(lowLoss, 0.0, 0.5);
        }
    }
}

// With the compressor, equaliser, saturation, density, limiter and the monitor returns all engaged
// in a live render, LISTEN plays the de-esser's detection band-pass of its input (the input behind
// the preamp's 4 frames) and nothing else.
TEST_F(Dynamics, ListenPlaysTheDetectionBandAndNothingElse) {
    zur::VostralParams p;
    p.preampOn = p.gateOn = 0.0f;
    p.deEssListen = 1.0f;
    p.reverbOn = p.delayOn = p.monitor = 1.0f;
    const int n = frames(0.5);
    const Channels in = {signals::whiteNoise(n, 0.5, 11), signals::whiteNoise(n, 0.5, 12)};
    const Channels out = render(dsp, in, p, 256, true);

    const double w = 2.0 * signals::kPi * p.deEssFreq;
    zur::Analog2 bandPass;
    bandPass.num1 = bandPass.den1 = w / 1.2;
    bandPass.den2 = 1.0;
    bandPass.den0 = w * w;
    for (int c = 0; c < 2; ++c) {
        zur::Biquad reference;
        reference.designMatched(bandPass, kRate, p.deEssFreq);
        for (int i = 0; i < n; ++i) {
            const float expected = reference.process(i >= kPreampFrames ? in[c][i - kPreampFrames] : 0.0f);
            ASSERT_NEAR(out[c][i], expected, 1e-6) << "channel " << c << " frame " << i;
        }
    }
}

// Sibilance over a low tone ends; the cut glides back (60 ms) and the bell, once under 0.02 dB, turns
// into a pass-through that drains its state: from then on the output is the input, bit for bit, and
// the way there holds no step.
TEST_F(Dynamics, BellDrainsWithoutADiscontinuityWhenTheCutEnds) {
    const int n = frames(1.6), sibilance = frames(0.3), fade = frames(0.005);
    std::vector<float> band = signals::sine(5600.0, kRate, n, 0.5);
    for (int i = 0; i < n; ++i) {
        const double t = std::clamp(static_cast<double>(i - sibilance) / fade, 0.0, 1.0);
        band[i] *= static_cast<float>(0.5 + 0.5 * std::cos(signals::kPi * t));
    }
    const std::vector<float> x = sum(band, signals::sine(150.0, kRate, n, 0.1));
    const Channels out = render(dsp, {x, x}, deEsserOnly(5.0f));

    const int last = lastChanged(x, out[0]);
    // From −15 dB, a 60 ms glide takes about 0.4 s to come within 0.02 dB.
    EXPECT_GT(last, sibilance + frames(0.3));
    EXPECT_LT(last, sibilance + frames(0.6));
    double deviation = 0.0, step = 0.0;
    for (int i = last - frames(0.03); i <= last + 1; ++i) {
        const double d = out[0][i + latency] - x[i], dPrev = out[0][i - 1 + latency] - x[i - 1];
        deviation = std::max(deviation, std::fabs(d));
        step = std::max(step, std::fabs(d - dPrev));
    }
    EXPECT_LT(deviation, 1e-4);
    EXPECT_LT(step, 1e-5);
}

// OPTO on with MIX 0: the output is the compressor's dry path (its linear filters, aligned to the
// chain's latency) whatever PEAK REDUCTION does to the gain cell, whose gain still moves.
TEST_F(Dynamics, CompressorMixZeroPlaysTheAlignedDryPath) {
    const int n = frames(1.0), from = frames(0.5);
    const double hz = 2000.0;  // high enough for the dry path's DC blockers to leave its phase alone
    const std::vector<float> x = signals::sine(hz, kRate, n, 0.9);
    auto run = [&](float peakReduction, float gainDb, float mix) {
        zur::VostralParams p = testing_support::allOff();
        p.optoOn = 1.0f;
        p.peakReduction = peakReduction;
        p.optoGain = gainDb;
        p.optoMix = mix;
        dsp.reset();
        const Channels out = render(dsp, {x, x}, p);
        return std::make_pair(out[0], dsp.compressorGain());
    };
    const auto [dryCompressing, cellGain] = run(10.0f, 0.0f, 0.0f);
    const auto [dryIdle, idleGain] = run(0.0f, 0.01f, 0.0f);
    const auto [wet, wetGain] = run(10.0f, 0.0f, 100.0f);

    EXPECT_EQ(dryCompressing, dryIdle);
    EXPECT_LT(signals::toDb(cellGain), -6.0);
    EXPECT_EQ(idleGain, 1.0f);
    EXPECT_NEAR(signals::toDb(signals::amplitudeAt(dryCompressing, hz, kRate, from, n) / 0.9), 0.0, 0.02);
    EXPECT_NEAR(signals::delayAt(dryCompressing, x, hz, kRate, from, n), std::fmod(latency, kRate / hz), 0.1);
    EXPECT_LT(signals::toDb(signals::amplitudeAt(wet, hz, kRate, from, n) / 0.9), -3.0);
}

namespace {

using enum VostralParam::Id;

struct Plugin {
    Vostral unit{nullptr, VostralComponent::kDescription};
    std::vector<float> tone = signals::sine(1000.0, kRate, 512, 0.9), l = tone, r = tone;

    Plugin() {
        unit.prepare(kRate, 512, 2);
        unit.reset();
    }
    void set(AudioUnitParameterID id, float v) { unit.setParameter(id, kAudioUnitScope_Global, 0, v, 0); }
    float grMeter() const {
        float v = 1.0f;
        unit.getParameter(Vostral::kGrMeter, kAudioUnitScope_Global, 0, &v);
        return v;
    }
    // Renders `seconds` of a full-scale 1 kHz tone (mono source) and returns the lowest meter reading.
    float play(double seconds) {
        const float* in[2] = {tone.data(), nullptr};
        float* out[2] = {l.data(), r.data()};
        float lowest = 0.0f;
        for (int k = 0; k < frames(seconds) / 512; ++k) {
            unit.process(in, out, 2, 512);
            lowest = std::min(lowest, grMeter());
        }
        return lowest;
    }
};

}  // namespace

// GR METER shows the compressor's gain: nothing at PEAK REDUCTION 0 (even with make-up gain keeping
// the stage engaged), reduction at 10, and nothing again once the stage is switched out.
TEST(DynamicsMeter, GrMeterFollowsTheCompressorGain) {
    {
        Plugin p;
        p.set(kOpto, 1.0f);
        p.set(kPeakReduction, 0.0f);
        p.set(kOptoGain, 4.0f);
        EXPECT_EQ(p.play(0.5), 0.0f);
    }
    const struct {
        const char* name;
        AudioUnitParameterID id;
        float value;
    } offs[] = {{"OPTO off", kOpto, 0.0f}, {"PEAK REDUCTION 0 with no make-up", kPeakReduction, 0.0f}};
    for (const auto& off : offs) {
        SCOPED_TRACE(off.name);
        Plugin p;
        p.set(kOpto, 1.0f);
        p.set(kPeakReduction, 10.0f);
        p.set(kOptoGain, 0.0f);
        EXPECT_LT(p.play(0.5), -6.0f);
        EXPECT_LT(p.grMeter(), -6.0f);
        p.set(off.id, off.value);
        p.play(0.2);  // the stage fades out within about 110 ms
        EXPECT_EQ(p.grMeter(), 0.0f);
    }
}
