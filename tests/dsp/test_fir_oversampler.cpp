#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "dsp/resampling/FirOversampler.h"
#include "support/Signals.h"

namespace {

using Oversampler = zur::FirOversamplerT<32, 920, 900>;

constexpr double kRate = 48000.0;

// ---------------------------------------------------------------------------------------------------
// Oversampler

TEST(FirOversampler, FactorFourHas129SymmetricTapsCentredOn64WithUnityDcGain) {
    Oversampler os;
    os.design(4);
    EXPECT_EQ(os.factor, 4);
    ASSERT_EQ(os.taps, 129);
    ASSERT_EQ(os.coefs.size(), 132u);
    for (int i = 129; i < 132; ++i) EXPECT_EQ(os.coefs[i], 0.0f);
    const auto centre = std::max_element(os.coefs.begin(), os.coefs.end()) - os.coefs.begin();
    EXPECT_EQ(centre, 64);
    double sum = 0.0;
    for (int k = 0; k <= 64; ++k) EXPECT_FLOAT_EQ(os.coefs[64 - k], os.coefs[64 + k]) << k;
    for (int i = 0; i < 129; ++i) sum += os.coefs[i];
    EXPECT_NEAR(sum, 1.0, 1e-6);
    // Cutoff 0.115 cycles per output sample: the centre tap of a windowed sinc is 2·fc.
    EXPECT_NEAR(os.coefs[64], 0.23, 0.002);
}

TEST(FirOversampler, ImpulseReproducesTheCoefficientsTimesFourPhaseByPhase) {
    Oversampler os;
    os.design(4);
    float out[4];
    for (int n = 0; n < 40; ++n) {
        os.up(n == 0 ? 1.0f : 0.0f, out);
        for (int a = 0; a < 4; ++a) {
            const float expected = n < 33 ? 4.0f * os.coefs[4 * n + a] : 0.0f;
            EXPECT_EQ(out[a], expected) << "call " << n << " phase " << a;
        }
    }
}

TEST(FirOversampler, ConstantOneSettlesOnEveryPhase) {
    Oversampler os;
    os.design(4);
    float out[4];
    for (int n = 0; n < 33; ++n) os.up(1.0f, out);
    for (int n = 0; n < 10; ++n) {
        os.up(1.0f, out);
        for (int a = 0; a < 4; ++a) EXPECT_NEAR(out[a], 1.0f, 1e-5) << "phase " << a;
    }
}

TEST(FirOversampler, UpThenDownIsAThirtyTwoSampleDelay) {
    Oversampler os;
    os.design(4);
    float hi[4];

    // The round trip of an impulse is symmetric about 32 samples and peaks there.
    std::vector<float> response(65);
    for (int n = 0; n < 65; ++n) {
        os.up(n == 0 ? 1.0f : 0.0f, hi);
        response[n] = os.down(hi);
    }
    EXPECT_EQ(std::max_element(response.begin(), response.end()) - response.begin(), 32);
    for (int k = 1; k <= 32; ++k) EXPECT_NEAR(response[32 - k], response[32 + k], 1e-7) << k;

    // A tone well inside the passband comes back unchanged, 32 samples late.
    os.clear();
    const auto x = signals::sine(1000.0, kRate, 2000, 0.5);
    std::vector<float> y(x.size());
    for (size_t n = 0; n < x.size(); ++n) {
        os.up(x[n], hi);
        y[n] = os.down(hi);
    }
    double worst = 0.0;
    for (size_t n = 100; n < x.size(); ++n) worst = std::max(worst, std::fabs(double(y[n]) - x[n - 32]));
    EXPECT_LT(worst, 1e-4);
}

// The peak bound must hold for every output, most of all on the inputs that make it tight: for each
// phase, the signs of its taps lined up under the history, so every term adds at full magnitude.
TEST(FirOversampler, PeakBoundHoldsForEveryOutputAndTheWorstCaseInputs) {
    Oversampler os;
    os.design(4);
    std::vector<std::pair<std::string, std::vector<float>>> inputs;
    for (int a = 0; a < 4; ++a) {
        std::vector<float> x(Oversampler::kHistory);
        for (int n = 0; n < Oversampler::kHistory; ++n)
            x[n] = os.coefs[a + 4 * (Oversampler::kHistory - 1 - n)] < 0.0f ? -1.0f : 1.0f;
        inputs.emplace_back("taps' signs of phase " + std::to_string(a), x);
    }
    inputs.emplace_back("noise", signals::whiteNoise(4000, 1.0));
    inputs.emplace_back("quarter-rate sine", signals::quarterRateSine(kRate, 4000));
    inputs.emplace_back("square", signals::square(1000.0, kRate, 4000));
    float tightest = 0.0f;  // the largest share of the bound an output reached
    for (const auto& [name, x] : inputs) {
        os.clear();
        float out[4];
        // The window peaks found ahead for blocks of uneven lengths give the same bound to the bit.
        constexpr int kBlock = 29;
        float peaks[kBlock];
        for (size_t n = 0; n < x.size(); ++n) {
            const int at = static_cast<int>(n % kBlock);
            if (at == 0)
                os.windowPeaks(&x[n], static_cast<int>(std::min<size_t>(kBlock, x.size() - n)), peaks);
            os.push(x[n]);
            os.phases(out);
            const float bound = os.peakBound();
            float split[4];  // the same sums in another order: apart by their rounding only
            os.phasesSplit(split);
            for (int p = 0; p < 4; ++p)
                ASSERT_NEAR(split[p], out[p], 1e-6f * bound) << name << ", sample " << n;
            ASSERT_EQ(os.peakBoundFor(peaks[at]), bound) << name << ", sample " << n;
            for (float o : out) {
                ASSERT_LE(std::fabs(o), bound) << name;
                tightest = std::max(tightest, std::fabs(o) / bound);
            }
        }
    }
    EXPECT_GT(tightest, 0.999f);
    os.push(std::nanf(""));
    EXPECT_EQ(os.peakBound(), std::numeric_limits<float>::infinity());
}

// Skipping the history writes while it is all zero must not change a single bit of what comes out.
TEST(FirOversampler, DownZerosEqualsDownOfZerosBitForBit) {
    Oversampler dense, skipping;
    dense.design(4);
    skipping.design(4);
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> value(-0.2f, 0.2f);
    std::uniform_int_distribution<int> chance(0, 99);
    for (int n = 0; n < 20000; ++n) {
        float in[4] = {};
        if (chance(rng) < 3)
            for (float& v : in) v = chance(rng) < 50 ? value(rng) : 0.0f;
        const bool zeros = std::all_of(in, in + 4, [](float v) { return v == 0.0f; });
        const float expected = dense.down(in);
        const float got = zeros ? skipping.downZeros() : skipping.down(in);
        ASSERT_EQ(std::memcmp(&expected, &got, sizeof got), 0) << "sample " << n;
    }
}

// Sparse bursts, as the clipper's residual is: every output must still be the whole filter's sum,
// whichever of the taps the bursts fall under and however they straddle two pushes.
TEST(FirOversampler, DownOfSparseBurstsIsTheWholeFiltersSum) {
    Oversampler os;
    os.design(4);
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    std::uniform_int_distribution<int> chance(0, 99);
    std::vector<float> s;  // every sample pushed, oldest first
    for (int n = 0; n < 20000; ++n) {
        float in[4] = {};
        const int density = n % 2000 < 1000 ? 2 : 40;  // quiet stretches and busy ones
        for (float& v : in)
            if (chance(rng) < density) v = value(rng);
        s.insert(s.end(), in, in + 4);
        double expected = 0.0;
        const long first = static_cast<long>(s.size()) - 4;
        for (int k = 0; k < os.taps && first - k >= 0; ++k) expected += os.coefs[k] * double(s[first - k]);
        ASSERT_NEAR(os.down(in), expected, 1e-6) << "sample " << n;
    }
}

// The stereo forms must give each channel exactly what its own oversampler gives: bursts on either
// side, both or neither, so the decimator meets live and silent histories in every combination.
TEST(FirOversampler, PairFormsEqualEachChannelsOwnBitForBit) {
    Oversampler single[2], paired[2];
    for (int c = 0; c < 2; ++c) {
        single[c].design(4);
        paired[c].design(4);
    }
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    std::uniform_int_distribution<int> chance(0, 99);
    bool loud[2] = {};
    std::vector<float> recent[2];  // the inputs the upsampler reads, for the window's peak
    for (int n = 0; n < 20000; ++n) {
        float x[2], expectedUp[2][4], down[2][4], peak[2] = {};
        for (int c = 0; c < 2; ++c) {
            if (chance(rng) < 1) loud[c] = !loud[c];
            x[c] = loud[c] ? value(rng) : 0.0f;
            single[c].up(x[c], expectedUp[c]);
            paired[c].push(x[c]);
            for (float& v : down[c]) v = loud[c] ? value(rng) : 0.0f;
            recent[c].push_back(x[c]);
            if (recent[c].size() > Oversampler::kHistory) recent[c].erase(recent[c].begin());
            for (float v : recent[c]) peak[c] = std::max(peak[c], std::fabs(v));
        }
        const auto bounds = Oversampler::peakBoundsOfPair(paired[0], peak[0], paired[1], peak[1]);
        for (int c = 0; c < 2; ++c) ASSERT_EQ(bounds[c], single[c].peakBound()) << "sample " << n;
        float gotUp[2][4];
        Oversampler::fourPhasesOfPair(paired[0], paired[1], gotUp[0], gotUp[1]);
        ASSERT_EQ(std::memcmp(expectedUp, gotUp, sizeof gotUp), 0) << "sample " << n;
        float splitUp[2][4], split[2][4];
        Oversampler::fourPhasesOfPairSplit(paired[0], paired[1], splitUp[0], splitUp[1]);
        for (int c = 0; c < 2; ++c) {
            paired[c].phasesSplit(split[c]);
            ASSERT_EQ(std::memcmp(split[c], splitUp[c], sizeof split[c]), 0) << "sample " << n;
        }
        const float expectedDown[2] = {single[0].down(down[0]), single[1].down(down[1])};
        const auto pair = Oversampler::downPair(paired[0], down[0], paired[1], down[1]);
        const float gotDown[2] = {pair[0], pair[1]};
        ASSERT_EQ(std::memcmp(expectedDown, gotDown, sizeof gotDown), 0) << "sample " << n;
    }
}

}  // namespace
