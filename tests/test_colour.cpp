#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "dsp/chain/VostralDSP.h"
#include "support/Signals.h"

namespace {

using Channels = std::vector<std::vector<float>>;

constexpr float kRate = 48000.0f;

// Every module and the limiter switched off, every control neutral.
zur::VostralParams allOff() {
    zur::VostralParams p;
    for (float* sw : {&p.preampOn, &p.gateOn, &p.deEsserOn, &p.optoOn, &p.eqOn, &p.satOn, &p.densityOn,
                      &p.midSideOn, &p.reverbOn, &p.delayOn, &p.limiterOn, &p.bypass})
        *sw = 0.0f;
    return p;
}

// The whole chain, in host blocks of `block` frames, offline.
Channels render(zur::VostralDSP& dsp, const Channels& in, const zur::VostralParams& p, int block = 512) {
    const int frames = static_cast<int>(in[0].size());
    Channels out(2, std::vector<float>(static_cast<size_t>(frames)));
    for (int at = 0; at < frames; at += block) {
        const int n = std::min(block, frames - at);
        const float* ins[2] = {in[0].data() + at, in[1].data() + at};
        float* outs[2] = {out[0].data() + at, out[1].data() + at};
        dsp.process(ins, outs, 2, n, false, p);
    }
    return out;
}

Channels concat(const Channels& a, const Channels& b) {
    Channels out = a;
    for (size_t c = 0; c < out.size(); ++c) out[c].insert(out[c].end(), b[c].begin(), b[c].end());
    return out;
}

Channels stereoSine(double hz, int frames, double amplitude) {
    return {signals::sine(hz, kRate, frames, amplitude), signals::sine(hz, kRate, frames, amplitude, 0.7)};
}

double maxStep(const std::vector<float>& x, int from, int to) {
    double m = 0.0;
    for (int i = from + 1; i < to; ++i) m = std::max(m, std::fabs(double(x[i]) - x[i - 1]));
    return m;
}

double maxAbsDiff(const std::vector<float>& a, const std::vector<float>& b, int from, int to) {
    double m = 0.0;
    for (int i = from; i < to; ++i) m = std::max(m, std::fabs(double(a[i]) - b[i]));
    return m;
}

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
        const Channels out = render(dsp, in, p, 100);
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
    const Channels in = stereoSine(1000.0, 2 * half, 0.5);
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
    const Channels reference = render(dry, in, off);
    const Channels before = render(switched, first, off);
    const Channels out = concat(before, render(switched, second, on));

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
