#pragma once

#include <vector>

#include "dsp/chain/VostralDSP.h"
#include "dsp/chain/VostralParams.h"

// Drives the whole strip the way a host does: a parameter record and host blocks of a chosen size.
namespace testing_support {

using Channels = std::vector<std::vector<float>>;

// Every module and the limiter switched off, every control neutral.
zur::VostralParams allOff();

// Runs the whole input through the chain in host blocks of `block` frames and returns `outChannels`
// channels. With `monoSource` the chain is handed a null second input (in[1] is then not read).
Channels renderChain(zur::VostralDSP& dsp, const Channels& in, int outChannels, int block,
                     const zur::VostralParams& p, bool monoSource = false, bool realtime = false);

// `b` appended to `a`, channel by channel.
Channels concat(const Channels& a, const Channels& b);
// A stereo sine, the right channel 0.7 rad ahead of the left.
Channels stereoSine(double hz, int frames, double amplitude, double sampleRate);
// The largest sample-to-sample step of `x` within [from, to).
double maxStep(const std::vector<float>& x, int from, int to);
// The largest difference between `a` and `b` within [from, to).
double maxAbsDiff(const std::vector<float>& a, const std::vector<float>& b, int from, int to);

}  // namespace testing_support
