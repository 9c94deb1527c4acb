#pragma once

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// These vectors live in registers inside inline code and never cross a library boundary, so the note
// that 32-byte vectors are passed differently with and without AVX concerns no call we make.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace zur::simd {

// Fixed-width vectors of the compiler's vector extension: plain arithmetic works lane by lane with the
// same rounding as the scalar operators, so a loop moved onto lanes keeps every bit of its scalar form.
using Float4 = float __attribute__((vector_size(16)));
using Int4 = int __attribute__((vector_size(16)));
using Double4 = double __attribute__((vector_size(32)));
using Float2 = float __attribute__((vector_size(8)));
using Double2 = double __attribute__((vector_size(16)));

inline Float4 splat(float x) {
    return Float4{x, x, x, x};
}
inline Double4 splat(double x) {
    return Double4{x, x, x, x};
}
inline Double2 splat2(double x) {
    return Double2{x, x};
}

inline Float4 load(const float* p) {
    Float4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void store(float* p, Float4 v) {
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

inline Float4 max(Float4 a, Float4 b) {
    return a > b ? a : b;
}
inline Float4 min(Float4 a, Float4 b) {
    return a < b ? a : b;
}

inline Float4 abs(Float4 v) {
    return reinterpret_cast<Float4>(reinterpret_cast<Int4>(v) & 0x7fffffff);
}

inline Float4 sqrt(Float4 v) {
#if defined(__SSE2__)
    return reinterpret_cast<Float4>(_mm_sqrt_ps(reinterpret_cast<__m128>(v)));
#else
    return Float4{__builtin_sqrtf(v[0]), __builtin_sqrtf(v[1]), __builtin_sqrtf(v[2]), __builtin_sqrtf(v[3])};
#endif
}

}  // namespace zur::simd
