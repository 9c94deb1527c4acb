// Damaged input, as a misbehaving upstream plug-in or a corrupt file delivers it: a NaN, an infinity or
// a sample beyond ±1e6 (+120 dBFS, up to the largest float) enters the strip as silence and is counted,
// and a loud sample just inside that bound runs through every stage without leaving any of them unable
// to recover. Each fault is rendered beside the same input with
// the damaged samples set to 0, through the loaded bundle as a host would.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "protocol/VostralProtocol.h"
#include "support/Signals.h"
#include "support/TestHost.h"

using namespace testing_support;

namespace {

using enum VostralParam::Id;
using Channels = std::vector<std::vector<float>>;

constexpr double kRate = 48000.0;
constexpr UInt32 kChannels = 2;
constexpr UInt32 kBlock = 512;
constexpr int kFrames = 3 * static_cast<int>(kRate);
constexpr int kFaultAt = 8 * static_cast<int>(kBlock) + 100;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();

struct Fault {
    const char* name;
    float value;
    int length;     // consecutive frames
    bool leftOnly;  // the right channel stays intact
    UInt64 replaced;
    // With modules engaged, whether the output rejoins the undamaged render bit for bit within the
    // render; with every module off it must, once the latency has passed.
    bool rejoinsEngaged;
};

// A replaced sample is exactly the undamaged render's 0, so those renders never differ at all. A 1e6
// sample is still admitted and goes through: with every module off only the latency rings carry it, but
// an engaged strip reacts as it must to a peak 120 dB over full scale, with seconds of gain reduction in
// the compressor and the limiter and filter tails (the 3 Hz DC blockers) that take seconds to decay
// under the float resolution. What it must not do is leave any state non-finite.
const Fault kFaults[] = {
    {"NaN", kNaN, 1, false, 2, true},
    {"PlusInfinity", kInfinity, 1, false, 2, true},
    {"MinusInfinity", -kInfinity, 1, false, 2, true},
    {"AtBound", 1e6f, 1, false, 0, false},
    {"AtBoundNegative", -1e6f, 1, false, 0, false},
    {"BeyondBound", 1.5e6f, 1, false, 2, true},
    {"Huge", 1e30f, 1, false, 2, true},
    {"HugeNegative", -1e30f, 1, false, 2, true},
    {"LargestFloat", std::numeric_limits<float>::max(), 1, false, 2, true},
    {"LowestFloat", std::numeric_limits<float>::lowest(), 1, false, 2, true},
    {"LargestFloatBurst", std::numeric_limits<float>::max(), 300, false, 600, true},
    {"NaNBurst", kNaN, 300, false, 600, true},
    {"NaNLeftOnly", kNaN, 1, true, 1, true},
};
constexpr double kFlushSeconds = 0.01;  // the latency, 281 frames

enum class Setup { AllOff, EveryModuleOn, MonitorOn };

struct Case {
    Fault fault;
    Setup setup;
};

const char* setupName(Setup s) {
    switch (s) {
        case Setup::AllOff:
            return "AllOff";
        case Setup::EveryModuleOn:
            return "EveryModuleOn";
        case Setup::MonitorOn:
            return "MonitorOn";
    }
    return "";
}

void configure(TestUnit& unit, Setup setup) {
    const bool on = setup != Setup::AllOff;
    for (AudioUnitParameterID id :
         {kPreamp, kGate, kDeEsser, kOpto, kEq, kThreeTubeSat, kDensity, kMidSide, kLimiter})
        unit.setParameter(id, on ? 1.0f : 0.0f);
    if (on)
        for (auto [id, v] : {std::pair{kDrive, 20.0f},
                             {kDeEssAmount, 5.0f},
                             {kPeakReduction, 5.0f},
                             {kEqLow, 3.0f},
                             {kSatMid, 5.0f},
                             {kDensityAmount, 5.0f}})
            unit.setParameter(id, v);
    const float monitor = setup == Setup::MonitorOn ? 1.0f : 0.0f;
    for (AudioUnitParameterID id : {kReverb, kDelay, kMonitor}) unit.setParameter(id, monitor);
}

struct Rendered {
    Channels out;
    UInt64 replaced = 0;
};

Rendered render(const Channels& input, Setup setup) {
    TestUnit unit;
    EXPECT_EQ(unit.setFormat(kAudioUnitScope_Input, kRate, kChannels), noErr);
    EXPECT_EQ(unit.setFormat(kAudioUnitScope_Output, kRate, kChannels), noErr);
    EXPECT_EQ(AudioUnitInitialize(unit), noErr);
    configure(unit, setup);
    Rendered r;
    r.out = renderThrough(unit, input, kChannels, kBlock);
    EXPECT_EQ(unit.get(VostralProperty::kReplacedInput, r.replaced), noErr);
    return r;
}

Channels damaged(Channels input, const Fault& f, float value) {
    for (size_t c = 0; c < input.size(); ++c) {
        if (f.leftOnly && c > 0) continue;
        for (int i = 0; i < f.length; ++i) input[c][kFaultAt + i] = value;
    }
    return input;
}

int nonFiniteBlocks(const Channels& out) {
    int bad = 0;
    for (size_t at = 0; at < out[0].size(); at += kBlock) {
        bool finite = true;
        for (const auto& ch : out)
            for (size_t i = at; i < std::min(at + kBlock, ch.size()); ++i)
                finite = finite && std::isfinite(ch[i]);
        bad += !finite;
    }
    return bad;
}

// The last frame at which the two renders differ, or -1.
long lastDifference(const Channels& a, const Channels& b) {
    long last = -1;
    for (size_t c = 0; c < a.size(); ++c)
        for (size_t i = 0; i < a[c].size(); ++i)
            if (a[c][i] != b[c][i]) last = std::max(last, static_cast<long>(i));
    return last;
}

class BadInput : public ::testing::TestWithParam<Case> {};

}  // namespace

TEST_P(BadInput, EntersAsSilenceAndLeavesNoTrace) {
    const Fault& f = GetParam().fault;
    const Channels input{signals::whiteNoise(kFrames, 0.25, 1), signals::whiteNoise(kFrames, 0.25, 2)};
    const Rendered bad = render(damaged(input, f, f.value), GetParam().setup);
    const Rendered clean = render(damaged(input, f, 0.0f), GetParam().setup);

    const long last = lastDifference(bad.out, clean.out);
    std::printf(
        "%s, %s: %llu samples replaced, last difference from the clean render %.3f s after the fault\n",
        f.name, setupName(GetParam().setup), static_cast<unsigned long long>(bad.replaced),
        last < 0 ? 0.0 : static_cast<double>(last - kFaultAt) / kRate);
    EXPECT_EQ(nonFiniteBlocks(bad.out), 0);
    EXPECT_EQ(bad.replaced, f.replaced);
    EXPECT_EQ(clean.replaced, 0u);
    if (f.rejoinsEngaged || GetParam().setup == Setup::AllOff) {
        EXPECT_LT(last, kFaultAt + static_cast<long>(kFlushSeconds * kRate))
            << "still differs after the flush";
    }
}

namespace {
std::vector<Case> everyFaultInEverySetup() {
    std::vector<Case> cases;
    for (const Fault& f : kFaults)
        for (Setup s : {Setup::AllOff, Setup::EveryModuleOn, Setup::MonitorOn}) cases.push_back({f, s});
    return cases;
}
}  // namespace

INSTANTIATE_TEST_SUITE_P(Strip, BadInput, ::testing::ValuesIn(everyFaultInEverySetup()),
                         [](const auto& info) {
                             return std::string(info.param.fault.name) + "_" + setupName(info.param.setup);
                         });

// A host that renders the damage in many small calls sees the same count.
TEST(BadInputCount, AddsUpAcrossCallsAndClearsOnReset) {
    TestUnit unit;
    ASSERT_EQ(unit.setFormat(kAudioUnitScope_Input, kRate, kChannels), noErr);
    ASSERT_EQ(unit.setFormat(kAudioUnitScope_Output, kRate, kChannels), noErr);
    ASSERT_EQ(AudioUnitInitialize(unit), noErr);
    Channels input{signals::whiteNoise(4096, 0.25, 1), signals::whiteNoise(4096, 0.25, 2)};
    for (int i = 0; i < 4096; i += 100) input[i % 200 == 0 ? 0 : 1][i] = kNaN;
    renderThrough(unit, input, kChannels, 7);
    UInt64 replaced = 0;
    ASSERT_EQ(unit.get(VostralProperty::kReplacedInput, replaced), noErr);
    EXPECT_EQ(replaced, 41u);
    // A host reset takes effect on the audio thread, at the next processed block.
    ASSERT_EQ(AudioUnitReset(unit, kAudioUnitScope_Global, 0), noErr);
    Channels clean{signals::whiteNoise(64, 0.25, 3), signals::whiteNoise(64, 0.25, 4)};
    renderThrough(unit, clean, kChannels, 64);
    ASSERT_EQ(unit.get(VostralProperty::kReplacedInput, replaced), noErr);
    EXPECT_EQ(replaced, 0u);
}
