/*
 * Pushes test signals through the DSP chain block by block and measures the results. A test would
 * take a parameter record from allOff, switch on what it needs, build input with stereoSine or
 * concat, and compare stretches of the output with maxStep and maxAbsDiff. The chain object is the
 * caller's, so its state carries over from one renderChain call to the next.
 */
#include "support/ChainRunner.h"

#include <algorithm>
#include <cmath>

#include "support/Signals.h"

namespace testing_support {

zur::VostralParams allOff() {
    zur::VostralParams p;
    // Fields outside this list keep the defaults that VostralParams gives them.
    for (float* sw : {&p.preampOn, &p.gateOn, &p.deEsserOn, &p.optoOn, &p.eqOn, &p.satOn, &p.densityOn,
                      &p.midSideOn, &p.reverbOn, &p.delayOn, &p.limiterOn, &p.bypass})
        *sw = 0.0f;
    return p;
}

Channels renderChain(zur::VostralDSP& dsp, const Channels& in, int outChannels, int block,
                     const zur::VostralParams& p, bool monoSource, bool realtime) {
    // The first channel sets the length; a second one that is read must be at least as long.
    const int frames = static_cast<int>(in[0].size());
    Channels out(static_cast<size_t>(outChannels), std::vector<float>(static_cast<size_t>(frames)));
    for (int at = 0; at < frames; at += block) {
        // The last block may be short: 1000 frames in blocks of 512 run as 512 and then 488.
        const int n = std::min(block, frames - at);
        const float* ins[2] = {in[0].data() + at, monoSource ? nullptr : in[1].data() + at};
        float* outs[2] = {out[0].data() + at, outChannels > 1 ? out[1].data() + at : nullptr};
        dsp.process(ins, outs, outChannels, n, realtime, p);
    }
    return out;
}

Channels concat(const Channels& a, const Channels& b) {
    Channels out = a;
    // Needs at least as many channels in `b` as in `a`; further ones are dropped.
    for (size_t c = 0; c < out.size(); ++c) out[c].insert(out[c].end(), b[c].begin(), b[c].end());
    return out;
}

Channels stereoSine(double hz, int frames, double amplitude, double sampleRate) {
    return {signals::sine(hz, sampleRate, frames, amplitude),
            signals::sine(hz, sampleRate, frames, amplitude, 0.7)};
}

double maxStep(const std::vector<float>& x, int from, int to) {
    double m = 0.0;
    // Starts one past `from` so that both samples of each step lie in the range; fewer than two
    // samples give 0.
    for (int i = from + 1; i < to; ++i) m = std::max(m, std::fabs(double(x[i]) - x[i - 1]));
    return m;
}

double maxAbsDiff(const std::vector<float>& a, const std::vector<float>& b, int from, int to) {
    double m = 0.0;
    for (int i = from; i < to; ++i) m = std::max(m, std::fabs(double(a[i]) - b[i]));
    return m;
}

}  // namespace testing_support
