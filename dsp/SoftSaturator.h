#pragma once

#include <algorithm>

namespace zur {

// Rational soft saturator x·(27 + x²)/(27 + 9·x²): unity slope and barely any colour for small signals,
// bending smoothly into ±1 at |x| = 3, where its slope is zero, so clamping the input there joins it
// to a flat ceiling without a corner.
inline float softSaturate(float x) {
    const float c = std::clamp(x, -3.0f, 3.0f);
    const float c2 = c * c;
    return c * (27.0f + c2) / (27.0f + 9.0f * c2);
}

}  // namespace zur
