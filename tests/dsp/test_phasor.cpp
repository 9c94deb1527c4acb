#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "dsp/core/Phasor.h"

namespace {

constexpr double kTwoPi = 6.283185307179586476925;

// The owners' pattern: the exact angle steps and wraps sample by sample, the phasor is anchored on it at
// every block start and turned once per sample, and both are read after the step.
double largestError(double step, double period, double rate, double seconds, int block) {
    zur::Phasor phasor;
    phasor.setStep(step);
    double angle = 0.0, worst = 0.0;
    const long samples = static_cast<long>(seconds * rate);
    for (long at = 0; at < samples; at += block) {
        phasor.anchor(angle);
        for (int i = 0; i < block; ++i) {
            angle += step;
            if (angle > period) angle -= period;
            phasor.advance();
            worst = std::max({worst, std::fabs(phasor.cos() - std::cos(angle)),
                              std::fabs(phasor.sin() - std::sin(angle))});
        }
    }
    return worst;
}

}  // namespace

// Minutes of a slow LFO, the reverb's two LFO rates on their common 20π wrap, and a fast quarter-circle
// crossfade, each re-anchored every 32 samples: the phasor stays within 1e-12 of the library's sin and
// cos, some fifty thousand times finer than the single-precision rounding that follows it. (Most of
// what remains is the rounding of the exact angle itself, whose ulp grows with the wrap period.)
TEST(Phasor, ReanchoredEveryBlockTracksSinAndCosOverMinutes) {
    struct Case {
        const char* what;
        double hz, rate, period, seconds;
    };
    const Case cases[] = {
        {"0.45 Hz LFO at 48 kHz", 0.45, 48000.0, kTwoPi, 180.0},
        {"0.9 Hz LFO at 44.1 kHz", 0.9, 44100.0, 9.0 * kTwoPi, 60.0},
        {"1.1 Hz LFO at 96 kHz", 1.1, 96000.0, 11.0 * kTwoPi, 30.0},
        {"30 ms quarter circle at 44.1 kHz", 1.0 / 0.12, 44100.0, kTwoPi, 10.0},
    };
    for (const Case& c : cases) {
        const double error = largestError(kTwoPi * c.hz / c.rate, c.period, c.rate, c.seconds, 32);
        std::printf("%s over %.0f s: largest error %.3g\n", c.what, c.seconds, error);
        EXPECT_LT(error, 1e-12) << c.what;
    }
}
