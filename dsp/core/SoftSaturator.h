#pragma once

#include <algorithm>
#include <cmath>

#include "dsp/core/Simd.h"
#include "dsp/core/VectorMath.h"

namespace zur {

// Rational soft saturator x·(27 + x²)/(27 + 9·x²): unity slope and barely any colour for small signals,
// bending smoothly into ±1 at |x| = 3, where its slope is zero, so clamping the input there joins it
// to a flat ceiling without a corner.
inline float softSaturate(float x) {
    const float c = std::clamp(x, -3.0f, 3.0f);
    const float c2 = c * c;
    return c * (27.0f + c2) / (27.0f + 9.0f * c2);
}

// softSaturate on four lanes, with the same operations lane by lane.
inline simd::Float4 softSaturate(simd::Float4 x) {
    const simd::Float4 low = simd::splat(-3.0f), high = simd::splat(3.0f);
    const simd::Float4 c = x < low ? low : (high < x ? high : x);  // std::clamp's order of tests
    const simd::Float4 c2 = c * c;
    return c * (27.0f + c2) / (27.0f + 9.0f * c2);
}

// softSaturate stretched to bend into ±2 rather than ±1, for the monitor returns' feedback loops.
inline simd::Float4 softSaturateToTwo(simd::Float4 x) {
    return 2.0f * softSaturate(0.5f * x);
}

// Soft clip with a linear region, on lanes: samples up to `knee` in magnitude pass untouched, anything
// above is bent by tanh towards knee + width. Value and slope are continuous at the knee (tanh starts
// with slope 1), so the clip adds nothing to a signal that stays below it and never exceeds knee +
// width. The vector tanh's error (about 1e-7) is scaled down further by the width.
template <class V>
inline V softClip(V v, float knee, float width) {
    using I = simd::IntLanes<V>;
    const V a = simd::abs(v);
    const V bent = knee + width * simd::tanh((a - knee) / width);
    const I sign = reinterpret_cast<I>(v) & static_cast<int>(0x80000000u);
    const V clipped = reinterpret_cast<V>(reinterpret_cast<I>(bent) | sign);
    return a <= knee ? v : clipped;
}

}  // namespace zur
