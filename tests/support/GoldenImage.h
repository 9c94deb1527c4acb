#pragma once

#include <string>

#include "platform/draw/Canvas.h"

namespace testing_support {

// Compares a render with tests/data/golden/<name>.png, pixel by pixel: each channel (alpha included) may
// differ by `tolerance` out of 255, which covers antialiasing noise but not a moved or recoloured shape.
// With VOSTRAL_UPDATE_GOLDENS=1 in the environment the render is written there instead, and the
// comparison passes. A missing golden fails and says how to make it.
void expectMatchesGolden(const zur::draw::Bitmap& render, const std::string& name, int tolerance = 3);

}  // namespace testing_support
