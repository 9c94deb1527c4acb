#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "dsp/chain/VostralDSP.h"
#include "dsp/core/KernelPath.h"
#include "plugin/Vostral.h"
#include "support/ChainRunner.h"

// The hot kernels are built twice, for the baseline processor and for x86-64-v3 (AVX2 + FMA), and the
// strip picks one when it is prepared. The two may round differently but must not sound different:
// every factory preset, offline and live, rendered both ways stays within -100 dBFS sample for sample.
namespace {

using testing_support::Channels;

constexpr float kRate = 48000.0f;
constexpr int kFrames = 96000;  // 2 s
constexpr int kHostBlock = 512;
constexpr double kTolerance = 1e-5;  // -100 dBFS
constexpr const char* kForce = "VOSTRAL_DSP_PATH";

// Speech-like material that works every stage: a vowel-like tone with a syllable envelope, sibilant
// noise bursts that open the de-esser, pauses that close the gate, and peaks that reach the limiter.
Channels program() {
    Channels x(2, std::vector<float>(kFrames));
    uint32_t state = 0x9E3779B9u;
    auto noise = [&state] {
        state = state * 1664525u + 1013904223u;
        return static_cast<double>(state >> 8) / 8388608.0 - 1.0;
    };
    constexpr double kTwoPi = 6.283185307179586;
    for (int i = 0; i < kFrames; ++i) {
        const double t = i / static_cast<double>(kRate);
        const double syllable = std::max(0.0, std::sin(kTwoPi * 1.5 * t));
        const bool sibilant = (i % 24000) > 20000;
        for (int c = 0; c < 2; ++c) {
            const double f0 = c == 0 ? 150.0 : 190.0;
            double s = 0.0;
            for (int h = 1; h <= 8; ++h) s += std::sin(kTwoPi * f0 * h * t) / h;
            s *= 0.45 * syllable;
            if (sibilant) s += 0.3 * noise();
            x[c][i] = static_cast<float>(s);
        }
    }
    return x;
}

zur::VostralParams paramsOf(const zur::PresetDef& preset) {
    zur::VostralParams p;
    for (int id = 0; id < zur::VostralParams::kCount; ++id) p[id] = preset.values[static_cast<size_t>(id)];
    return p;
}

// Prepares a strip with the environment as given (the path is chosen in prepare) and renders `in`.
Channels renderOn(bool forceBaseline, const zur::PresetDef& preset, const Channels& in, bool live) {
    if (forceBaseline)
        setenv(kForce, zur::kernel::name(zur::kernel::Path::baseline), 1);
    else
        unsetenv(kForce);
    zur::VostralDSP dsp;
    dsp.prepare(kRate);
    unsetenv(kForce);
    return testing_support::renderChain(dsp, in, 2, kHostBlock, paramsOf(preset), false, live);
}

class DispatchPaths : public testing::Test {
  protected:
    void SetUp() override {
        saved_ = std::getenv(kForce) ? std::getenv(kForce) : "";
        unsetenv(kForce);
        if (zur::kernel::select() != zur::kernel::Path::x86_64_v3)
            GTEST_SKIP() << "this processor runs the baseline kernels only";
    }
    void TearDown() override {
        if (!saved_.empty()) setenv(kForce, saved_.c_str(), 1);
    }
    std::string saved_;
};

TEST_F(DispatchPaths, TheEnvironmentForcesTheBaseline) {
    EXPECT_EQ(zur::kernel::select(), zur::kernel::Path::x86_64_v3);
    setenv(kForce, "baseline", 1);
    EXPECT_EQ(zur::kernel::select(), zur::kernel::Path::baseline);
    setenv(kForce, "something else", 1);
    EXPECT_EQ(zur::kernel::select(), zur::kernel::Path::x86_64_v3);
}

TEST_F(DispatchPaths, EveryFactoryPresetNullsBetweenThePaths) {
    const Channels in = program();
    double overall = 0.0;
    std::string where;
    for (const zur::PresetDef& preset : Vostral::factoryPresets()) {
        for (bool live : {false, true}) {
            SCOPED_TRACE(std::string(preset.name) + (live ? " (live)" : " (offline)"));
            const Channels base = renderOn(true, preset, in, live);
            const Channels wide = renderOn(false, preset, in, live);
            double worst = 0.0;
            for (int c = 0; c < 2; ++c)
                worst = std::max(worst, testing_support::maxAbsDiff(base[c], wide[c], 0, kFrames));
            EXPECT_LT(worst, kTolerance) << "largest difference " << 20.0 * std::log10(worst) << " dBFS";
            if (worst > overall) {
                overall = worst;
                where = std::string(preset.name) + (live ? ", live" : ", offline");
            }
        }
    }
    std::printf("Largest difference between the paths: %.1f dBFS (%s)\n", 20.0 * std::log10(overall),
                where.c_str());
}

}  // namespace
