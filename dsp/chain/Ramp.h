#pragma once

#include <cmath>
#include <cstddef>
#include <tuple>

namespace zur {

// One step of a glide by ratios rather than differences, for a frequency: the same share of the way
// in octaves whatever the range.
inline double smoothGeometric(double value, double target, double c) {
    return value * std::pow(target / value, c);
}

// One control step of a module's smoothed controls: each listed level moves the share c of its way to
// its target, each listed frequency the same share in octaves.
template <class Controls, std::size_t Levels, std::size_t Frequencies>
void glideControls(Controls& value, const Controls& target, double c,
                   float Controls::*const (&levels)[Levels],
                   double Controls::*const (&frequencies)[Frequencies]) {
    const float share = static_cast<float>(c);
    for (float Controls::*field : levels) value.*field += (target.*field - value.*field) * share;
    for (double Controls::*field : frequencies)
        value.*field = smoothGeometric(value.*field, target.*field, c);
}

// A value that glides towards a target once per sub-block and is interpolated linearly across it.
// Used for every power switch and smoothed control of the chain: each step is a one-pole move with
// the chain's block coefficient, snapping onto the target when within 1e-4 so a switch lands exactly
// on 0 or 1 (about 110 ms after a change at the 12 ms time constant).
struct Ramp {
    float value = 0.0f;  // after this sub-block's step
    float old = 0.0f;    // before this sub-block's step

    void prime(float target) { value = old = target; }

    void step(float target, float coef) {
        old = value;
        float v = value + (target - value) * coef;
        if (std::fabs(target - v) < 0.0001f) v = target;
        value = v;
    }

    // A fading level rather than a switch: glides the same way but only snaps when fading out, onto 0
    // once below `floor`, so a level approaching a fractional target never jumps.
    void glide(float target, float coef, float floor) {
        old = value;
        float v = value + (target - value) * coef;
        if (target == 0.0f && v < floor) v = 0.0f;
        value = v;
    }

    bool silent() const { return old == 0.0f && value == 0.0f; }
    bool full() const { return old >= 1.0f && value >= 1.0f; }

    // Value at frame i of an n-frame sub-block, moving linearly from old to value.
    float at(int i, int n) const {
        return old + static_cast<float>(i) * (value - old) / static_cast<float>(n);
    }

    // at(i, n) for i < n into m, a loop the compiler runs on vectors; the values are at()'s to the bit.
    void weights(float* m, int n) const { weightsAcross(m, 0, n, n); }

    // The weights of frames first .. first + n − 1 of a fade that spans `length` frames: the pieces of
    // a fade split anywhere join into the same values as the whole.
    void weightsAcross(float* m, int first, int n, int length) const {
        const float step = value - old, frames = static_cast<float>(length);
        for (int i = 0; i < n; ++i) m[i] = old + static_cast<float>(first + i) * step / frames;
    }

    // Blends each channel of `wet` towards itself from `dry` by this ramp: wet = dry + (wet - dry)·m.
    // A fully engaged ramp leaves wet untouched.
    template <typename Block>
    void blend(Block& wet, const Block& dry, int channels, int n) const {
        blendAcross(wet, dry, channels, 0, n, n);
    }

    // blend() for frames first .. first + n − 1 of a fade spanning `length` frames, held in wet[c][0..n).
    template <typename Block>
    void blendAcross(Block& wet, const Block& dry, int channels, int first, int n, int length) const {
        if (full()) return;
        constexpr int kMaxFrames = static_cast<int>(std::tuple_size_v<typename Block::value_type>);
        float m[kMaxFrames];
        weightsAcross(m, first, n, length);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < n; ++i) wet[c][i] = dry[c][i] + (wet[c][i] - dry[c][i]) * m[i];
    }
};

}  // namespace zur
