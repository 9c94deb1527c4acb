#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "dsp/chain/VostralDSP.h"
#include "support/ChainRunner.h"
#include "support/Signals.h"

namespace {

using testing_support::allOff;
using testing_support::Channels;
using testing_support::concat;
using testing_support::maxAbsDiff;
using testing_support::maxStep;

constexpr float kRate = 48000.0f;

}  // namespace

// The saturation slot is off unless its switch is on and the three amounts add up to more than 0.001;
// off, the chain's output is its input delayed by the latency, bit for bit.
TEST(SaturationSlot, AmountsAtZeroLeaveOnlyTheAlignedDelay) {
    const struct {
        float on, low, mid, high;
        bool engaged;
    } cases[] = {
        {1, 0, 0, 0, false},     {0, 10, 10, 10, false}, {1, 0, 0, 0.0005f, false},
        {1, 0, 0, 0.002f, true}, {1, 3, 5, 6, true},
    };
    for (const auto& c : cases) {
        zur::VostralParams p = allOff();
        p.satOn = c.on;
        p.satLow = c.low;
        p.satMid = c.mid;
        p.satHigh = c.high;
        zur::VostralDSP dsp;
        dsp.prepare(kRate);
        const int latency = dsp.latencySamples();
        const Channels in = {signals::whiteNoise(3000, 0.5, 3), signals::whiteNoise(3000, 0.5, 4)};
        const Channels out = testing_support::renderChain(dsp, in, 2, 100, p);
        double worst = 0.0;
        for (int ch = 0; ch < 2; ++ch)
            for (size_t i = latency; i < in[0].size(); ++i)
                worst = std::max(worst, std::fabs(double(out[ch][i]) - in[ch][i - latency]));
        if (c.engaged)
            EXPECT_GT(worst, 1e-3) << c.on << " " << c.low << " " << c.mid << " " << c.high;
        else
            EXPECT_EQ(worst, 0.0) << c.on << " " << c.low << " " << c.mid << " " << c.high;
    }
}

// Switching the saturation on mid-signal crossfades from its aligned dry copy: the first sub-block
// after the switch barely differs from the dry output, and nowhere does the output jump.
TEST(SaturationSlot, SwitchingOnFadesInWithoutAStep) {
    const int half = int(0.5 * kRate);
    const Channels in = testing_support::stereoSine(1000.0, 2 * half, 0.5, kRate);
    const Channels first = {std::vector<float>(in[0].begin(), in[0].begin() + half),
                            std::vector<float>(in[1].begin(), in[1].begin() + half)};
    const Channels second = {std::vector<float>(in[0].begin() + half, in[0].end()),
                             std::vector<float>(in[1].begin() + half, in[1].end())};
    zur::VostralParams off = allOff();
    off.satLow = off.satMid = off.satHigh = 10.0f;
    zur::VostralParams on = off;
    on.satOn = 1.0f;

    zur::VostralDSP dry, switched;
    dry.prepare(kRate);
    switched.prepare(kRate);
    const Channels reference = testing_support::renderChain(dry, in, 2, 512, off);
    const Channels before = testing_support::renderChain(switched, first, 2, 512, off);
    const Channels out = concat(before, testing_support::renderChain(switched, second, 2, 512, on));

    const int end = 2 * half, late = half + int(0.25 * kRate);
    // The slot's first faded sub-block reaches the output only after the stages behind it.
    int onset = half;
    while (onset < end && out[0][onset] == reference[0][onset]) ++onset;
    ASSERT_LT(onset, half + 1000);
    const double fullDifference = maxAbsDiff(out[0], reference[0], late, end);
    const double firstBlock = maxAbsDiff(out[0], reference[0], onset, onset + 32);
    std::printf(
        "saturation fade-in: heard from frame %d after the switch; first sub-block differs by %.4f, "
        "engaged by %.4f\n",
        onset - half, firstBlock, fullDifference);
    EXPECT_GT(fullDifference, 0.05);  // the module is really heard once faded in
    EXPECT_LT(firstBlock, 0.1 * fullDifference);
    const double steady = std::max(maxStep(reference[0], half - 2000, half), maxStep(out[0], late, end));
    EXPECT_LE(maxStep(out[0], half, late), 1.1 * steady);
}
