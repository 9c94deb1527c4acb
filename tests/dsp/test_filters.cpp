#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <string>
#include <vector>

#include "dsp/filters/Biquad.h"
#include "dsp/filters/DcBlocker.h"
#include "dsp/filters/OnePoleLowpass.h"
#include "dsp/resampling/DryAligner.h"
#include "dsp/resampling/Halfband.h"
#include "dsp/resampling/QuadHalfband.h"
#include "support/FilterResponse.h"
#include "support/Signals.h"

namespace {

constexpr double kPi = signals::kPi;
constexpr double kRates[] = {44100.0, 48000.0, 96000.0};

zur::Analog2 lowShelf(double gainDb, double hz, double q = 0.7071) {
    const double a = std::pow(10.0, gainDb / 40.0), w = 2.0 * kPi * hz, sa = std::sqrt(a);
    return {a, a * sa * w / q, a * a * w * w, a, sa * w / q, w * w};
}

zur::Analog2 bell(double gainDb, double hz, double q = 0.9) {
    const double a = std::pow(10.0, gainDb / 40.0), w = 2.0 * kPi * hz;
    return {1.0, w * a / q, w * w, 1.0, w / (q * a), w * w};
}

zur::Analog2 highpass(double hz, double q) {
    const double w = 2.0 * kPi * hz;
    return {1.0, 0.0, 0.0, 1.0, w / q, w * w};
}

struct DesignCase {
    std::string name;
    zur::Analog2 analog;
    double rateFactor;  // designs for twice the rate run inside oversampled stages
    double matchHz;
    // A high-pass has a double zero at DC, which puts a floor under its magnitude just above DC; a
    // match point that the clamp moves above a low corner can only be approached, to within 1e-6.
    bool exactAtMatch = true;
};

// The shelves, bells and high-passes that the chain designs, across their parameter ranges.
std::vector<DesignCase> designCases() {
    std::vector<DesignCase> cases;
    for (double g : {-12.0, -6.0, -0.5, 0.5, 6.0, 12.0})
        for (double hz : {60.0, 110.0, 200.0})
            cases.push_back({"low shelf " + std::to_string(g) + " dB at " + std::to_string(hz),
                             lowShelf(g, hz), 1.0, hz});
    for (double g : {-12.0, -3.0, 0.5, 3.0, 12.0})
        for (double hz : {300.0, 1000.0, 3000.0, 6000.0})
            cases.push_back(
                {"bell " + std::to_string(g) + " dB at " + std::to_string(hz), bell(g, hz), 1.0, hz});
    for (double depth : {-5.0, -0.5, 0.5, 5.0})
        cases.push_back({"emphasis shelf " + std::to_string(depth), lowShelf(depth, 180.0), 2.0, 180.0});
    for (double hz : {20.0, 80.0, 320.0})
        cases.push_back({"high-pass at " + std::to_string(hz), highpass(hz, 1.0), 1.0, hz, false});
    cases.push_back({"loudness shelf",
                     {1.5848931924611136, 21013.05673349919, 140441404.36079165, 1.0, 16691.264261281587,
                      140441404.36079165},
                     2.0,
                     1681.0});
    cases.push_back({"loudness high-pass", highpass(38.0, 0.5), 2.0, 38.0, false});
    return cases;
}

// The frequency a design is matched at: the ratio to the rate is taken in single precision and kept
// between 0.002 and 0.46 of the rate.
double effectiveMatchHz(double matchHz, double fs) {
    return static_cast<double>(std::clamp(static_cast<float>(matchHz / fs), 0.002f, 0.46f)) * fs;
}

void expectSameMagnitude(double digital, double analog, const std::string& where) {
    EXPECT_NEAR(digital, analog, 1e-10 * std::max(analog, 1e-2)) << where;
}

}  // namespace

TEST(Biquad, MatchedDesignEqualsPrototypeAtDcNyquistAndMatchPoint) {
    for (double baseRate : kRates) {
        for (const DesignCase& c : designCases()) {
            const double fs = baseRate * c.rateFactor;
            zur::Biquad q;
            q.designMatched(c.analog, fs, c.matchHz);
            const double fm = effectiveMatchHz(c.matchHz, fs);
            const std::string where = c.name + " at fs " + std::to_string(fs);
            expectSameMagnitude(response::biquadMagnitude(q, 0.0, fs),
                                response::analogMagnitude(c.analog, 0.0), where + ", DC");
            expectSameMagnitude(response::biquadMagnitude(q, 0.5 * fs, fs),
                                response::analogMagnitude(c.analog, kPi * fs), where + ", fs/2");
            const double atMatch = response::analogMagnitude(c.analog, 2.0 * kPi * fm);
            if (c.exactAtMatch)
                expectSameMagnitude(response::biquadMagnitude(q, fm, fs), atMatch, where + ", match");
            else
                EXPECT_NEAR(response::biquadMagnitude(q, fm, fs), atMatch, 1e-6 * atMatch)
                    << where << ", match";
        }
    }
}

TEST(Biquad, MatchedDesignMapsPolesAndCapsThemBelowNinetyFivePercentOfNyquist) {
    struct PoleCase {
        double poleHz, zeta, fs;
        bool capped;
    };
    const PoleCase cases[] = {
        {1000.0, 0.3, 48000.0, false}, {1000.0, 2.0, 48000.0, false}, {21500.0, 0.5, 44100.0, true},
        {30000.0, 0.2, 44100.0, true}, {30000.0, 1.5, 48000.0, true}, {45000.0, 0.7, 96000.0, false},
    };
    for (const PoleCase& c : cases) {
        const double w0 = 2.0 * kPi * c.poleHz;
        const zur::Analog2 analog{1.0, 0.0, w0 * w0, 1.0, 2.0 * c.zeta * w0, w0 * w0};
        zur::Biquad q;
        q.designMatched(analog, c.fs, 1000.0);

        // The analogue poles s = ω·(−ζ ± sqrt(ζ² − 1)), ω capped at 0.95·π·fs, land at z = exp(s/fs).
        const double w = std::min(w0, 0.95 * kPi * c.fs);
        EXPECT_EQ(w < w0, c.capped);
        const std::complex<double> root = std::sqrt(std::complex<double>(c.zeta * c.zeta - 1.0, 0.0));
        const std::complex<double> p1 = std::exp(w * (-c.zeta + root) / c.fs);
        const std::complex<double> p2 = std::exp(w * (-c.zeta - root) / c.fs);
        EXPECT_NEAR(q.a1, -(p1 + p2).real(), 1e-12) << c.poleHz << " Hz, zeta " << c.zeta;
        EXPECT_NEAR(q.a2, (p1 * p2).real(), 1e-12) << c.poleHz << " Hz, zeta " << c.zeta;
        EXPECT_LT(std::abs(p1), 1.0);

        // Even with a capped pole the magnitude constraints hold.
        expectSameMagnitude(response::biquadMagnitude(q, 0.0, c.fs), response::analogMagnitude(analog, 0.0),
                            "DC");
        expectSameMagnitude(response::biquadMagnitude(q, 0.5 * c.fs, c.fs),
                            response::analogMagnitude(analog, kPi * c.fs), "fs/2");
    }
}

TEST(Biquad, DefaultPassesThroughAndResetClearsOnlyTheState) {
    const std::vector<float> noise = signals::whiteNoise(256, 0.9);
    std::vector<float> out(noise.size());
    zur::Biquad plain;
    plain.process(noise.data(), out.data(), static_cast<int>(noise.size()));
    EXPECT_EQ(out, noise);

    zur::Biquad q;
    q.designMatched(bell(9.0, 2000.0), 48000.0, 2000.0);
    const zur::Biquad designed = q;
    std::vector<float> block = noise;
    q.process(block.data(), static_cast<int>(block.size()));
    q.reset();
    EXPECT_EQ(q.s1, 0.0);
    EXPECT_EQ(q.s2, 0.0);
    EXPECT_EQ(q.b0, designed.b0);
    EXPECT_EQ(q.a2, designed.a2);
    // After a reset the same input gives the same output, sample by sample as in blocks.
    for (size_t i = 0; i < noise.size(); ++i) EXPECT_EQ(q.process(noise[i]), block[i]) << i;
}

TEST(Biquad, FiltersASineByTheDesignedMagnitude) {
    const double fs = 48000.0, hz = 6000.0;
    zur::Biquad q;
    q.designMatched(bell(12.0, hz), fs, hz);
    std::vector<float> x = signals::sine(hz, fs, 9600, 0.1);
    q.process(x.data(), static_cast<int>(x.size()));
    EXPECT_NEAR(signals::toDb(signals::amplitudeAt(x, hz, fs, 4800) / 0.1), 12.0, 1e-3);
}

namespace {

// Runs x through an interpolator and a decimator back to back.
std::vector<float> throughHalfbandPair(const std::vector<float>& x) {
    zur::HalfbandInterpolator up;
    zur::HalfbandDecimator down;
    std::vector<float> y(x.size());
    for (size_t i = 0; i < x.size(); ++i) {
        const auto pair = up.process(x[i]);
        y[i] = down.process(pair.first, pair.second);
    }
    return y;
}

constexpr double kFs = 48000.0;
constexpr int kSettle = 4000;
constexpr int kWindow = 40000;  // a whole number of cycles for every test frequency below

}  // namespace

TEST(Halfband, PairConvergesToOneOnConstantInput) {
    const std::vector<float> y = throughHalfbandPair(std::vector<float>(2000, 1.0f));
    for (int i = 1000; i < 2000; ++i) EXPECT_NEAR(y[static_cast<size_t>(i)], 1.0f, 1e-5f) << i;
}

TEST(Halfband, PairIsFlatUpTo045FsWithAboutFourSamplesDelay) {
    for (double ratio : {0.01, 0.1, 0.2, 0.3, 0.4, 0.45}) {
        const double hz = ratio * kFs;
        const std::vector<float> x = signals::sine(hz, kFs, kSettle + kWindow);
        const std::vector<float> y = throughHalfbandPair(x);
        EXPECT_NEAR(signals::amplitudeAt(y, hz, kFs, kSettle), 1.0, 1e-6) << ratio << "·fs";
    }
    const double hz = 0.01 * kFs;
    const std::vector<float> x = signals::sine(hz, kFs, kSettle + kWindow);
    const double delay = signals::delayAt(throughHalfbandPair(x), x, hz, kFs, kSettle);
    RecordProperty("delay_at_0.01fs", std::to_string(delay));
    std::printf("halfband pair delay at 0.01·fs: %.4f samples\n", delay);
    EXPECT_NEAR(delay, 3.97, 0.01);
}

// The interleaved output of the interpolator is a halfband lowpass at twice the rate: the image that
// a tone at f leaves at fs − f in the doubled-rate signal is gone. Swapped branches or a pair in the
// wrong order would leave it at full level.
TEST(Halfband, InterpolatorRejectsImagesAndDecimatorRejectsAliases) {
    for (double ratio : {0.01, 0.2, 0.45}) {
        const double hz = ratio * kFs;
        const std::vector<float> x = signals::sine(hz, kFs, kSettle + kWindow);
        zur::HalfbandInterpolator up;
        std::vector<float> doubled;
        for (float v : x) {
            const auto pair = up.process(v);
            doubled.push_back(pair.first);
            doubled.push_back(pair.second);
        }
        EXPECT_NEAR(signals::amplitudeAt(doubled, hz, 2.0 * kFs, 2 * kSettle), 1.0, 1e-6) << ratio;
        EXPECT_LT(signals::amplitudeAt(doubled, kFs - hz, 2.0 * kFs, 2 * kSettle), 1e-5) << ratio;
    }
    // A tone between 0.55·fs and fs at the doubled rate would fold to fs − f; the decimator removes it.
    for (double ratio : {0.55, 0.7, 0.99}) {
        const std::vector<float> doubled = signals::sine(ratio * kFs, 2.0 * kFs, 2 * (kSettle + kWindow));
        zur::HalfbandDecimator down;
        std::vector<float> y;
        for (size_t i = 0; i + 1 < doubled.size(); i += 2)
            y.push_back(down.process(doubled[i], doubled[i + 1]));
        EXPECT_LT(signals::amplitudeAt(y, (1.0 - ratio) * kFs, kFs, kSettle), 1e-5) << ratio;
    }
}

// Four channels on the eight lanes of one pair must be each channel's own pair, to the bit, however
// the lanes are held: a crossed lane or a held sample taken from the wrong frame shows at once.
template <class V8>
void expectQuadPairMatchesEachChannel() {
    constexpr int kChannels = 4, kFrames = 2048;
    std::vector<float> x[kChannels];
    for (int c = 0; c < kChannels; ++c)
        x[c] = signals::whiteNoise(kFrames, 0.8, 10u + static_cast<unsigned>(c));
    zur::QuadHalfbandInterpolator<V8> up;
    zur::QuadHalfbandDecimator<V8> down;
    zur::HalfbandInterpolator ownUp[kChannels];
    zur::HalfbandDecimator ownDown[kChannels];
    for (int i = 0; i < kFrames; ++i) {
        const auto at = static_cast<size_t>(i);
        const V8 pairs = up.process(zur::simd::Float4{x[0][at], x[1][at], x[2][at], x[3][at]});
        const zur::simd::Float4 y = down.process(pairs);
        const zur::simd::Float4 lanes[2] = {zur::octet::low(pairs), zur::octet::high(pairs)};
        for (int c = 0; c < kChannels; ++c) {
            const auto pair = ownUp[c].process(x[c][at]);
            ASSERT_EQ(lanes[c / 2][2 * (c % 2)], pair.first) << "channel " << c << ", frame " << i;
            ASSERT_EQ(lanes[c / 2][2 * (c % 2) + 1], pair.second) << "channel " << c << ", frame " << i;
            ASSERT_EQ(y[c], ownDown[c].process(pair.first, pair.second))
                << "channel " << c << ", frame " << i;
        }
    }
}

TEST(Halfband, FourChannelLanesAreEachChannelsOwnPairBitForBit) {
    expectQuadPairMatchesEachChannel<zur::simd::Float8>();
    expectQuadPairMatchesEachChannel<zur::Float4x2>();
}

TEST(DryAligner, WithBothSectionsOffIsTheHalfbandPairAndTheMiddleBlocker) {
    const std::vector<float> x = signals::whiteNoise(4096, 0.8);
    zur::DcBlocker blocker;
    blocker.setCutoff(5.0, kFs);
    std::vector<float> expected = throughHalfbandPair(x);
    blocker.process(expected.data(), static_cast<int>(expected.size()));

    zur::DryAligner aligner;
    aligner.midDc.setCutoff(5.0, kFs);
    aligner.inDc.setCutoff(7.0, kFs);  // configured but disabled sections must not act
    aligner.inLpOn = aligner.outLpOn = true;
    aligner.outLp.setCutoff(1000.0, kFs);
    for (size_t i = 0; i < x.size(); ++i) ASSERT_EQ(aligner.tick(x[i]), expected[i]) << i;

    aligner.reset();
    EXPECT_EQ(aligner.tick(x[0]), expected[0]);
}

// Configured as a wet path at 96 kHz would be: 7 Hz blockers around the pair, 40 and 30 kHz lowpasses.
TEST(DryAligner, SectionsRemoveDcAndTheLowpassFlagsSwitchTheTopEnd) {
    const double fs = 96000.0;
    auto configured = [fs](bool lowpasses) {
        zur::DryAligner a;
        a.inOn = a.outOn = true;
        a.inDc.setCutoff(7.0, fs);
        a.outDc.setCutoff(7.0, fs);
        a.midDc.setCutoff(5.0, fs);
        a.inLp.setCutoff(40000.0, fs);
        a.outLp.setCutoff(30000.0, fs);
        a.inLpOn = a.outLpOn = lowpasses;
        return a;
    };
    const int frames = 96000;
    auto run = [&](zur::DryAligner a, double hz, float offset) {
        std::vector<float> x = signals::sine(hz, fs, frames, 0.5);
        for (float& v : x) v += offset;
        for (float& v : x) v = a.tick(v);
        return x;
    };
    const std::vector<float> low = run(configured(true), 1000.0, 0.25f);
    double mean = 0.0;
    for (int i = frames / 2; i < frames; ++i) mean += low[static_cast<size_t>(i)];
    EXPECT_LT(std::fabs(mean / (frames / 2)), 1e-4);
    EXPECT_NEAR(signals::amplitudeAt(low, 1000.0, fs, frames / 2), 0.5, 0.5 * 1e-3);

    const double hz = 40000.0;
    EXPECT_LT(signals::amplitudeAt(run(configured(true), hz, 0.0f), hz, fs, frames / 2), 0.5 * 0.5);
    EXPECT_NEAR(signals::amplitudeAt(run(configured(false), hz, 0.0f), hz, fs, frames / 2), 0.5, 0.5 * 1e-3);
}

TEST(DcBlocker, RemovesDcWithItsTimeConstantAndPassesTheBand) {
    for (double fs : kRates) {
        for (double corner : {3.0, 5.0, 7.0}) {
            zur::DcBlocker blocker;
            blocker.setCutoff(corner, fs);
            // A step decays as R^n: to 1/e after one time constant 1/(2π·corner).
            const int tau = static_cast<int>(std::lround(fs / (2.0 * kPi * corner)));
            std::vector<float> step(static_cast<size_t>(tau) + 1, 1.0f);
            blocker.process(step.data(), static_cast<int>(step.size()));
            EXPECT_NEAR(step.back(), std::exp(-1.0), 1e-3) << fs << " Hz, corner " << corner;

            zur::DcBlocker fresh;
            fresh.setPole(blocker.pole());
            std::vector<float> tone = signals::sine(1000.0, fs, static_cast<int>(fs));
            for (float& v : tone) v = fresh.tick(v);
            // The band gain creeps up towards 2/(1 + R) at fs/2: a few thousandths of a dB at 1 kHz.
            EXPECT_NEAR(signals::amplitudeAt(tone, 1000.0, fs, static_cast<int>(fs) / 2), 1.0, 1e-3);
        }
    }
}

TEST(OnePoleLowpass, HasUnityDcGainAndMinus3DbAtItsCutoff) {
    for (double fs : kRates) {
        for (double corner : {90.0, 1800.0, 10000.0}) {
            zur::OnePoleLowpass lp;
            lp.setCutoff(corner, fs);
            std::vector<float> dc(static_cast<size_t>(fs / 10), 1.0f);
            lp.process(dc.data(), static_cast<int>(dc.size()));
            // A single-precision state stalls once 2·G·(1 − s) drops below half an ulp: a few 1e-6 for
            // the lowest corners.
            EXPECT_NEAR(dc.back(), 1.0f, 2e-5f) << fs << " Hz, corner " << corner;

            lp.reset();
            const int frames = static_cast<int>(fs);
            std::vector<float> tone = signals::sine(corner, fs, frames);
            for (float& v : tone) v = lp.tick(v);
            EXPECT_NEAR(signals::toDb(signals::amplitudeAt(tone, corner, fs, frames / 2)), -3.0103, 0.002)
                << fs << " Hz, corner " << corner;
        }
    }
    // Corners beyond 0.49·fs are held there.
    EXPECT_EQ(zur::OnePoleLowpass::coefficientFor(40000.0, 48000.0),
              zur::OnePoleLowpass::coefficientFor(0.49 * 48000.0, 48000.0));
}
