#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "dsp/chain/Density.h"
#include "dsp/chain/VostralDSP.h"
#include "dsp/resampling/Halfband.h"
#include "support/ChainRunner.h"
#include "support/Signals.h"

namespace {

using testing_support::allOff;
using testing_support::Channels;
using testing_support::concat;
using testing_support::maxAbsDiff;
using testing_support::maxStep;

constexpr float kRate = 48000.0f;

zur::VostralParams density(float amount, float mix, float on = 1.0f) {
    zur::VostralParams p = allOff();
    p.densityOn = on;
    p.densityAmount = amount;
    p.densityMix = mix;
    return p;
}

// The density stage on its own, driven in the chain's 32-frame sub-blocks.
class DensityRig {
  public:
    DensityRig(float rate, const zur::VostralParams& p) {
        stage.prepare(rate);
        stage.reset();
        stage.prime(p);
    }

    Channels run(const Channels& in, const zur::VostralParams& p) {
        const int channels = static_cast<int>(in.size());
        const int frames = static_cast<int>(in[0].size());
        Channels out(in.size(), std::vector<float>(in[0].size()));
        for (int at = 0; at < frames; at += zur::kSubBlock) {
            const int n = std::min(zur::kSubBlock, frames - at);
            zur::Block work{};
            for (int c = 0; c < channels; ++c) std::copy_n(in[c].begin() + at, n, work[c].begin());
            stage.process(work, channels, n, p);
            for (int c = 0; c < channels; ++c) std::copy_n(work[c].begin(), n, out[c].begin() + at);
        }
        return out;
    }

    zur::Density stage;
};

}  // namespace

// Switched off, the stage still runs (so it can fade in seamlessly) but its output is its input,
// delayed by exactly the look-ahead plus the halfband pair's four frames: never the raised signal.
TEST(Density, SwitchedOffIsTheInputDelayedByLookaheadPlusFour) {
    const struct {
        float rate;
        int lookahead;
    } cases[] = {{44100.0f, 146}, {48000.0f, 158}, {96000.0f, 317}};
    for (const auto& c : cases) {
        const zur::VostralParams p = density(10.0f, 100.0f, 0.0f);  // a full raise, were it heard
        DensityRig rig(c.rate, p);
        EXPECT_EQ(rig.stage.lookahead(), c.lookahead);
        const int delay = c.lookahead + 4;
        ASSERT_EQ(rig.stage.latency(), delay);
        const Channels in = {signals::whiteNoise(4000, 0.9, 1), signals::impulse(4000, 7, -1.0f)};
        const Channels out = rig.run(in, p);
        for (int ch = 0; ch < 2; ++ch)
            for (size_t i = 0; i < in[0].size(); ++i) {
                const float expected = i >= size_t(delay) ? in[ch][i - delay] : 0.0f;
                ASSERT_EQ(out[ch][i], expected) << c.rate << " Hz, channel " << ch << ", frame " << i;
            }
    }
}

// AMOUNT 10 raises a −20 dBFS sine to +10 dBFS peaks; the look-ahead reduction brings them back to
// full scale, and no sample, at the start or later, gets past the final clip.
TEST(Density, AmountTenHoldsRaisedSinePeaksAtFullScale) {
    const int frames = int(1.5 * kRate);
    const double raisedPeak = 0.1 * std::pow(10.0, 30.0 / 20.0);
    for (double hz : {100.0, 1000.0, 5000.0}) {
        const zur::VostralParams p = density(10.0f, 100.0f);
        DensityRig rig(kRate, p);
        const Channels out = rig.run(testing_support::stereoSine(hz, frames, 0.1, kRate), p);
        for (int c = 0; c < 2; ++c) {
            const double reductionDb =
                signals::toDb(raisedPeak / signals::peak(out[c], frames - int(kRate) / 2));
            std::printf(
                "density AMOUNT 10, %.0f Hz sine at -20 dBFS, ch %d: raised peaks reduced by %.2f dB, "
                "output peak %.4f\n",
                hz, c, reductionDb, signals::peak(out[c]));
            EXPECT_NEAR(reductionDb, 10.0, 1.0) << hz << " Hz";
            EXPECT_LE(signals::peak(out[c]), 1.16) << hz << " Hz";
        }
    }
}

// Far hotter material than the sine, through the whole chain with the limiter off: the final soft
// clip is the only ceiling there, and it holds for every sample.
TEST(Density, HotNoiseThroughTheChainNeverExceedsTheClipCeiling) {
    zur::VostralDSP dsp;
    dsp.prepare(kRate);
    const Channels in = {signals::whiteNoise(48000, 1.0, 5), signals::whiteNoise(48000, 0.05, 6)};
    const Channels out = testing_support::renderChain(dsp, in, 2, 512, density(10.0f, 100.0f));
    const double peak = std::max(signals::peak(out[0]), signals::peak(out[1]));
    std::printf("density AMOUNT 10 on 0 dBFS noise through the chain: sample peak %.4f\n", peak);
    EXPECT_LE(peak, 1.16);
    EXPECT_GT(peak, 1.0);  // the final clip does get used: this is not a test of a quiet path
}

// MIX 0 hears none of the limiting: the signal raised by 3·AMOUNT dB, through the same halfband pair
// as the limited path and the look-ahead delay, peaks well above full scale.
TEST(Density, MixZeroGivesTheRaisedUnlimitedAlignedSignal) {
    const int frames = 6000;
    const Channels in = {signals::sine(700.0, kRate, frames, 0.1), signals::whiteNoise(frames, 0.05, 2)};
    const zur::VostralParams p = density(10.0f, 0.0f);
    DensityRig rig(kRate, p);
    const Channels out = rig.run(in, p);

    const float raise = std::pow(10.0f, 30.0f / 20.0f);
    const int lookahead = rig.stage.lookahead();
    for (int c = 0; c < 2; ++c) {
        zur::HalfbandInterpolator up;
        zur::HalfbandDecimator down;
        std::vector<float> expected(frames, 0.0f);
        for (int i = 0; i < frames; ++i) {
            const float x = i >= lookahead ? in[c][i - lookahead] * raise : 0.0f;
            const auto pair = up.process(x);
            expected[i] = down.process(pair.first, pair.second);
        }
        EXPECT_LT(maxAbsDiff(out[c], expected, 0, frames), 1e-5 * signals::peak(expected)) << c;
    }
    EXPECT_NEAR(signals::peak(out[0], frames / 2), 0.1 * raise, 0.01);  // +10 dBFS, untouched
    // About 3.97 frames of halfband delay on top of the look-ahead at this low frequency (the
    // measurement is wrapped into one period of the tone).
    const double period = kRate / 700.0;
    const double expectedDelay = std::fmod(lookahead + 3.97, period);
    EXPECT_NEAR(signals::delayAt(out[0], in[0], 700.0, kRate, frames / 2, frames), expectedDelay, 0.1);
}

// A burst on the left alone must pull the quiet right channel down by the same amount, or the stereo
// image would lurch towards the quiet side on every peak.
TEST(Density, PeakOnOneChannelReducesBothAlike) {
    const int frames = int(1.2 * kRate);
    const int burstFrom = int(0.5 * kRate);
    std::vector<float> burst = signals::sine(1000.0, kRate, frames, 0.316);  // −10 dBFS, +20 raised
    std::fill(burst.begin(), burst.begin() + burstFrom, 0.0f);
    const std::vector<float> tone = signals::sine(300.0, kRate, frames, 0.01);  // −40 dBFS, −10 raised
    const zur::VostralParams p = density(10.0f, 100.0f);

    DensityRig rig(kRate, p);
    const Channels out = rig.run({burst, tone}, p);

    const int before = burstFrom - int(0.2 * kRate), during = burstFrom + int(0.3 * kRate);
    const double toneBefore = signals::amplitudeAt(out[1], 300.0, kRate, before, burstFrom);
    const double toneDuring = signals::amplitudeAt(out[1], 300.0, kRate, during, frames);
    const double burstDuring = signals::amplitudeAt(out[0], 1000.0, kRate, during, frames);
    const double rightReduction = signals::toDb(toneBefore / toneDuring);
    const double leftReduction = signals::toDb(0.316 * std::pow(10.0, 1.5) / burstDuring);
    std::printf("linked density: left burst reduced by %.2f dB, quiet right channel by %.2f dB\n",
                leftReduction, rightReduction);
    EXPECT_NEAR(signals::toDb(toneBefore), -10.0, 0.2);  // alone, the quiet side is raised, not reduced
    EXPECT_NEAR(rightReduction, 20.0, 1.0);
    EXPECT_NEAR(leftReduction, rightReduction, 1.0);

    // The link has no favourite side: swapping the inputs swaps the outputs, sample for sample.
    DensityRig swapped(kRate, p);
    const Channels mirrored = swapped.run({tone, burst}, p);
    EXPECT_EQ(mirrored[0], out[1]);
    EXPECT_EQ(mirrored[1], out[0]);
}

// An AMOUNT this small counts as off even with the switch on: the stage fades out smoothly and lands
// on the aligned input exactly, and a record that starts there is the aligned input from frame 0.
TEST(Density, TinyAmountFadesTheStageOutAlthoughItIsSwitchedOn) {
    const int half = int(0.5 * kRate);
    const Channels in = testing_support::stereoSine(200.0, 2 * half, 0.1, kRate);
    const Channels first = {std::vector<float>(in[0].begin(), in[0].begin() + half),
                            std::vector<float>(in[1].begin(), in[1].begin() + half)};
    const Channels second = {std::vector<float>(in[0].begin() + half, in[0].end()),
                             std::vector<float>(in[1].begin() + half, in[1].end())};
    const zur::VostralParams on = density(3.0f, 100.0f), tiny = density(0.0005f, 100.0f);
    DensityRig rig(kRate, on);
    const Channels before = rig.run(first, on);
    const Channels out = concat(before, rig.run(second, tiny));

    const int delay = rig.stage.latency();
    std::vector<float> aligned(in[0].size(), 0.0f);
    for (size_t i = delay; i < aligned.size(); ++i) aligned[i] = in[0][i - delay];

    const int settled = half + int(0.15 * kRate);
    EXPECT_GT(maxAbsDiff(out[0], aligned, half - 2000, half), 0.05);  // on: raised by 9 dB
    for (size_t i = settled; i < aligned.size(); ++i) ASSERT_EQ(out[0][i], aligned[i]) << i;
    // The fade moves no faster than the two steady signals it joins.
    EXPECT_LE(maxStep(out[0], half, settled), 1.05 * maxStep(out[0], half - 2000, half));
    EXPECT_GT(maxAbsDiff(out[0], aligned, half, half + 32), 0.05);  // not a jump to the dry side either

    DensityRig fresh(kRate, tiny);
    const Channels off = fresh.run(in, tiny);
    for (size_t i = 0; i < aligned.size(); ++i) ASSERT_EQ(off[0][i], aligned[i]) << i;
}
