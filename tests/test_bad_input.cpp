// One non-finite sample in the input: what it does to the block it arrives in, to later blocks and to the
// meters, and that the host's reset brings clean output back. The strip does not screen its input; these
// tests pin down the behaviour a host sees.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

#include "plugin/VostralParam.h"
#include "support/Signals.h"
#include "support/TestHost.h"

using namespace testing_support;

namespace {

using enum VostralParam::Id;

constexpr double kRate = 48000.0;
constexpr UInt32 kChannels = 2;
constexpr UInt32 kBlock = 512;
constexpr int kCleanBlocks = 8;   // before the bad sample
constexpr int kLaterBlocks = 40;  // after it: almost half a second
constexpr UInt32 kBadAt = 100;    // frame of the bad sample in its block, left channel only

struct Case {
    const char* name;
    float bad;
    bool monitor;  // reverb and delay heard
};

struct Observed {
    int badInItsBlock = 0;         // non-finite output samples in the block of the bad sample
    int laterBlocksWithBad = 0;    // later blocks with any non-finite output sample
    bool lastBlockAllBad = false;  // the last later block is non-finite throughout
    int badMetersAfter = 0;        // meter parameters that are not finite afterwards
    bool cleanAfterReset = false;
};

int nonFinite(HostBuffers& out) {
    int n = 0;
    for (UInt32 c = 0; c < out.channels(); ++c)
        for (float v : out.samples(c)) n += !std::isfinite(v);
    return n;
}

class BadInput : public ::testing::TestWithParam<Case> {
  protected:
    void SetUp() override {
        ASSERT_EQ(unit.setFormat(kAudioUnitScope_Input, kRate, kChannels), noErr);
        ASSERT_EQ(unit.setFormat(kAudioUnitScope_Output, kRate, kChannels), noErr);
        ASSERT_EQ(AudioUnitInitialize(unit), noErr);
        // Every module of the record path engaged with some work to do; the monitor returns as the case says.
        for (AudioUnitParameterID id : {kPreamp, kGate, kDeEsser, kOpto, kEq, kThreeTubeSat, kDensity, kMidSide, kLimiter})
            unit.setParameter(id, 1.0f);
        for (auto [id, v] :
             {std::pair{kDrive, 20.0f}, {kDeEssAmount, 5.0f}, {kPeakReduction, 5.0f}, {kEqLow, 3.0f}, {kSatMid, 5.0f},
              {kDensityAmount, 5.0f}})
            unit.setParameter(id, v);
        const float monitor = GetParam().monitor ? 1.0f : 0.0f;
        for (AudioUnitParameterID id : {kReverb, kDelay, kMonitor}) unit.setParameter(id, monitor);
        ASSERT_EQ(unit.setInputCallback(pull, this), noErr);
    }

    // The host's input: the looping noise, with the bad sample when one is due.
    static OSStatus pull(void* self, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32,
                         UInt32 frames, AudioBufferList* data) {
        auto& test = *static_cast<BadInput*>(self);
        if (test.position + frames > test.input[0].size()) test.position = 0;
        for (UInt32 c = 0; c < data->mNumberBuffers; ++c)
            std::copy_n(test.input[c].begin() + static_cast<long>(test.position), frames,
                        static_cast<float*>(data->mBuffers[c].mData));
        if (test.badDue) static_cast<float*>(data->mBuffers[0].mData)[kBadAt] = GetParam().bad;
        test.position += frames;
        return noErr;
    }

    // One block of the looping noise, with `bad` at kBadAt in the left channel when asked.
    int renderBlock(bool withBad = false) {
        badDue = withBad;
        const AudioTimeStamp time = timeStampAt(sampleTime);
        AudioUnitRenderActionFlags flags = 0;
        EXPECT_EQ(AudioUnitRender(unit, &flags, &time, 0, kBlock, output.point(kBlock)), noErr);
        sampleTime += kBlock;
        return nonFinite(output);
    }

    int badMeters() {
        int n = 0;
        for (AudioUnitParameterID id = 46; id < 50; ++id) n += !std::isfinite(unit.parameter(id));
        return n;
    }

    TestUnit unit;
    std::vector<std::vector<float>> input{signals::whiteNoise(static_cast<int>(kRate), 0.25, 1),
                                          signals::whiteNoise(static_cast<int>(kRate), 0.25, 2)};
    size_t position = 0;
    bool badDue = false;
    HostBuffers output{kChannels, kBlock};
    double sampleTime = 0.0;
};

}  // namespace

TEST_P(BadInput, OneSampleAndAHostReset) {
    for (int b = 0; b < kCleanBlocks; ++b) ASSERT_EQ(renderBlock(), 0) << "clean input, clean output";
    Observed seen;
    seen.badInItsBlock = renderBlock(true);
    int last = 0;
    for (int b = 0; b < kLaterBlocks; ++b) {
        last = renderBlock();
        seen.laterBlocksWithBad += last > 0;
    }
    seen.lastBlockAllBad = last == static_cast<int>(kBlock * kChannels);
    seen.badMetersAfter = badMeters();

    ASSERT_EQ(AudioUnitReset(unit, kAudioUnitScope_Global, 0), noErr);
    int afterReset = 0;
    for (int b = 0; b < kCleanBlocks; ++b) afterReset += renderBlock();
    seen.cleanAfterReset = afterReset == 0 && badMeters() == 0;

    std::printf(
        "%s: %d bad samples in its block, %d of %d later blocks bad (last block all bad: %s), "
        "%d meters not finite, clean after reset: %s\n",
        GetParam().name, seen.badInItsBlock, seen.laterBlocksWithBad, kLaterBlocks,
        seen.lastBlockAllBad ? "yes" : "no", seen.badMetersAfter, seen.cleanAfterReset ? "yes" : "no");
    // One bad sample poisons the filter and detector state of the strip: the rest of its block on both
    // channels and every block after it come out non-finite, whatever is switched on, until the host
    // resets the unit. The meters clamp what they show and stay finite.
    EXPECT_GT(seen.badInItsBlock, 0);
    EXPECT_EQ(seen.laterBlocksWithBad, kLaterBlocks);
    EXPECT_TRUE(seen.lastBlockAllBad);
    EXPECT_EQ(seen.badMetersAfter, 0);
    EXPECT_TRUE(seen.cleanAfterReset);
}

INSTANTIATE_TEST_SUITE_P(
    Strip, BadInput,
    ::testing::Values(Case{"NaN, record path", std::numeric_limits<float>::quiet_NaN(), false},
                      Case{"NaN, with monitor returns", std::numeric_limits<float>::quiet_NaN(), true},
                      Case{"infinity, record path", std::numeric_limits<float>::infinity(), false},
                      Case{"infinity, with monitor returns", std::numeric_limits<float>::infinity(), true}),
    [](const auto& info) {
        const Case& c = info.param;
        return std::string(std::isnan(c.bad) ? "NaN" : "Infinity") +
               (c.monitor ? "WithMonitor" : "RecordPath");
    });
