/*
 * Blurs an 8-bit alpha surface in place by repeated box averaging. boxRadii turns sigma into one
 * radius per round, and blurAlpha then runs boxLine over each row and each column in every round.
 * A box on rows followed by one on columns equals a square box, and the running sum keeps the cost
 * per pixel the same for large radii.
 */
#include "platform/draw/AlphaBlur.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace zur::draw {

namespace {

constexpr int kPasses = 3;

// Box widths whose three-fold convolution has the variance of the Gaussian (the usual split into a
// smaller and a larger odd width).
std::vector<int> boxRadii(double sigma) {
    const double ideal = std::sqrt(12.0 * sigma * sigma / kPasses + 1);
    int lower = int(std::floor(ideal));
    if (lower % 2 == 0) --lower;
    const int upper = lower + 2;
    // For sigma 2, ideal is 4.12, so lower is 3 and upper 5; m is 1.5, rounded to 2, which gives
    // radii 1, 1 and 2.
    const double m = (12 * sigma * sigma - kPasses * lower * lower - 4.0 * kPasses * lower - 3.0 * kPasses) /
                     (-4.0 * lower - 4);
    const int smallPasses = int(std::lround(m));
    std::vector<int> radii;
    for (int i = 0; i < kPasses; ++i) radii.push_back(((i < smallPasses ? lower : upper) - 1) / 2);
    return radii;
}

// One running-sum box pass over `count` samples `stride` apart; outside the line counts as 0.
void boxLine(uint8_t* data, int count, int stride, int radius, std::vector<int>& scratch) {
    if (radius <= 0) return;
    // Results overwrite the line as it is read, while the sum must still subtract original
    // samples, hence the copy.
    scratch.assign(size_t(count), 0);
    for (int i = 0; i < count; ++i) scratch[size_t(i)] = data[i * stride];
    const int width = 2 * radius + 1;
    int sum = 0;
    for (int i = -radius; i <= radius; ++i)
        if (i >= 0 && i < count) sum += scratch[size_t(i)];
    for (int i = 0; i < count; ++i) {
        // Adding half the width rounds to nearest. The sum never exceeds 255 times width, so the
        // result fits a byte.
        data[i * stride] = uint8_t((sum + width / 2) / width);
        const int leaving = i - radius;
        const int entering = i + radius + 1;
        if (leaving >= 0) sum -= scratch[size_t(leaving)];
        if (entering < count) sum += scratch[size_t(entering)];
    }
}

}  // namespace

void blurAlpha(cairo_surface_t* a8, double sigma) {
    if (sigma < 0.3) return;
    cairo_surface_flush(a8);
    uint8_t* data = cairo_image_surface_get_data(a8);
    const int w = cairo_image_surface_get_width(a8);
    const int h = cairo_image_surface_get_height(a8);
    const int stride = cairo_image_surface_get_stride(a8);
    std::vector<int> scratch;
    for (int radius : boxRadii(sigma)) {
        for (int y = 0; y < h; ++y) boxLine(data + y * stride, w, 1, radius, scratch);
        for (int x = 0; x < w; ++x) boxLine(data + x, h, stride, radius, scratch);
    }
    cairo_surface_mark_dirty(a8);
}

}  // namespace zur::draw
