// The drawing layer's conventions, checked by probing pixels of small bitmaps: gradient angles in the
// y-down space, radial relative centres, drop shadows that fall right and down and end at restore, rings
// from a reversed inner path, text measured with tracking, and PNGs that appear only when complete.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>

#include "platform/draw/Canvas.h"
#include "platform/draw/RecordingCanvas.h"
#include "platform/draw/Text.h"
#include "support/TemporaryFolder.h"

namespace {

using namespace zur::draw;

// Components are red, green, blue and alpha from 0 to 1, all opaque here, so a fully covered pixel
// can be compared exactly: kRed reads back as 0xFFFF0000.
constexpr Color kRed{1, 0, 0, 1};
constexpr Color kBlue{0, 0, 1, 1};
constexpr Color kWhite{1, 1, 1, 1};
constexpr Color kBlack{0, 0, 0, 1};

// Pixels are packed as 0xAARRGGBB, one byte per channel. These helpers return int so that the
// tests can compare and subtract without unsigned wrap-around.
int red(uint32_t p) {
    return (p >> 16) & 255;
}
int green(uint32_t p) {
    return (p >> 8) & 255;
}
int blue(uint32_t p) {
    return p & 255;
}
// No mask is needed: the shift is unsigned, so the top byte arrives alone, as 0 to 255.
int alpha(uint32_t p) {
    return p >> 24;
}

// Uses EXPECT because an ASSERT macro can't return from a function that has a result. A failed
// creation is therefore recorded here, and the null pointer still reaches the caller.
std::shared_ptr<Bitmap> blank(int w, int h) {
    auto b = Bitmap::create(w, h);
    EXPECT_NE(b, nullptr);
    return b;
}

// Both points are pixel positions in the 40 x 40 bitmap, one pixel in from the edge where the
// gradient starts or ends.
struct AngleCase {
    double angle;
    Point firstColourAt;  // where red (the first stop) dominates
    Point lastColourAt;   // where blue (the last stop) dominates
};

// The probes sit slightly inside the ends, so they don't see pure stops. At 90 degrees row 1 has
// its centre at 1.5 / 40, or 3.75 % of the way, giving red near 245 and blue near 10. The limits
// 230 and 25 leave room for that.
TEST(DrawingGradients, LinearAngleRunsFromFirstToLastStopInTheYDownSpace) {
    const AngleCase cases[] = {
        {90, {20, 1}, {20, 38}},   // top to bottom
        {-90, {20, 38}, {20, 1}},  // bottom to top
        {0, {1, 20}, {38, 20}},    // left to right
        {45, {1, 1}, {38, 38}},    // top-left to bottom-right
    };
    for (const AngleCase& c : cases) {
        auto b = blank(40, 40);
        b->canvas()->fillLinearGradient(Path::rect({0, 0, 40, 40}), {{0, kRed}, {1, kBlue}}, c.angle);
        const uint32_t first = b->pixel(int(c.firstColourAt.x), int(c.firstColourAt.y));
        const uint32_t last = b->pixel(int(c.lastColourAt.x), int(c.lastColourAt.y));
        EXPECT_GT(red(first), 230) << "angle " << c.angle;
        EXPECT_LT(blue(first), 25) << "angle " << c.angle;
        EXPECT_GT(blue(last), 230) << "angle " << c.angle;
        EXPECT_LT(red(last), 25) << "angle " << c.angle;
    }
}

// Row 60 is the rectangle's first row, 2.5 % into a gradient that spans the shape. Stretched over
// the canvas instead, the same row would already be 60 % blue and fail the red check.
TEST(DrawingGradients, LinearGradientSpansTheShapeNotTheCanvas) {
    auto b = blank(100, 100);
    b->canvas()->fillLinearGradient(Path::rect({10, 60, 80, 20}), {{0, kRed}, {1, kBlue}}, 90);
    EXPECT_GT(red(b->pixel(50, 60)), 230);
    EXPECT_GT(blue(b->pixel(50, 79)), 230);
    EXPECT_EQ(alpha(b->pixel(50, 50)), 0);
}

// The relative centre counts in half-widths and half-heights from the middle of the shape's
// bounds, with positive v pointing down. The test finds the white first stop by searching for the
// brightest pixel instead of assuming where it lies.
TEST(DrawingGradients, RadialRelativeCentreIsBrightestLeftOfAndBelowTheMiddle) {
    auto b = blank(101, 101);
    b->canvas()->fillRadialGradient(Path::disk({50.5, 50.5}, 50), {{0, kWhite}, {1, kBlack}}, {-0.25, 0.4});
    // Starting at -1 lets even a black pixel become the first candidate. The strict comparison in
    // the loop keeps the earliest of equally bright pixels.
    int bestX = 0, bestY = 0, best = -1;
    for (int y = 0; y < 101; ++y)
        for (int x = 0; x < 101; ++x)
            if (green(b->pixel(x, y)) > best) best = green(b->pixel(x, y)), bestX = x, bestY = y;
    // (midX + u*w/2, midY + v*h/2) = (38, 70.5)
    EXPECT_NEAR(bestX, 50.5 - 0.25 * 50, 1.5);
    EXPECT_NEAR(bestY, 50.5 + 0.4 * 50, 1.5);
    // The last colour lies on the disk's edge.
    EXPECT_LT(green(b->pixel(99, 50)), 20);
}

// The first square covers 20..30 both ways, so its shadow covers 26..36 x 24..34, and pixel (33,
// 31) lies in the shadow alone. With a blur of 0 the edges are hard and exact colours can be
// expected.
TEST(DrawingShadows, FallRightAndDownByTheOffsetAndEndAtRestore) {
    auto b = blank(60, 60);
    auto c = b->canvas();
    c->save();
    c->setShadow({6, 4}, 0, kBlack);
    c->fill(Path::rect({20, 20, 10, 10}), kWhite);
    c->restore();
    c->fill(Path::rect({45, 45, 5, 5}), kWhite);
    EXPECT_EQ(b->pixel(25, 25), 0xFFFFFFFFu);  // the shape itself
    EXPECT_EQ(b->pixel(33, 31), 0xFF000000u);  // its shadow, 6 right and 4 down
    EXPECT_EQ(alpha(b->pixel(17, 17)), 0);     // nothing up and to the left
    // Had the shadow stayed on, the second square at 45..50 would cast one over 51..56 x 49..54,
    // which includes this pixel.
    EXPECT_EQ(alpha(b->pixel(52, 51)), 0) << "the shadow outlived its restore";
}

TEST(DrawingShadows, ScaleWithTheTransformation) {
    auto b = blank(120, 120);
    auto c = b->canvas();
    c->scale(2, 2);
    c->setShadow({6, 4}, 0, kBlack);
    c->fill(Path::rect({20, 20, 10, 10}), kWhite);
    // The square covers device 40..60; its shadow 12 right and 8 down.
    EXPECT_EQ(b->pixel(70, 65), 0xFF000000u);
    // This pixel is above the scaled shadow, which starts at y = 48. If only the horizontal offset
    // were doubled, the shadow would start at 44 and cover it.
    EXPECT_EQ(alpha(b->pixel(70, 45)), 0);
}

// The offset of 30 moves the shadow well below the square, so the probes read the blurred edge
// without the shape covering it.
TEST(DrawingShadows, BlurSpreadsThePenumbraByAboutTheRadius) {
    auto b = blank(80, 90);
    auto c = b->canvas();
    c->setShadow({0, 30}, 8, kBlack);
    c->fill(Path::rect({30, 10, 20, 20}), kWhite);
    // The shadow covers 30..50 x 40..60, its edges at half strength, fading out about a blur radius
    // beyond.
    EXPECT_NEAR(alpha(b->pixel(40, 40)), 128, 20);
    // The middle is 10 pixels from the nearest edge, more than the radius of 8, so the blur hardly
    // weakens it. The next probe is 10 pixels outside and must be almost clear for the same
    // reason.
    EXPECT_GT(alpha(b->pixel(40, 50)), 240);
    EXPECT_LT(alpha(b->pixel(40, 60 + 10)), 10);
    EXPECT_EQ(b->pixel(40, 20), 0xFFFFFFFFu);
}

// Under a non-zero winding fill the outer path counts +1 and the reversed inner one -1, so they
// cancel inside the hole. Appending the inner path in its own direction would give 2 there and
// fill it.
TEST(DrawingPaths, ReversedInnerPathLeavesOnlyTheRingFilled) {
    auto b = blank(60, 60);
    Path ring = Path::roundedRect({5, 5, 50, 50}, 8);
    ring.appendReversed(Path::roundedRect({15, 15, 30, 30}, 4));
    b->canvas()->fill(ring, kRed);
    EXPECT_EQ(b->pixel(10, 30), 0xFFFF0000u);
    EXPECT_EQ(alpha(b->pixel(30, 30)), 0);
}

TEST(DrawingPaths, BoundsFollowCurvesNotTheirControlPoints) {
    const Rect disk = Path::disk({10, 20}, 5).bounds();
    EXPECT_NEAR(disk.x, 5, 1e-9);
    EXPECT_NEAR(disk.maxY(), 25, 1e-9);
    // At t = 0.5 the two controls each weigh 3/8 and the end points lie at 0, so the top is 2 *
    // 3/8 * -10 = -7.5.
    const Rect arch = Path().moveTo({0, 0}).curveTo({0, -10}, {10, -10}, {10, 0}).bounds();
    EXPECT_NEAR(arch.y, -7.5, 1e-9);  // the curve's top, not the controls' -10
}

// Both fills span the full width. Red is cut at x = 20 by the clip, while blue, drawn after the
// restore, must reach x = 30.
TEST(DrawingState, ClipEndsAtRestore) {
    auto b = blank(40, 40);
    auto c = b->canvas();
    c->save();
    c->clip(Path::rect({0, 0, 20, 40}));
    c->fill(Path::rect({0, 0, 40, 20}), kRed);
    c->restore();
    c->fill(Path::rect({0, 20, 40, 20}), kBlue);
    EXPECT_EQ(alpha(b->pixel(30, 10)), 0);
    EXPECT_EQ(b->pixel(10, 10), 0xFFFF0000u);
    EXPECT_EQ(b->pixel(30, 30), 0xFF0000FFu);
}

// Straight alpha means the colour isn't multiplied by its opacity: a premultiplied pixel would
// read red near 128 and green near 64. The tolerances allow for 8-bit rounding.
TEST(DrawingBitmaps, PixelsReadBackStraightAlpha) {
    auto b = blank(4, 4);
    b->canvas()->fill(Path::rect({0, 0, 4, 4}), Color{1, 0.5, 0, 0.5});
    const uint32_t p = b->pixel(1, 1);
    EXPECT_NEAR(alpha(p), 128, 1);
    EXPECT_NEAR(red(p), 255, 2);
    EXPECT_NEAR(green(p), 128, 3);
}

// Scaling by 4 puts the red edge at x = 20. Both probes stay far from it, where interpolation
// can't blend the halves.
TEST(DrawingBitmaps, DrawnBackScaledIntoADestination) {
    auto small = blank(10, 10);
    small->canvas()->fill(Path::rect({0, 0, 5, 10}), kRed);
    auto big = blank(40, 40);
    big->canvas()->drawBitmap(*small, {0, 0, 40, 40});
    EXPECT_EQ(big->pixel(5, 20), 0xFFFF0000u);
    EXPECT_EQ(alpha(big->pixel(35, 20)), 0);
}

TEST(DrawingBitmaps, PngAppearsWholeOrNotAtAll) {
    const testing_support::TemporaryFolder scratch("png");
    const std::string folder = scratch.path().string();
    auto b = blank(8, 8);
    b->canvas()->fill(Path::rect({0, 0, 8, 8}), kRed);
    const std::string good = folder + "/a.png";
    ASSERT_TRUE(b->writePng(good));
    unsigned char magic[8] = {};
    FILE* f = std::fopen(good.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fread(magic, 1, 8, f), 8u);
    std::fclose(f);
    EXPECT_EQ(magic[1], 'P');
    EXPECT_EQ(magic[2], 'N');

    // The folder "missing" doesn't exist, so the write has to fail. The count below then expects
    // a.png alone in the scratch folder, which also catches a temporary file left there.
    EXPECT_FALSE(b->writePng(folder + "/missing/b.png"));
    size_t entries = 0;
    for (auto& e : std::filesystem::directory_iterator(folder)) entries += e.is_regular_file();
    EXPECT_EQ(entries, 1u) << "a failed write left a file behind";
}

// Six letters at 2 each add 12; tracking only between letters would add 10. Each text test
// registers the font folder itself, so it can run alone.
TEST(DrawingText, TrackingAddsItsAmountAfterEveryCharacter) {
    addFontFolder(BUNDLE_RESOURCES);
    const Font f{"HelveticaNeue-Bold", 12, true};
    const double bare = measureText("OUTPUT", f, 0).width;
    const double tracked = measureText("OUTPUT", f, 2).width;
    EXPECT_NEAR(tracked - bare, 6 * 2, 0.01);
}

// Size and tracking double together, so the whole box must double. Advances rounded to whole
// pixels at each size would break the proportion.
TEST(DrawingText, MeasuresTheSameAtEveryScale) {
    addFontFolder(BUNDLE_RESOURCES);
    const Size small = measureText("PEAK REDUCTION", Font{"HelveticaNeue-Bold", 10.5, true}, 1.6);
    const Size large = measureText("PEAK REDUCTION", Font{"HelveticaNeue-Bold", 21, true}, 3.2);
    EXPECT_NEAR(large.width, 2 * small.width, 0.05);
    EXPECT_NEAR(large.height, 2 * small.height, 0.05);
}

TEST(DrawingText, InkLiesInsideTheMeasuredBox) {
    addFontFolder(BUNDLE_RESOURCES);
    const Font f{"Futura-Bold", 20, true};
    const double tracking = 3;
    const Size box = measureText("VOSTRAL", f, tracking);
    auto b = blank(200, 60);
    b->canvas()->drawText("VOSTRAL", f, {20, 10}, kWhite, tracking);
    // The extremes start outside the bitmap, so an empty drawing leaves maxX at -1 and stops at
    // the ASSERT. Counting only alpha above 64 ignores faint antialiased fringes.
    int minX = 200, maxX = -1, minY = 60, maxY = -1;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 200; ++x)
            if (alpha(b->pixel(x, y)) > 64)
                minX = std::min(minX, x), maxX = std::max(maxX, x), minY = std::min(minY, y),
                maxY = std::max(maxY, y);
    ASSERT_GE(maxX, 0) << "no text drawn";
    EXPECT_GE(minX, 20);
    EXPECT_LE(maxX, 20 + box.width);
    EXPECT_GE(minY, 10);
    EXPECT_LE(maxY, 10 + box.height);
    // The box counts tracking after the last letter too, so the ink is centred on its first width - tracking.
    const double inkMid = (minX + maxX + 1) / 2.0;
    // The + 1 in inkMid is there because the last inked pixel reaches to maxX + 1.
    EXPECT_NEAR(inkMid, 20 + (box.width - tracking) / 2, 1.5);
}

// An unknown face must still measure to a usable size, so a layout doesn't collapse when a font is
// absent.
TEST(DrawingText, MissingFaceIsReportedAndFallsBackToTheSystemFont) {
    EXPECT_FALSE(hasFace("NoSuchFace-Bold"));
    const Size fallback = measureText("LEVEL", Font{"NoSuchFace-Bold", 12, true}, 0);
    EXPECT_GT(fallback.width, 10);
    EXPECT_GT(fallback.height, 10);
}

// Base coordinates are 10 + 2x and 20 + 2y, so the segment from (1, 1) to (3, 1) becomes (12, 22)
// to (16, 22), and its width 1.5 becomes 3. The bounds are those of the path, without line width
// or round caps. Only the two drawing calls leave records.
TEST(DrawingRecording, RecordsGeometryInTheBaseSpace) {
    RecordingCanvas rec;
    rec.translate(10, 20);
    rec.scale(2, 2);
    rec.save();
    rec.setShadow({1, 2}, 3, kBlack);
    rec.stroke(Path::segment({1, 1}, {3, 1}), 1.5, kRed, LineCap::Round);
    rec.restore();
    rec.fill(Path::disk({0, 0}, 5), kBlue);
    ASSERT_EQ(rec.records().size(), 2u);
    const auto& s = rec.records()[0];
    EXPECT_EQ(s.kind, RecordingCanvas::Kind::Stroke);
    EXPECT_DOUBLE_EQ(s.bounds.x, 12);
    EXPECT_DOUBLE_EQ(s.bounds.maxX(), 16);
    EXPECT_DOUBLE_EQ(s.bounds.y, 22);
    EXPECT_DOUBLE_EQ(s.width, 3);
    EXPECT_TRUE(s.shadow.on);
    EXPECT_FALSE(rec.records()[1].shadow.on);
    // The radius of 5 doubles to a width of 20: the scale was set before save, so restore ends the
    // shadow but keeps the scale.
    EXPECT_NEAR(rec.records()[1].bounds.width, 20, 1e-9);
}

}  // namespace
