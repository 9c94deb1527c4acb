#pragma once

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// These vectors live in registers inside inline code and never cross a library boundary, so the note
// that 32-byte vectors are passed differently with and without AVX concerns no call made here. The note
// stays on for the includer's own code.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

namespace zur::simd {

// Fixed-width vectors of the compiler's vector extension: plain arithmetic works lane by lane with the
// same rounding as the scalar operators, so a loop moved onto lanes keeps every bit of its scalar form.
// Eight-lane vectors fill one register on x86-64-v3 and split into two on the baseline, lane for lane
// the same arithmetic, so a kernel written on them is built for both.
using Float4 = float __attribute__((vector_size(16)));
using Float8 = float __attribute__((vector_size(32)));
using Double4 = double __attribute__((vector_size(32)));
using Float2 = float __attribute__((vector_size(8)));
using Double2 = double __attribute__((vector_size(16)));

// The integer vector with the lanes of V, for bit manipulation.
template <class V>
using IntLanes = decltype(V{} < V{});

// The number of lanes of V.
template <class V>
constexpr int kLanes = static_cast<int>(sizeof(V) / sizeof(V{}[0]));

inline Float4 splat(float x) {
    return Float4{x, x, x, x};
}
template <class V>
inline V splatAs(float x) {
    return V{} + x;
}
inline Double4 splat(double x) {
    return Double4{x, x, x, x};
}
inline Double2 splat2(double x) {
    return Double2{x, x};
}

template <class V = Float4>
inline V load(const float* p) {
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
template <class V>
inline void store(float* p, V v) {
    std::memcpy(p, &v, sizeof v);
}

inline Float4 toFloat(Double4 v) {
    return __builtin_convertvector(v, Float4);
}
inline Double4 toDouble(Float4 v) {
    return __builtin_convertvector(v, Double4);
}
inline Float2 toFloat(Double2 v) {
    return __builtin_convertvector(v, Float2);
}
inline Double2 toDouble(Float2 v) {
    return __builtin_convertvector(v, Double2);
}

template <class V>
inline V max(V a, V b) {
    return a > b ? a : b;
}
template <class V>
inline V min(V a, V b) {
    return a < b ? a : b;
}

template <class V>
inline V abs(V v) {
    return reinterpret_cast<V>(reinterpret_cast<IntLanes<V>>(v) & 0x7fffffff);
}

// Correctly rounded, lane by lane, whatever the width.
inline Float4 sqrt(Float4 v) {
#if defined(__SSE2__)
    return reinterpret_cast<Float4>(_mm_sqrt_ps(reinterpret_cast<__m128>(v)));
#else
    return Float4{__builtin_sqrtf(v[0]), __builtin_sqrtf(v[1]), __builtin_sqrtf(v[2]), __builtin_sqrtf(v[3])};
#endif
}
inline Float8 sqrt(Float8 v) {
    Float8 r;
    for (int i = 0; i < 8; ++i) r[i] = __builtin_sqrtf(v[i]);
    return r;
}

// Replaces the `count` floats at `x` by `f` of them, a vector of V at a time; `x` holds count rounded up
// to V's width. For work that remembers nothing between samples, so every lane computes the same.
template <class V, class F>
inline void mapLanes(float* x, int count, F&& f) {
    for (int i = 0; i < count; i += kLanes<V>) store(x + i, f(load<V>(x + i)));
}

}  // namespace zur::simd

#pragma GCC diagnostic pop
