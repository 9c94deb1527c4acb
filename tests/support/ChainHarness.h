#pragma once

#include <algorithm>
#include <vector>

#include "dsp/VostralDSP.h"

// Driving the whole chain from a test: a parameter record with everything switched out, and a render
// loop over host blocks.
namespace chain {

using Channels = std::vector<std::vector<float>>;

// Every module and the limiter switched off, every control neutral.
inline zur::VostralParams allOff() {
    zur::VostralParams p;
    for (float* sw : {&p.preampOn, &p.gateOn, &p.deEsserOn, &p.optoOn, &p.eqOn, &p.satOn, &p.densityOn,
                      &p.midSideOn, &p.reverbOn, &p.delayOn, &p.limiterOn, &p.bypass})
        *sw = 0.0f;
    return p;
}

// Runs the whole input (one or two channels; one feeds both outputs as a mono source) through the
// chain in host blocks of `block` frames and returns `outChannels` output channels.
inline Channels render(zur::VostralDSP& dsp, const Channels& in, const zur::VostralParams& p,
                       int outChannels = 2, int block = 512, bool realtime = false) {
    const int frames = static_cast<int>(in[0].size());
    const bool mono = in.size() < 2;
    Channels out(static_cast<size_t>(outChannels), std::vector<float>(static_cast<size_t>(frames)));
    for (int at = 0; at < frames; at += block) {
        const int n = std::min(block, frames - at);
        const float* ins[2] = {in[0].data() + at, mono ? nullptr : in[1].data() + at};
        float* outs[2] = {out[0].data() + at, outChannels > 1 ? out[1].data() + at : nullptr};
        dsp.process(ins, outs, outChannels, n, realtime, p);
    }
    return out;
}

}  // namespace chain
