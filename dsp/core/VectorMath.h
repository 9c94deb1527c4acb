#pragma once

#include "dsp/core/Simd.h"

namespace zur::simd {

// Exponential and logarithm on four lanes, after the single-precision Cephes polynomials: within about
// two units in the last place over the range audio code meets, no branches, no library calls, so a
// block of envelope or shaper work runs four samples at a time.

// e^x. Inputs are clamped to ±88.38: above, the result stays at about 2.4e38, below it is 0.
inline Float4 exp(Float4 x) {
    constexpr float kLimit = 88.3762626647949f;
    constexpr float kLog2e = 1.44269504088896341f;
    constexpr float kLn2High = 0.693359375f, kLn2Low = -2.12194440e-4f;
    x = min(max(x, splat(-kLimit)), splat(kLimit));

    Float4 n = x * kLog2e + 0.5f;
    const Float4 truncated = __builtin_convertvector(__builtin_convertvector(n, Int4), Float4);
    n = truncated > n ? truncated - 1.0f : truncated;  // floor

    const Float4 r = x - n * kLn2High - n * kLn2Low;
    Float4 p = splat(1.9875691500e-4f);
    p = p * r + 1.3981999507e-3f;
    p = p * r + 8.3334519073e-3f;
    p = p * r + 4.1665795894e-2f;
    p = p * r + 1.6666665459e-1f;
    p = p * r + 5.0000001201e-1f;
    const Float4 mantissa = p * (r * r) + r + 1.0f;

    const Int4 exponent = (__builtin_convertvector(n, Int4) + 127) << 23;
    return mantissa * reinterpret_cast<Float4>(exponent);
}

// Natural logarithm. Zero and anything below the smallest normal float read as that normal (−87.3), so
// a silent envelope stays finite; negative inputs are not expected.
inline Float4 log(Float4 x) {
    constexpr float kSmallestNormal = 1.17549435e-38f;
    constexpr float kSqrtHalf = 0.707106781186547524f;
    x = max(x, splat(kSmallestNormal));

    const Int4 bits = reinterpret_cast<Int4>(x);
    Float4 e = __builtin_convertvector((bits >> 23) - 126, Float4);
    Float4 m = reinterpret_cast<Float4>((bits & 0x007fffff) | 0x3f000000);  // [0.5, 1)
    const Int4 small = m < kSqrtHalf;
    e -= reinterpret_cast<Float4>(small & reinterpret_cast<Int4>(splat(1.0f)));
    m = m - 1.0f + reinterpret_cast<Float4>(small & reinterpret_cast<Int4>(m));  // [√½ − 1, √2 − 1)

    const Float4 z = m * m;
    Float4 p = splat(7.0376836292e-2f);
    p = p * m - 1.1514610310e-1f;
    p = p * m + 1.1676998740e-1f;
    p = p * m - 1.2420140846e-1f;
    p = p * m + 1.4249322787e-1f;
    p = p * m - 1.6668057665e-1f;
    p = p * m + 2.0000714765e-1f;
    p = p * m - 2.4999993993e-1f;
    p = p * m + 3.3333331174e-1f;
    Float4 y = p * m * z;
    y += e * -2.12194440e-4f;
    y -= z * 0.5f;
    return m + y + e * 0.693359375f;
}

// x^y for x ≥ 0 (0 gives about 1e-38^y).
inline Float4 pow(Float4 x, float y) {
    return exp(log(x) * y);
}

// tanh through one exponential: its absolute error stays near 1e-7, largest around 0 where
// 1 − 2/(e^2x + 1) cancels, and it saturates cleanly to ±1 as the exponential runs to infinity or 0.
inline Float4 tanh(Float4 x) {
    return 1.0f - 2.0f / (exp(2.0f * x) + 1.0f);
}

}  // namespace zur::simd
