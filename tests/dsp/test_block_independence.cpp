// The strip's output does not depend on how the host splits the stream into render calls: sub-blocks
// run on the stream's own 32-frame grid, so once-per-sub-block work (the de-esser's bell, the meters)
// happens on the same frames whether the host calls with 1, 7, 33 or 512 frames.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "dsp/chain/VostralDSP.h"
#include "plugin/Vostral.h"
#include "support/ChainRunner.h"
#include "support/Signals.h"

namespace {

using testing_support::Channels;

constexpr float kRate = 48000.0f;
constexpr int kFrames = 48000;
constexpr double kLargestDifference = 1e-6;  // -120 dBFS

// A sung-like tone with sibilant noise bursts, which keep the de-esser's bell coming and going.
Channels program() {
    Channels x{signals::sine(190.0, kRate, kFrames, 0.3), signals::sine(233.0, kRate, kFrames, 0.3, 0.7)};
    const std::vector<float> hiss = signals::whiteNoise(kFrames, 0.4, 7);
    for (auto& ch : x)
        for (int i = 0; i < kFrames; ++i)
            if (i % 9600 < 2400) ch[i] += hiss[i];
    return x;
}

zur::VostralParams presetParams(const std::string& name) {
    zur::VostralParams p;
    for (const auto& preset : Vostral::factoryPresets())
        if (name == preset.name)
            for (int id = 0; id < zur::VostralParams::kCount; ++id)
                p[id] = preset.values[static_cast<size_t>(id)];
    p.delayTimeMs = 375.0f;
    return p;
}

// Every module on, the monitor returns too.
zur::VostralParams everyModule() {
    zur::VostralParams p = presetParams("Lead Vocal - Warm");
    for (float zur::VostralParams::*on :
         {&zur::VostralParams::preampOn, &zur::VostralParams::gateOn, &zur::VostralParams::deEsserOn,
          &zur::VostralParams::optoOn, &zur::VostralParams::eqOn, &zur::VostralParams::satOn,
          &zur::VostralParams::densityOn, &zur::VostralParams::midSideOn, &zur::VostralParams::reverbOn,
          &zur::VostralParams::delayOn, &zur::VostralParams::limiterOn, &zur::VostralParams::monitor})
        p.*on = 1.0f;
    p.deEssAmount = 8.0f;
    p.gateThreshold = -30.0f;
    return p;
}

Channels render(const Channels& in, int block, const zur::VostralParams& p, bool realtime) {
    zur::VostralDSP dsp;
    dsp.prepare(kRate);
    return testing_support::renderChain(dsp, in, 2, block, p, false, realtime);
}

struct Case {
    const char* name;
    zur::VostralParams params;
    bool realtime;
};

}  // namespace

TEST(BlockIndependence, OddHostBlocksRenderWhatWholeBlocksDo) {
    const Channels in = program();
    const Case cases[] = {{"Lead Vocal - Warm", presetParams("Lead Vocal - Warm"), false},
                          {"Podcast Voice", presetParams("Podcast Voice"), false},
                          {"TRACK - MONITOR, live", presetParams("TRACK - MONITOR"), true},
                          {"every module, live", everyModule(), true}};
    for (const Case& c : cases) {
        const Channels whole = render(in, 512, c.params, c.realtime);
        for (int block : {1, 7, 33, 100}) {
            const Channels split = render(in, block, c.params, c.realtime);
            double largest = 0.0;
            for (int ch = 0; ch < 2; ++ch)
                largest = std::max(largest, testing_support::maxAbsDiff(whole[ch], split[ch], 0, kFrames));
            std::printf("%s, %d-frame blocks against 512: %s\n", c.name, block,
                        largest == 0.0 ? "identical"
                                       : (std::to_string(20.0 * std::log10(largest)) + " dBFS").c_str());
            EXPECT_LE(largest, kLargestDifference) << c.name << ", " << block << "-frame blocks";
        }
    }
}
