/*
 * Compares a rendered bitmap with a stored PNG and reports how many pixels differ, by how much and
 * where first. With VOSTRAL_UPDATE_GOLDENS set to 1 it writes the render as the new reference
 * instead of comparing. Cairo loads the reference with premultiplied alpha, so each of its pixels
 * is converted before it meets the render's.
 */
#include "support/GoldenImage.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace testing_support {

namespace {

std::string goldenPath(const std::string& name) {
    // `name` goes in without its extension; VOSTRAL_SOURCE_DIR has to be defined by the build.
    return std::string(VOSTRAL_SOURCE_DIR) + "/tests/data/golden/" + name + ".png";
}

bool updating() {
    const char* flag = std::getenv("VOSTRAL_UPDATE_GOLDENS");
    return flag != nullptr && std::string(flag) == "1";
}

// Straight-alpha 0xAARRGGBB, as Bitmap::pixel gives it.
uint32_t unpremultiplied(uint32_t p) {
    const uint32_t a = p >> 24;
    // A fully transparent pixel has no colour to recover, and dividing by its alpha would be a
    // division by zero.
    if (a == 0) return 0;
    auto channel = [&](int shift) {
        // Adding a / 2 rounds to nearest: alpha 128 with a stored 64 gives (16320 + 64) / 128 =
        // 128. The cap holds the result to eight bits if a channel exceeds its alpha.
        return std::min<uint32_t>(255, (((p >> shift) & 255) * 255 + a / 2) / a);
    };
    return a << 24 | channel(16) << 16 | channel(8) << 8 | channel(0);
}

// The largest gap in any one channel, alpha included, so small differences in several channels do
// not add up.
int channelDifference(uint32_t a, uint32_t b) {
    int worst = 0;
    for (int shift = 0; shift < 32; shift += 8)
        worst = std::max(worst, std::abs(int((a >> shift) & 255) - int((b >> shift) & 255)));
    return worst;
}

}  // namespace

void expectMatchesGolden(const zur::draw::Bitmap& render, const std::string& name, int tolerance) {
    const std::string path = goldenPath(name);
    // Nothing is compared in this mode, so a test passes here whenever the file can be written.
    if (updating()) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        ASSERT_TRUE(render.writePng(path)) << "could not write " << path;
        return;
    }
    // A missing reference fails the test rather than being created, so a new image is never
    // accepted unseen.
    if (!std::filesystem::exists(path))
        FAIL() << "No golden image " << path << ". Look at a render first, then make it with "
               << "VOSTRAL_UPDATE_GOLDENS=1 ctest -R <this test> (from the build folder) and commit it.";

    cairo_surface_t* golden = cairo_image_surface_create_from_png(path.c_str());
    ASSERT_EQ(cairo_surface_status(golden), CAIRO_STATUS_SUCCESS) << path << " is not a readable PNG";
    const int w = cairo_image_surface_get_width(golden), h = cairo_image_surface_get_height(golden);
    EXPECT_EQ(w, render.pixelWidth()) << name;
    EXPECT_EQ(h, render.pixelHeight()) << name;
    // A size mismatch has been reported above; comparing anyway could read outside the smaller
    // image.
    if (w == render.pixelWidth() && h == render.pixelHeight()) {
        const unsigned char* data = cairo_image_surface_get_data(golden);
        const int stride = cairo_image_surface_get_stride(golden);
        long differing = 0;
        int worst = 0, firstX = -1, firstY = -1;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // The stride is in bytes and rows may be padded, so the row offset is applied
                // before the cast to pixels.
                const uint32_t g = unpremultiplied(reinterpret_cast<const uint32_t*>(data + y * stride)[x]);
                const int d = channelDifference(g, render.pixel(x, y));
                worst = std::max(worst, d);
                // A difference equal to the tolerance passes. The old count is tested before it is
                // raised, so only the first differing pixel sets the position.
                if (d > tolerance && differing++ == 0) firstX = x, firstY = y;
            }
        EXPECT_EQ(differing, 0) << name << ": " << differing << " pixels differ by more than " << tolerance
                                << " (worst " << worst << ", first at " << firstX << "," << firstY
                                << "); if the change is intended, look at the render and regenerate with "
                                << "VOSTRAL_UPDATE_GOLDENS=1";
    }
    cairo_surface_destroy(golden);
}

}  // namespace testing_support
