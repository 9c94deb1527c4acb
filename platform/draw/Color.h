// An sRGB colour with straight (not premultiplied) alpha, components 0 to 1.
#pragma once

#include <cstdint>

namespace zur::draw {

struct Color {
    double r = 0;
    double g = 0;
    double b = 0;
    double a = 1;

    // From 0xRRGGBB and an opacity.
    static constexpr Color fromRGB(int32_t rgb, double alpha = 1.0) {
        return {((rgb >> 16) & 255) / 255.0, ((rgb >> 8) & 255) / 255.0, (rgb & 255) / 255.0, alpha};
    }
    // From 8-bit components and an opacity.
    static constexpr Color fromBytes(int r, int g, int b, double alpha = 1.0) {
        return {r / 255.0, g / 255.0, b / 255.0, alpha};
    }
    // The per-component mix (1 - f)*this + f*other, alpha included.
    constexpr Color blended(Color other, double f) const {
        return {r + (other.r - r) * f, g + (other.g - g) * f, b + (other.b - b) * f, a + (other.a - a) * f};
    }
    constexpr Color withAlpha(double alpha) const { return {r, g, b, alpha}; }
};

struct GradientStop {
    double location = 0;  // 0 to 1
    Color color;
};

}  // namespace zur::draw
