#include "LoudnessMeter.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vostral {

namespace {
constexpr size_t kChunkFrames = 16384;
}  // namespace

LoudnessMeter::LoudnessMeter(unsigned channels, double sampleRate)
    : state_(ebur128_init(channels, static_cast<unsigned long>(sampleRate),
                          EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK)),
      channels_(channels),
      chunk_(kChunkFrames * channels) {}

LoudnessMeter::~LoudnessMeter() {
    if (state_ != nullptr) ebur128_destroy(&state_);
}

void LoudnessMeter::add(const float* const* channels, size_t frames) {
    for (unsigned c = 0; c < channels_; ++c)
        for (size_t i = 0; i < frames; ++i)
            peak_ = std::max(peak_, static_cast<double>(std::fabs(channels[c][i])));
    for (size_t done = 0; done < frames;) {
        const size_t n = std::min(frames - done, kChunkFrames - chunkFrames_);
        float* to = chunk_.data() + chunkFrames_ * channels_;
        for (size_t i = 0; i < n; ++i)
            for (unsigned c = 0; c < channels_; ++c) to[i * channels_ + c] = channels[c][done + i];
        chunkFrames_ += n;
        done += n;
        if (chunkFrames_ == kChunkFrames) flush();
    }
}

void LoudnessMeter::flush() {
    if (state_ != nullptr && chunkFrames_ > 0) ebur128_add_frames_float(state_, chunk_.data(), chunkFrames_);
    chunkFrames_ = 0;
}

double LoudnessMeter::truePeak() {
    flush();
    double peak = 0.0;
    for (unsigned c = 0; state_ != nullptr && c < channels_; ++c) {
        double p = 0.0;
        if (ebur128_true_peak(state_, c, &p) == EBUR128_SUCCESS) peak = std::max(peak, p);
    }
    return peak;
}

double LoudnessMeter::loudness() {
    flush();
    double lufs = -std::numeric_limits<double>::infinity();
    if (state_ != nullptr) ebur128_loudness_global(state_, &lufs);
    return lufs;
}

}  // namespace vostral
