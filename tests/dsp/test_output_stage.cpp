#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "dsp/chain/Block.h"
#include "dsp/chain/VostralDSP.h"
#include "support/ChainRunner.h"
#include "support/Signals.h"

namespace {

using testing_support::allOff;
using testing_support::Channels;
using testing_support::renderChain;

constexpr float kRate = 48000.0f;
constexpr float kCeilingDb = -0.3f;
const double kCeiling = std::pow(10.0, kCeilingDb / 20.0);
constexpr float kSixDb = 1.9952623844146729f;

Channels constant(int frames, float left, float right) {
    return {std::vector<float>(static_cast<size_t>(frames), left),
            std::vector<float>(static_cast<size_t>(frames), right)};
}

// The ramp value a 12 ms switch has reached k sub-blocks after its target moved from 0 to 1.
double rampAfterBlocks(float rate, int k) {
    return 1.0 - std::pow(1.0 - static_cast<double>(zur::blockCoefficient(rate)), k);
}

// The frame before the first one where `x` leaves its starting value: a ramp stepped once per
// sub-block leaves the first frame of its first sub-block at the old value.
int rampStart(const std::vector<double>& x) {
    size_t j = 1;
    while (j < x.size() && x[j] == x[0]) ++j;
    return static_cast<int>(j) - 1;
}

// ---------------------------------------------------------------------------------------------------
// Limiter in the chain

// OUTPUT +12 dB and nothing else switched on but the limiter: every signal of the torture set is
// driven 12 dB over full scale into it. No sample may pass the -0.3 dB ceiling; with LIMITER off the
// same setting goes well over full scale.
TEST(OutputStage, PlusTwelveDbIntoTheLimiterNeverPassesTheCeiling) {
    double largestTruePeak = 0.0;
    for (float rate : {44100.0f, 48000.0f, 96000.0f}) {
        for (const auto& t : signals::limiterTortureSet(rate, static_cast<int>(rate / 2))) {
            zur::VostralParams p = allOff();
            p.output = 12.0f;
            p.limiterOn = 1.0f;
            zur::VostralDSP limited;
            limited.prepare(rate);
            const Channels out = renderChain(limited, t.channels, 2, 512, p);
            p.limiterOn = 0.0f;
            zur::VostralDSP open;
            open.prepare(rate);
            const Channels unlimited = renderChain(open, t.channels, 2, 512, p);

            double samplePeak = 0.0, openPeak = 0.0;
            for (int c = 0; c < 2; ++c) {
                samplePeak = std::max(samplePeak, signals::peak(out[c]));
                openPeak = std::max(openPeak, signals::peak(unlimited[c]));
            }
            const double truePeak = signals::truePeak(out, rate);
            largestTruePeak = std::max(largestTruePeak, truePeak);
            EXPECT_LE(samplePeak, kCeiling) << t.name << " at " << rate;
            EXPECT_GT(samplePeak, 0.5 * kCeiling) << t.name << " at " << rate;  // limited, not muted
            EXPECT_GT(openPeak, 1.0) << t.name << " at " << rate;
            // Between samples the final hard clip and the clipper's residual may overshoot the ceiling;
            // the +12 dB may not come through. Full-band noise at 96 kHz, with most of its energy
            // near Nyquist where the limiter's eight-tap peak estimate reads low, overshoots most.
            EXPECT_LT(signals::toDb(truePeak), kCeilingDb + (rate < 96000.0f ? 1.5 : 3.0))
                << t.name << " at " << rate;
            std::printf(
                "  %6.0f Hz %-24s limiter off %+6.2f dBFS; on: sample peak %+7.3f dBFS, true peak %+7.3f "
                "dBTP\n",
                rate, t.name.c_str(), signals::toDb(openPeak), signals::toDb(samplePeak),
                signals::toDb(truePeak));
        }
    }
    std::printf("  largest true peak over the set: %+7.3f dBTP (ceiling %+.2f dB)\n",
                signals::toDb(largestTruePeak), kCeilingDb);
    RecordProperty("largest_true_peak_dBTP", std::to_string(signals::toDb(largestTruePeak)));
}

// LIMITER switched on in the middle of a loud passage. The limiter ticks all along, so the switched
// run must be a pure crossfade, frame for frame, from the run that never limits to the run that always
// does: any time shift between the two sides would break the fraction below.
TEST(OutputStage, SwitchingTheLimiterOnCrossfadesWithoutATimeShift) {
    const int frames = 24000, switchAt = 4096;
    Channels in = {signals::sine(220.0, kRate, frames, 0.9), signals::sine(330.0, kRate, frames, 0.9)};
    const auto noise = signals::whiteNoise(frames, 0.3, 5);
    for (int i = 0; i < frames; ++i) in[0][i] += noise[i], in[1][i] -= noise[i];
    zur::VostralParams p = allOff();
    p.output = 6.0f;

    const auto run = [&](bool before, bool after) {
        zur::VostralDSP dsp;
        dsp.prepare(kRate);
        zur::VostralParams q = p;
        q.limiterOn = before ? 1.0f : 0.0f;
        const Channels head = {{in[0].begin(), in[0].begin() + switchAt},
                               {in[1].begin(), in[1].begin() + switchAt}};
        const Channels tail = {{in[0].begin() + switchAt, in[0].end()},
                               {in[1].begin() + switchAt, in[1].end()}};
        Channels out = renderChain(dsp, head, 2, 256, q);
        q.limiterOn = after ? 1.0f : 0.0f;
        const Channels rest = renderChain(dsp, tail, 2, 256, q);
        for (int c = 0; c < 2; ++c) out[c].insert(out[c].end(), rest[c].begin(), rest[c].end());
        return out;
    };
    const Channels open = run(false, false), limited = run(true, true), switched = run(false, true);

    for (int c = 0; c < 2; ++c) {
        // The two sides of the fade are aligned: the limited signal follows the open one best at lag 0.
        const auto correlation = [&](int lag) {
            double sum = 0.0;
            for (int j = 2000; j < frames - 10; ++j) sum += double(open[c][j]) * limited[c][j + lag];
            return sum;
        };
        for (int lag : {-3, -2, -1, 1, 2, 3}) EXPECT_LT(correlation(lag), correlation(0)) << "lag " << lag;

        // Fraction of the way from the open to the limited signal, wherever the two differ clearly.
        std::vector<double> f(frames, -1.0);
        for (int j = 0; j < frames; ++j) {
            const double d = double(limited[c][j]) - open[c][j];
            if (std::fabs(d) > 0.05) f[j] = (switched[c][j] - open[c][j]) / d;
        }
        int first = -1,
            last = -1;  // first frame leaving the open signal, first frame landed on the limited one
        for (int j = 0; j < frames; ++j) {
            if (first < 0 && switched[c][j] != open[c][j]) first = j;
            if (first >= 0 && last < 0 &&
                std::equal(switched[c].begin() + j, switched[c].end(), limited[c].begin() + j))
                last = j;
        }
        ASSERT_GT(first, switchAt);
        ASSERT_GT(last, first);
        const int start = first - 1;  // the sub-block where the switch started its fade
        EXPECT_NEAR((last - start) / kRate, 0.110, 0.01) << c;  // lands on the limited signal
        double prev = 0.0;
        int checked = 0;
        for (int j = start; j < last; ++j) {
            if (f[j] < 0.0) continue;
            ASSERT_GE(f[j], prev - 1e-4) << "frame " << j;
            ASSERT_LE(f[j], 1.0 + 1e-4) << "frame " << j;
            prev = f[j];
            if ((j - start) % zur::kSubBlock == 0) {
                EXPECT_NEAR(f[j], rampAfterBlocks(kRate, (j - start) / zur::kSubBlock), 2e-3)
                    << "frame " << j;
                ++checked;
            }
        }
        EXPECT_GT(checked, 20);
    }
}

// After two seconds of sustained hot material the limiter's slow program envelope holds the level
// down and then lets go over 0.8 s (the chain's setting; the limiter alone would take 0.4 s). On a
// quiet constant after the drop the output is the constant times the gain.
TEST(OutputStage, SlowEnvelopeReleasesOverEightTenthsOfASecond) {
    zur::VostralDSP dsp;
    dsp.prepare(kRate);
    zur::VostralParams p = allOff();
    p.limiterOn = 1.0f;
    const int hot = static_cast<int>(2.0f * kRate), quietFrames = static_cast<int>(1.5f * kRate);
    const float quiet = 0.1f;
    renderChain(dsp, constant(hot, 2.0f, 2.0f), 2, 512, p);
    const Channels out = renderChain(dsp, constant(quietFrames, quiet, quiet), 2, 512, p);
    const int drop = dsp.latencySamples();
    const auto reductionDb = [&](double seconds) {
        return signals::toDb(out[0][drop + static_cast<int>(seconds * kRate)] / quiet);
    };
    EXPECT_LT(reductionDb(0.1), -4.0);
    EXPECT_NEAR(reductionDb(0.9) / reductionDb(0.1), std::exp(-0.8 / 0.8), 0.03);
    EXPECT_NEAR(reductionDb(1.4) / reductionDb(0.1), std::exp(-1.3 / 0.8), 0.03);
}

// ---------------------------------------------------------------------------------------------------
// Output level

// OUTPUT from 0 to +12 dB on a constant: the gain moves in dB with the 12 ms law at each sub-block
// boundary, linearly in amplitude inside a sub-block, and never jumps.
TEST(OutputStage, OutputChangeFollowsTheTwelveMillisecondLawWithoutSteps) {
    zur::VostralDSP dsp;
    dsp.prepare(kRate);
    zur::VostralParams p = allOff();
    const float level = 0.25f;
    renderChain(dsp, constant(4800, level, level), 2, 256, p);
    p.output = 12.0f;
    const Channels out = renderChain(dsp, constant(9600, level, level), 2, 256, p);

    std::vector<double> g(out[0].size());
    for (size_t j = 0; j < g.size(); ++j) g[j] = out[0][j] / level;
    ASSERT_EQ(g[0], 1.0);
    const int start = rampStart(g);
    const int blocks = 30;
    ASSERT_LT(start + (blocks + 1) * zur::kSubBlock, static_cast<int>(g.size()));

    // The steepest slope of 10^(12·(1 - exp(-t/12 ms))/20), per frame: no frame may move further.
    double steepest = 0.0;
    for (double x = 0.0; x < 3.0; x += 1e-4) {
        const double g12 = std::pow(10.0, 0.6 * (1.0 - std::exp(-x)));
        steepest = std::max(steepest, g12 * std::log(10.0) * 0.6 * std::exp(-x) / (0.012 * kRate));
    }
    double largestStep = 0.0;
    for (int k = 0; k < blocks; ++k) {
        const int s = start + k * zur::kSubBlock;
        EXPECT_NEAR(signals::toDb(g[s]), 12.0 * rampAfterBlocks(kRate, k), 1e-3) << "sub-block " << k;
        for (int i = 0; i <= zur::kSubBlock; ++i) {
            const double linear = g[s] + (g[s + zur::kSubBlock] - g[s]) * i / zur::kSubBlock;
            ASSERT_NEAR(g[s + i], linear, 1e-5) << "sub-block " << k << " frame " << i;
            if (i > 0) largestStep = std::max(largestStep, g[s + i] - g[s + i - 1]);
        }
    }
    EXPECT_NEAR(signals::toDb(g[start + 18 * zur::kSubBlock]), 12.0 * (1.0 - std::exp(-1.0)), 1e-3);  // 12 ms
    EXPECT_LE(largestStep, steepest * 1.01);
    EXPECT_FLOAT_EQ(out[0].back(), level * std::pow(10.0f, 12.0f / 20.0f));
    EXPECT_EQ(out[0], out[1]);
}

// ---------------------------------------------------------------------------------------------------
// Mid-side

// Mid and side gains on two unrelated noise channels: out L = mid + side, out R = mid - side with
// mid = (L + R)/2 · mid gain, side = (L - R)/2 · side gain · width. WIDTH 0 gives both sides the mid
// exactly, and an MS MID of 6 dB or more gives exactly 10^(6/20).
TEST(OutputStage, MidSideGainsWidthAndClamps) {
    const float up6 = std::pow(10.0f, 6.0f / 20.0f), down6 = std::pow(10.0f, -6.0f / 20.0f);
    const struct {
        float width, msMid, msSide;
        float midGain, sideGain;
    } cases[] = {
        {100.0f, 0.0f, 0.0f, 1.0f, 1.0f},                            // unchanged
        {0.0f, 0.0f, 6.0f, 1.0f, 0.0f},                              // mono
        {0.0f, 6.0f, 0.0f, kSixDb, 0.0f},                            // exactly 10^(6/20)
        {0.0f, 7.0f, 0.0f, kSixDb, 0.0f},                            // 7 acts as 6
        {200.0f, 0.0f, 0.0f, 1.0f, 2.0f},                            // doubled side
        {300.0f, -10.0f, 9.0f, down6, 2.0f * up6},                   // every control clamped
        {-50.0f, 3.0f, -3.0f, std::pow(10.0f, 3.0f / 20.0f), 0.0f},  // negative width is mono
        {50.0f, -3.0f, 3.0f, std::pow(10.0f, -3.0f / 20.0f), 0.5f * std::pow(10.0f, 3.0f / 20.0f)},
    };
    const Channels in = {signals::whiteNoise(3000, 0.4, 11), signals::whiteNoise(3000, 0.4, 12)};
    for (const auto& k : cases) {
        zur::VostralDSP dsp;
        dsp.prepare(kRate);
        zur::VostralParams p = allOff();
        p.midSideOn = 1.0f;
        p.width = k.width, p.msMid = k.msMid, p.msSide = k.msSide;
        const Channels out = renderChain(dsp, in, 2, 512, p);
        const int latency = dsp.latencySamples();
        const std::string label = "width " + std::to_string(k.width) + " mid " + std::to_string(k.msMid) +
                                  " side " + std::to_string(k.msSide);
        for (int j = latency; j < 3000; ++j) {
            const float l = in[0][j - latency], r = in[1][j - latency];
            const float mid = (l + r) * 0.5f * k.midGain, side = (l - r) * 0.5f * k.sideGain;
            if (k.sideGain == 0.0f) {
                ASSERT_EQ(out[0][j], out[1][j]) << label << " frame " << j;
            }
            if (k.sideGain == 0.0f && (k.midGain == 1.0f || k.midGain == kSixDb)) {
                ASSERT_EQ(out[0][j], mid) << label << " frame " << j;
            } else {
                ASSERT_NEAR(out[0][j], mid + side, 1e-6) << label << " frame " << j;
                ASSERT_NEAR(out[1][j], mid - side, 1e-6) << label << " frame " << j;
            }
        }
    }
}

TEST(OutputStage, MonoSourceCannotEngageMidSideAndARunningRampFadesOut) {
    zur::VostralDSP dsp;
    dsp.prepare(kRate);
    zur::VostralParams p = allOff();
    p.midSideOn = 1.0f;
    p.width = 0.0f;
    p.msMid = 6.0f;
    const float level = 0.25f;

    // A stereo source engages the stage: +6 dB on the mid, which is all there is of L = R.
    const Channels stereo = renderChain(dsp, constant(4800, level, level), 2, 256, p);
    ASSERT_EQ(stereo[0].back(), level * kSixDb);

    // The same material from a mono source: the ramp fades out with the 12 ms law and lands exactly.
    const Channels faded = renderChain(dsp, constant(9600, level, level), 2, 256, p, true);
    EXPECT_EQ(faded[0], faded[1]);
    std::vector<double> f(faded[0].size());
    for (size_t j = 0; j < f.size(); ++j) f[j] = (faded[0][j] - level) / (level * (kSixDb - 1.0f));
    ASSERT_NEAR(f[0], 1.0, 1e-6);
    const int start = rampStart(f);
    for (size_t j = 1; j < f.size(); ++j) ASSERT_LE(f[j], f[j - 1] + 1e-6) << j;
    EXPECT_NEAR(f[start + 18 * zur::kSubBlock], std::exp(-1.0), 1e-4);  // 12 ms after the fade began
    const auto landed = std::find(f.begin() + start, f.end(), 0.0) - f.begin();
    EXPECT_NEAR((landed - start) / kRate, 0.110, 0.01);
    EXPECT_EQ(faded[0].back(), level);

    // A fresh chain on a mono source never engages the stage at all.
    zur::VostralDSP fresh;
    fresh.prepare(kRate);
    const Channels in = {signals::whiteNoise(3000, 0.4, 13), {}};
    const Channels out = renderChain(fresh, in, 2, 256, p, true);
    const int latency = fresh.latencySamples();
    for (int c = 0; c < 2; ++c)
        for (int j = latency; j < 3000; ++j) ASSERT_EQ(out[c][j], in[0][j - latency]) << c << " " << j;
}

}  // namespace
