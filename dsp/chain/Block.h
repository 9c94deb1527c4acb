#pragma once

#include <array>
#include <cmath>

#include "dsp/core/DelayLine.h"
#include "dsp/core/DspMath.h"
#include "dsp/core/StepCoefficients.h"

namespace zur {

// The chain works in sub-blocks of at most this many frames, on at most two channels.
constexpr int kSubBlock = 32;
constexpr int kMaxChannels = 2;

// One sub-block of audio, channel-major: block[c][i].
using Block = std::array<std::array<float, kSubBlock>, kMaxChannels>;

// The per-sub-block step of a 12 ms one-pole smoother: 1 - exp(-32 / (0.012 fs)).
inline float blockCoefficient(float sampleRate) {
    return static_cast<float>(onePoleCoefficient(0.012 * static_cast<double>(sampleRate) / kSubBlock));
}

// The same 12 ms smoother's step for a sub-block of any length n: 1 - exp(-n / (0.012 fs)). A full
// sub-block's step is blockCoefficient's.
inline StepCoefficients blockCoefficients(float sampleRate) {
    return StepCoefficients::timeConstant(0.012 * static_cast<double>(sampleRate) / kSubBlock);
}

inline void copyBlock(Block& to, const Block& from, int channels, int n) {
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < n; ++i) to[c][i] = from[c][i];
}

// Pushes each channel of `in` through its ring and writes what comes out to `out` (in place allowed).
// A ring sized with a sub-block of room moves the whole block in two copies each way.
inline void delayBlock(DelayLine* rings, const Block& in, Block& out, int channels, int n) {
    for (int c = 0; c < channels; ++c) {
        if (rings[c].holdsBlock(n)) {
            rings[c].runBlock(in[c].data(), out[c].data(), n);
            continue;
        }
        for (int i = 0; i < n; ++i) out[c][i] = rings[c].tick(in[c][i]);
    }
}

// Fixes a ring's length and gives it room to run whole sub-blocks. Main thread.
inline void sizeRing(DelayLine& ring, int length) {
    ring.setLength(length);
    ring.allocate(ring.length() + kSubBlock);
}

inline float clampf(float v, float lo, float hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

}  // namespace zur
