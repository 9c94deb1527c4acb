// LOW CUT moving to and from 0 under a running tone, through the whole strip at several host block
// sizes: the cut hands over to the uncut signal with a fade rather than a switch, and a falling corner
// never lets the tone swell past what the filter itself passes (at most unity for this high-pass).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "dsp/chain/VostralDSP.h"
#include "support/ChainRunner.h"
#include "support/Signals.h"

namespace {

constexpr float kRate = 48000.0f;
constexpr int kFrames = 48000;
constexpr int kMoveAt = 12000;  // LOW CUT changes here
constexpr double kAmplitude = 0.25;

zur::VostralParams lowCutAt(float lowCut) {
    zur::VostralParams p = testing_support::allOff();
    p.preampOn = 1.0f;
    p.drive = 0.0f;
    p.level = 0.0f;
    p.phase = 0.0f;
    p.lowCut = lowCut;
    return p;
}

// The tone through the strip in host blocks of `block` frames, LOW CUT `from` up to kMoveAt, `to` after.
std::vector<float> render(const std::vector<float>& in, int block, float from, float to) {
    zur::VostralDSP dsp;
    dsp.prepare(kRate);
    std::vector<float> out(in.size());
    for (int at = 0; at < kFrames; at += block) {
        const int n = std::min(block, kFrames - at);
        const float* ins[1] = {in.data() + at};
        float* outs[1] = {out.data() + at};
        dsp.process(ins, outs, 1, n, false, lowCutAt(at >= kMoveAt ? to : from));
    }
    return out;
}

}  // namespace

TEST(LowCut, ReachingAndLeavingZeroStaysWithinTheTonesOwnSteps) {
    struct Move {
        float from, to;
    };
    for (double hz : {220.0, 60.0}) {
        const std::vector<float> tone = signals::sine(hz, kRate, kFrames, kAmplitude);
        const double own = testing_support::maxStep(tone, 1, kFrames);
        for (Move m : {Move{4.0f, 0.0f}, Move{0.0f, 4.0f}}) {
            for (int block : {1, 33, 512}) {
                const std::vector<float> out = render(tone, block, m.from, m.to);
                // From when the first settled state has filled the latency to the end.
                const int from = kMoveAt / 2;
                const double step = testing_support::maxStep(out, from, kFrames);
                double peak = 0.0;
                for (int i = from; i < kFrames; ++i)
                    peak = std::max(peak, std::fabs(static_cast<double>(out[i])));
                std::printf(
                    "%.0f Hz, LOW CUT %.0f -> %.0f, %d-frame blocks: largest step %.2fx the tone's own, "
                    "peak %.3f (tone %.2f)\n",
                    hz, m.from, m.to, block, step / own, peak, kAmplitude);
                EXPECT_LE(step, 1.5 * own) << hz << " Hz, " << block << "-frame blocks";
                EXPECT_LE(peak, 1.05 * kAmplitude) << hz << " Hz, " << block << "-frame blocks";
            }
        }
    }
}
