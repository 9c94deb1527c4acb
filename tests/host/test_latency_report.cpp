// The delay compensation a host applies is whatever the latency property says when it asks, and hosts
// ask early (before Initialize) or listen for changes. The reading must match the delay the audio
// then has.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "plugin/Vostral.h"
#include "support/TestHost.h"

using namespace testing_support;

namespace {

// Checks the latency property against the delay found in rendered audio. One test takes a single
// unit through the default format, a format change, Initialize and two renders, and each step
// relies on the state left by the one before. The callback counts notifications in an int that the
// test owns.
void countCall(void* counter, AudioUnit, AudioUnitPropertyID, AudioUnitScope, AudioUnitElement) {
    ++*static_cast<int*>(counter);
}

double latencyOf(TestUnit& unit) {
    Float64 seconds = -1.0;
    EXPECT_EQ(unit.get(kAudioUnitProperty_Latency, seconds), noErr);
    return seconds;
}

}  // namespace

TEST(LatencyReport, ReadsTheFormatsLatencyBeforeInitializeAndTellsListeners) {
    TestUnit unit;
    int told = 0;
    ASSERT_EQ(AudioUnitAddPropertyListener(unit, kAudioUnitProperty_Latency, countCall, &told), noErr);
    EXPECT_DOUBLE_EQ(latencyOf(unit), 263.0 / 44100.0) << "the default format, not yet initialized";

    ASSERT_EQ(unit.setFormat(kAudioUnitScope_Input, 48000.0, 2), noErr);
    EXPECT_EQ(told, 0) << "the output format decides the latency";
    ASSERT_EQ(unit.setFormat(kAudioUnitScope_Output, 48000.0, 2), noErr);
    EXPECT_EQ(told, 1);
    const double early = latencyOf(unit);
    EXPECT_DOUBLE_EQ(early, 281.0 / 48000.0);

    // Bypass goes on before Initialize, so the impulse comes out as one peak whose shift can be
    // read directly.
    ASSERT_EQ(unit.setParameter(Vostral::kBypass, 1.0f), noErr);  // the aligned dry path: a pure delay
    std::vector<float> impulse(8192, 0.0f);
    constexpr size_t kAt = 2048;
    impulse[kAt] = 1.0f;
    InputFeed feed({impulse, impulse});
    ASSERT_EQ(feed.attach(unit), noErr);
    ASSERT_EQ(AudioUnitInitialize(unit), noErr);
    // Compared exactly, not within rounding as above: the value must be identical.
    EXPECT_EQ(latencyOf(unit), early) << "Initialize keeps what was reported before it";
    EXPECT_EQ(told, 1) << "and so tells nobody";

    HostBuffers out(2, 8192);
    AudioUnitRenderActionFlags flags = 0;
    const AudioTimeStamp time = timeStampAt(0.0);
    ASSERT_EQ(AudioUnitRender(unit, &flags, &time, 0, 4096, out.point(4096)), noErr);
    ASSERT_EQ(AudioUnitRender(unit, &flags, &time, 0, 4096, out.point(4096, 4096)), noErr);
    const std::vector<float>& left = out.samples(0);
    // Magnitudes are compared, so an inverted peak counts too. In silence the index is 0, and 0 -
    // 2048 wraps to a huge size_t that fails the check.
    const auto peak = std::max_element(left.begin(), left.end(),
                                       [](float a, float b) { return std::fabs(a) < std::fabs(b); });
    // Rounding absorbs floating-point error in seconds times rate. Here the peak belongs at 2048 +
    // 281 = 2329.
    EXPECT_EQ(static_cast<size_t>(peak - left.begin()) - kAt,
              static_cast<size_t>(std::lround(early * 48000.0)));
}
