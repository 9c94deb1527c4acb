// The render summary's sample and true peak, against libebur128's own true-peak meter: the figures must
// be the very same doubles, whatever the rate, the channel count and the way the audio arrives.
#include <ebur128.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "audio/TruePeakMeter.h"
#include "support/Signals.h"

using namespace vostral;

namespace {

using Channels = std::vector<std::vector<float>>;

// The channels of a case must be equally long, because the helpers below take the frame count from
// the first one.
struct Case {
    std::string name;
    double sampleRate;
    Channels channels;
    size_t chunkFrames;  // how many frames each call hands over
};

// Silence, one denormal sample, then noise loud enough to overshoot between samples.
std::vector<float> burstAfterSilence(int frames) {
    std::vector<float> x(static_cast<size_t>(frames), 0.0f);
    // With 20011 frames the burst is 2501 long and starts at frame 10005, leaving silence on both
    // sides.
    const std::vector<float> burst = signals::whiteNoise(frames / 8, 0.9, 3);
    std::copy(burst.begin(), burst.end(), x.begin() + frames / 2);
    // Just before the burst; 1e-40 is below the smallest normal float, about 1.2e-38, but is not
    // zero.
    x[static_cast<size_t>(frames / 2 - 1)] = 1e-40f;
    return x;
}

std::vector<Case> cases() {
    const int n = 20011;  // a prime, so no chunk size divides it
    std::vector<Case> list;
    // libebur128 chooses its oversampling by sample rate, so these rates take it through different
    // interpolation paths.
    for (const double fs : {44100.0, 48000.0, 96000.0, 192000.0}) {
        const std::string rate = std::to_string(static_cast<int>(fs));
        list.push_back({"sine fs/4, stereo " + rate,
                        fs,
                        {signals::quarterRateSine(fs, n), signals::quarterRateSine(fs, n, 0.5)},
                        512});
        list.push_back({"noise, mono " + rate, fs, {signals::whiteNoise(n, 0.7, 5)}, 1000});
        list.push_back({"burst after silence, stereo " + rate,
                        fs,
                        {burstAfterSilence(n), signals::noiseBursts(fs, n, 9)},
                        37});
    }
    // Single-frame calls make the meter carry its whole interpolation history from one call to the
    // next.
    list.push_back({"clipped drums, one frame at a time",
                    48000.0,
                    {signals::clippedDrums(48000.0, 3001), signals::clippedDrums(48000.0, 3001, 8)},
                    1});
    // The chunk of 1048576 frames exceeds the signal, so the loop in measuredInChunks runs once.
    list.push_back({"noise, all in one call", 88200.0, {signals::whiteNoise(n, 1.0, 6)}, 1u << 20});
    list.push_back({"too quiet to be anything but denormal",
                    48000.0,
                    {std::vector<float>(4096, 1e-39f), signals::whiteNoise(4096, 1e-39, 2)},
                    700});
    return list;
}

// The reference gets the whole signal, interleaved, in a single call, so chunk boundaries cannot
// affect the expected figures.
std::vector<double> libebur128TruePeaks(const Case& c) {
    ebur128_state* st = ebur128_init(static_cast<unsigned>(c.channels.size()),
                                     static_cast<unsigned long>(c.sampleRate), EBUR128_MODE_TRUE_PEAK);
    const size_t frames = c.channels[0].size();
    std::vector<float> interleaved;
    for (size_t i = 0; i < frames; ++i)
        for (const auto& channel : c.channels) interleaved.push_back(channel[i]);
    ebur128_add_frames_float(st, interleaved.data(), frames);
    std::vector<double> peaks(c.channels.size());
    for (unsigned ch = 0; ch < peaks.size(); ++ch) ebur128_true_peak(st, ch, &peaks[ch]);
    ebur128_destroy(&st);
    return peaks;
}

// Passes one pointer per channel, moved on by the frames already done. The last chunk is cut to
// what is left: 20011 frames in chunks of 512 end with one of 43. A chunk size of zero would never
// finish.
TruePeakMeter measuredInChunks(const Case& c) {
    TruePeakMeter meter(static_cast<unsigned>(c.channels.size()), c.sampleRate);
    const size_t frames = c.channels[0].size();
    for (size_t done = 0; done < frames; done += c.chunkFrames) {
        std::vector<const float*> from;
        for (const auto& channel : c.channels) from.push_back(channel.data() + done);
        meter.add(from.data(), std::min(c.chunkFrames, frames - done));
    }
    return meter;
}

}  // namespace

// EXPECT_EQ on doubles allows no rounding difference, unlike EXPECT_DOUBLE_EQ. The true peak is
// held against the library, the sample peak against a direct scan of the channel by the signal
// helper.
TEST(TruePeakMeter, GivesLibebur128sFiguresExactly) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        const std::vector<double> expected = libebur128TruePeaks(c);
        const TruePeakMeter meter = measuredInChunks(c);
        for (unsigned ch = 0; ch < expected.size(); ++ch) {
            EXPECT_EQ(meter.truePeak(ch), expected[ch]) << "channel " << ch;
            EXPECT_EQ(meter.samplePeak(ch), signals::peak(c.channels[ch])) << "channel " << ch;
        }
    }
}
