#pragma once

#include <cmath>

namespace zur {

// tanh through one expf: several times cheaper than the library's tanhf, and its absolute error (below
// 1e-7, largest near 0 where 1 − 2/(e^2x + 1) cancels) stays far under the noise floor of the shapers
// that use it. Saturates cleanly to ±1: the exponential runs to infinity or to 0.
inline float fastTanh(float x) { return 1.0f - 2.0f / (std::exp(2.0f * x) + 1.0f); }

}  // namespace zur
