#pragma once

#include "dsp/core/Simd.h"

namespace zur::simd {

// Exponential and logarithm on any number of float lanes, after the single-precision Cephes polynomials:
// within about two units in the last place over the range audio code meets, no branches, no library calls, so
// a block of envelope or shaper work runs four samples at a time.

// log2(e), and ln(2) split in a part exact in a float and the rest, so n·ln(2) is taken off x exactly.
inline constexpr float kLog2e = 1.44269504088896341f;
inline constexpr float kLn2High = 0.693359375f, kLn2Low = -2.12194440e-4f;

// e^r for the remainder r = x − n·ln(2), |r| ≤ ln(2)/2, that both exponentials below leave.
template <class V>
inline V expRemainder(V r) {
    V p = splatAs<V>(1.9875691500e-4f);
    p = p * r + 1.3981999507e-3f;
    p = p * r + 8.3334519073e-3f;
    p = p * r + 4.1665795894e-2f;
    p = p * r + 1.6666665459e-1f;
    p = p * r + 5.0000001201e-1f;
    return p * (r * r) + r + 1.0f;
}

// e^x. Inputs are clamped to ±88.38: above, the result stays at about 2.4e38, below it is 0.
template <class V>
inline V exp(V x) {
    using I = IntLanes<V>;
    constexpr float kLimit = 88.3762626647949f;
    x = min(max(x, splatAs<V>(-kLimit)), splatAs<V>(kLimit));

    V n = x * kLog2e + 0.5f;
    const V truncated = __builtin_convertvector(__builtin_convertvector(n, I), V);
    n = truncated > n ? truncated - 1.0f : truncated;  // floor

    const V mantissa = expRemainder(x - n * kLn2High - n * kLn2Low);

    const I exponent = (__builtin_convertvector(n, I) + 127) << 23;
    return mantissa * reinterpret_cast<V>(exponent);
}

// e^x as exp above, with the power of two rounded to nearest by the float adder: adding 1.5·2^23
// leaves the integer in the low mantissa bits, which serve as the exponent as they are. Five fewer
// operations than exp's floor; the two can differ in the last place where x·log2(e) lies within a
// rounding of a half, so a kernel that must match exp bit for bit keeps exp. Without the clamp, for
// arguments known to lie within ±87 only: beyond, the exponent would wrap.
template <class V>
inline V expRoundedUnclamped(V x) {
    using I = IntLanes<V>;
    constexpr float kRounder = 12582912.0f;  // 1.5·2^23: its unit in the last place is 1
    constexpr int kRounderBits = 0x4b400000;

    const V shifted = x * kLog2e + kRounder;
    const V n = shifted - kRounder;

    const V mantissa = expRemainder(x - n * kLn2High - n * kLn2Low);

    const I exponent = (reinterpret_cast<I>(shifted) - (kRounderBits - 127)) << 23;
    return mantissa * reinterpret_cast<V>(exponent);
}

// The same for any argument: clamped to ±88.37, short of a product that would round to ±127.5 and on
// past ±127, so that above the result stays at about 2.4e38 and below it is 0.
template <class V>
inline V expRounded(V x) {
    constexpr float kLimit = 88.37f;
    return expRoundedUnclamped(min(max(x, splatAs<V>(-kLimit)), splatAs<V>(kLimit)));
}

// Natural logarithm. Zero and anything below the smallest normal float read as that normal (−87.3), so
// a silent envelope stays finite; negative inputs are not expected.
template <class V>
inline V log(V x) {
    using I = IntLanes<V>;
    constexpr float kSmallestNormal = 1.17549435e-38f;
    constexpr float kSqrtHalf = 0.707106781186547524f;
    x = max(x, splatAs<V>(kSmallestNormal));

    const I bits = reinterpret_cast<I>(x);
    V e = __builtin_convertvector((bits >> 23) - 126, V);
    V m = reinterpret_cast<V>((bits & 0x007fffff) | 0x3f000000);  // [0.5, 1)
    const I small = m < kSqrtHalf;
    e -= reinterpret_cast<V>(small & reinterpret_cast<I>(splatAs<V>(1.0f)));
    m = m - 1.0f + reinterpret_cast<V>(small & reinterpret_cast<I>(m));  // [√½ − 1, √2 − 1)

    const V z = m * m;
    V p = splatAs<V>(7.0376836292e-2f);
    p = p * m - 1.1514610310e-1f;
    p = p * m + 1.1676998740e-1f;
    p = p * m - 1.2420140846e-1f;
    p = p * m + 1.4249322787e-1f;
    p = p * m - 1.6668057665e-1f;
    p = p * m + 2.0000714765e-1f;
    p = p * m - 2.4999993993e-1f;
    p = p * m + 3.3333331174e-1f;
    V y = p * m * z;
    y += e * -2.12194440e-4f;
    y -= z * 0.5f;
    return m + y + e * 0.693359375f;
}

// x^y for x ≥ 0 (0 gives about 1e-38^y).
template <class V>
inline V pow(V x, float y) {
    return exp(log(x) * y);
}

// tanh through one exponential: its absolute error stays near 1e-7, largest around 0 where
// 1 − 2/(e^2x + 1) cancels, and it saturates cleanly to ±1 as the exponential runs to infinity or 0.
template <class V>
inline V tanh(V x) {
    return 1.0f - 2.0f / (exp(2.0f * x) + 1.0f);
}

}  // namespace zur::simd
