/*
 * Turns a finished render into the figures of the one-line report. Sample peak is scanned
 * directly, while loudness and true peak come from libebur128; both peaks stay linear until toDb
 * converts them. Gain reduction and the times are taken from the render result.
 */
#include "Summary.h"

#include <ebur128.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

namespace vostral {

namespace {

// Zero has no logarithm, so silence becomes -infinity, which decibels prints as text. Full scale,
// 1.0, is 0 dB, and 0.5 is about -6.0 dB.
double toDb(double linear) {
    return linear > 0.0 ? 20.0 * std::log10(linear) : -std::numeric_limits<double>::infinity();
}

double samplePeak(const AudioData& audio) {
    double peak = 0.0;
    for (const auto& channel : audio.channels)
        for (float x : channel) peak = std::max(peak, static_cast<double>(std::fabs(x)));
    return peak;
}

// Integrated loudness and true peak in one pass through libebur128.
void measureLoudness(const AudioData& audio, double& lufs, double& truePeak) {
    const auto channels = static_cast<unsigned>(audio.channels.size());
    // Set before anything can fail, so an early return still leaves the figures of silence.
    lufs = -std::numeric_limits<double>::infinity();
    truePeak = 0.0;
    ebur128_state* state = ebur128_init(channels, static_cast<unsigned long>(audio.sampleRate),
                                        EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK);
    if (state == nullptr) return;
    constexpr size_t kChunk = 16384;
    std::vector<float> interleaved;
    // Interleaves a chunk at a time rather than copying the whole file: 40000 frames go in as
    // 16384, 16384 and 7232.
    for (size_t start = 0; start < audio.frames(); start += kChunk) {
        const size_t n = std::min(kChunk, audio.frames() - start);
        interleaved.resize(n * channels);
        for (size_t i = 0; i < n; ++i)
            for (unsigned c = 0; c < channels; ++c)
                interleaved[i * channels + c] = audio.channels[c][start + i];
        ebur128_add_frames_float(state, interleaved.data(), n);
    }
    ebur128_loudness_global(state, &lufs);
    for (unsigned c = 0; c < channels; ++c) {
        double p = 0.0;
        // Keeps the loudest channel; a channel whose query fails is left out.
        if (ebur128_true_peak(state, c, &p) == EBUR128_SUCCESS) truePeak = std::max(truePeak, p);
    }
    ebur128_destroy(&state);
}

}  // namespace

Summary Summary::measure(const RenderResult& render) {
    Summary s;
    s.seconds = render.audio.seconds();
    s.peakDbfs = toDb(samplePeak(render.audio));
    double truePeak = 0.0;
    measureLoudness(render.audio, s.loudnessLufs, truePeak);
    s.truePeakDbtp = toDb(truePeak);
    s.gainReductionDb = render.lowestGainReductionDb;
    // Compares audio time with processor time: 60 s rendered in 0.5 s is 120x. A clock too coarse
    // to register the work gives infinity instead of a division by zero.
    s.realtime = render.cpuSeconds > 0.0 ? render.renderedSeconds / render.cpuSeconds
                                         : std::numeric_limits<double>::infinity();
    return s;
}

std::string Summary::decibels(double db) {
    if (!std::isfinite(db)) return db < 0 ? "-inf" : "inf";
    char text[32];
    // Rounds before the test for zero, so that -0.04 becomes zero here and prints as 0.0.
    const double tenths = std::round(db * 10.0) / 10.0;
    std::snprintf(text, sizeof text, "%.1f", tenths == 0.0 ? 0.0 : tenths);  // never "-0.0"
    return text;
}

std::string Summary::line() const {
    char text[256];
    std::snprintf(text, sizeof text,
                  "%.2f s, peak %s dBFS, true peak %s dBTP, %s LUFS, GR %s dB, %.0fx realtime", seconds,
                  decibels(peakDbfs).c_str(), decibels(truePeakDbtp).c_str(), decibels(loudnessLufs).c_str(),
                  decibels(gainReductionDb).c_str(), realtime);
    return text;
}

}  // namespace vostral
