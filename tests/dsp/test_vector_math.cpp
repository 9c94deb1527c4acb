#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "dsp/core/SoftSaturator.h"
#include "dsp/core/VectorMath.h"

// The four-lane exponentials, logarithm and tanh against the library's double-precision functions, over
// the ranges the shapers and envelopes feed them, and at the ends where they must saturate.
namespace {

using zur::simd::Float4;

// Largest error over [from, to]: relative, or with `relative` off absolute where the true value is below 1
// in magnitude (a logarithm near 1 or a tanh near 0 has no meaningful relative error).
template <typename Vector, typename Reference>
double largestError(Vector vector, Reference reference, double from, double to, bool relative = false) {
    double worst = 0.0;
    constexpr int kSteps = 200000;
    for (int i = 0; i < kSteps; i += 4) {
        Float4 x;
        for (int j = 0; j < 4; ++j) x[j] = static_cast<float>(from + (to - from) * (i + j) / kSteps);
        const Float4 y = vector(x);
        for (int j = 0; j < 4; ++j) {
            const double want = reference(static_cast<double>(x[j]));
            const double error =
                std::fabs(y[j] - want) / (relative ? std::fabs(want) : std::max(1.0, std::fabs(want)));
            worst = std::max(worst, error);
        }
    }
    return worst;
}

TEST(VectorMath, ExpLogAndTanhStayWithinAFewUnitsInTheLastPlace) {
    EXPECT_LT(largestError([](Float4 x) { return zur::simd::exp(x); }, [](double x) { return std::exp(x); },
                           -87.0, 88.0, true),
              3e-7);
    EXPECT_LT(largestError([](Float4 x) { return zur::simd::expRounded(x); },
                           [](double x) { return std::exp(x); }, -87.0, 88.0, true),
              3e-7);
    EXPECT_LT(largestError([](Float4 x) { return zur::simd::expRoundedUnclamped(x); },
                           [](double x) { return std::exp(x); }, -87.0, 87.0, true),
              3e-7);
    EXPECT_LT(largestError([](Float4 x) { return zur::simd::log(x); }, [](double x) { return std::log(x); },
                           1e-6, 1e6),
              3e-7);
    EXPECT_LT(largestError([](Float4 x) { return zur::simd::tanh(x); }, [](double x) { return std::tanh(x); },
                           -12.0, 12.0),
              3e-7);
    EXPECT_LT(largestError([](Float4 x) { return zur::simd::pow(x, 0.7f); },
                           [](double x) { return std::pow(x, 0.7); }, 1e-4, 1e4, true),
              1e-6);
}

TEST(VectorMath, EndsSaturateInsteadOfTurningNaN) {
    const float inf = std::numeric_limits<float>::infinity();
    const Float4 e = zur::simd::exp(Float4{-200.0f, 200.0f, 0.0f, -inf});
    EXPECT_EQ(e[0], 0.0f);
    EXPECT_GT(e[1], 1e38f);
    EXPECT_TRUE(std::isfinite(e[1]));
    EXPECT_EQ(e[2], 1.0f);
    EXPECT_EQ(e[3], 0.0f);
    const Float4 r = zur::simd::expRounded(Float4{-200.0f, 200.0f, 0.0f, -inf});
    EXPECT_EQ(r[0], 0.0f);
    EXPECT_GT(r[1], 1e38f);
    EXPECT_TRUE(std::isfinite(r[1]));
    EXPECT_EQ(r[2], 1.0f);
    EXPECT_EQ(r[3], 0.0f);

    const Float4 t = zur::simd::tanh(Float4{-60.0f, 60.0f, 0.0f, inf});
    EXPECT_EQ(t[0], -1.0f);
    EXPECT_EQ(t[1], 1.0f);
    EXPECT_EQ(t[2], 0.0f);
    EXPECT_EQ(t[3], 1.0f);

    // Silence reads as the smallest normal float: finite, so an envelope of 0 stays finite.
    const Float4 l = zur::simd::log(Float4{0.0f, 1.0f, 1e-40f, 2.0f});
    EXPECT_NEAR(l[0], std::log(1.17549435e-38), 1e-4);
    EXPECT_EQ(l[1], 0.0f);
    EXPECT_TRUE(std::isfinite(l[2]));
    EXPECT_NEAR(l[3], std::log(2.0), 1e-7);
}

// The four-lane soft saturator replaces the scalar one inside a shaper, so it must give the same bits,
// through the clamp at ±3 and for a NaN as well.
TEST(VectorMath, SoftSaturateLanesMatchTheScalarFormBitForBit) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (int i = -40000; i < 40000; i += 4) {
        Float4 x;
        for (int j = 0; j < 4; ++j) x[j] = static_cast<float>(i + j) * 1e-4f;
        if (i == 0) x[1] = nan;
        const Float4 y = zur::softSaturate(x);
        for (int j = 0; j < 4; ++j) {
            const float want = zur::softSaturate(x[j]);
            if (std::isnan(want))
                EXPECT_TRUE(std::isnan(y[j]));
            else
                EXPECT_EQ(y[j], want) << "at " << x[j];
        }
    }
}

}  // namespace
