#pragma once

#include <bit>
#include <type_traits>

#include "dsp/core/Simd.h"
#include "dsp/resampling/HalfbandBranch.h"

// Like Simd.h's, these vectors never cross a library boundary.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

namespace zur {

// Eight lanes as two four-lane halves, lane for lane the same arithmetic as a Float8: on the baseline,
// which has no eight-lane register, the compiler keeps a Float8 in memory but these halves in two.
struct Float4x2 {
    simd::Float4 lo, hi;
};
inline Float4x2 operator+(Float4x2 a, Float4x2 b) {
    return {a.lo + b.lo, a.hi + b.hi};
}
inline Float4x2 operator-(Float4x2 a, Float4x2 b) {
    return {a.lo - b.lo, a.hi - b.hi};
}
inline Float4x2 operator*(Float4x2 a, Float4x2 b) {
    return {a.lo * b.lo, a.hi * b.hi};
}

// The eight lanes a kernel of the path holds, for the path's lane vector (Float8 or Float4).
template <class Lanes>
using OctetOf = std::conditional_t<simd::kLanes<Lanes> == 8, simd::Float8, Float4x2>;

namespace octet {

inline simd::Float8 join(simd::Float8, simd::Float4 lo, simd::Float4 hi) {
    return __builtin_shufflevector(lo, hi, 0, 1, 2, 3, 4, 5, 6, 7);
}
inline Float4x2 join(Float4x2, simd::Float4 lo, simd::Float4 hi) {
    return {lo, hi};
}
inline simd::Float4 low(simd::Float8 v) {
    return __builtin_shufflevector(v, v, 0, 1, 2, 3);
}
inline simd::Float4 low(Float4x2 v) {
    return v.lo;
}
inline simd::Float4 high(simd::Float8 v) {
    return __builtin_shufflevector(v, v, 4, 5, 6, 7);
}
inline simd::Float4 high(Float4x2 v) {
    return v.hi;
}

// {a0, a0, a1, a1, a2, a2, a3, a3}.
template <class V8>
inline V8 doubled(simd::Float4 a) {
    return join(V8{}, __builtin_shufflevector(a, a, 0, 0, 1, 1), __builtin_shufflevector(a, a, 2, 2, 3, 3));
}

// The even lanes of `a` with the odd lanes of `b`.
inline simd::Float8 evenOdd(simd::Float8 a, simd::Float8 b) {
    return __builtin_shufflevector(a, b, 0, 9, 2, 11, 4, 13, 6, 15);
}
inline Float4x2 evenOdd(Float4x2 a, Float4x2 b) {
    return {__builtin_shufflevector(a.lo, b.lo, 0, 5, 2, 7), __builtin_shufflevector(a.hi, b.hi, 0, 5, 2, 7)};
}

// The mean of each pair of neighbouring lanes.
template <class V8>
inline simd::Float4 pairMeans(V8 v) {
    const simd::Float4 lo = low(v), hi = high(v);
    return 0.5f * (__builtin_shufflevector(lo, hi, 0, 2, 4, 6) + __builtin_shufflevector(lo, hi, 1, 3, 5, 7));
}

}  // namespace octet

// Section i's coefficients on the lanes {A, B, A, B, A, B, A, B}.
template <class V8>
constexpr V8 halfbandOctetCoefficients(int i) {
    const float a = kHalfbandCoefficients[2 * i], b = kHalfbandCoefficients[2 * i + 1];
    if constexpr (std::is_same_v<V8, simd::Float8>)
        return simd::Float8{a, b, a, b, a, b, a, b};
    else
        return Float4x2{simd::Float4{a, b, a, b}, simd::Float4{a, b, a, b}};
}

// Both branches of the halfband pair for four channels at once (say a wet and a dry stereo pair), as
// the eight lanes {A 0, B 0, A 1, B 1, A 2, B 2, A 3, B 3}. Every lane runs its branch's allpass
// cascade with HalfbandBranch's arithmetic, so the results are bit for bit those of the per-channel
// classes. V8 is Float8 or Float4x2, the same state laid out alike: an owner stores one and runs the
// other as its path holds it, converting with asLanes.
template <class V8>
class HalfbandOctet {
  public:
    V8 tick(V8 x) {
#pragma GCC unroll 6
        for (int i = 0; i < kSections; ++i) {
            const V8 y = kCoefficients[i] * (x - z_[i + 1]) + z_[i];
            z_[i] = x;
            x = y;
        }
        z_[kSections] = x;
        return x;
    }

    void reset() {
        for (V8& v : z_) v = V8{};
    }

  private:
    static constexpr int kSections = 6;

    static constexpr V8 kCoefficients[kSections] = {
        halfbandOctetCoefficients<V8>(0), halfbandOctetCoefficients<V8>(1), halfbandOctetCoefficients<V8>(2),
        halfbandOctetCoefficients<V8>(3), halfbandOctetCoefficients<V8>(4), halfbandOctetCoefficients<V8>(5)};

    V8 z_[kSections + 1] = {};
};

// HalfbandInterpolator for four channels: each input frame {x0, x1, x2, x3} becomes {first 0, second
// 0, first 1, second 1, ...} at twice the rate.
template <class V8 = simd::Float8>
class QuadHalfbandInterpolator {
  public:
    V8 process(simd::Float4 x) { return lanes_.tick(octet::doubled<V8>(x)); }
    void reset() { lanes_.reset(); }

  private:
    HalfbandOctet<V8> lanes_;
};

// HalfbandDecimator for four channels: each channel's twice-rate pair, as the interpolator lays them
// out, becomes one sample.
template <class V8 = simd::Float8>
class QuadHalfbandDecimator {
  public:
    simd::Float4 process(V8 pairs) {
        // Branch A takes this frame's first samples, branch B the previous frame's second ones.
        const V8 y = lanes_.tick(octet::evenOdd(pairs, held_));
        held_ = pairs;
        return octet::pairMeans(y);
    }

    void reset() {
        lanes_.reset();
        held_ = V8{};
    }

  private:
    HalfbandOctet<V8> lanes_;
    V8 held_{};  // the previous frame's pairs; their second samples are still to come
};

// The same state held as `To`'s lanes (Float8 or Float4x2).
template <class To, class From>
inline To asLanes(const From& from) {
    if constexpr (std::is_same_v<To, From>)
        return from;
    else
        return std::bit_cast<To>(from);
}

}  // namespace zur

#pragma GCC diagnostic pop
