/*
 * Measures peaks and integrated loudness of audio that arrives in pieces of any length. Each piece
 * goes straight to peaks_ and is also interleaved into chunk_, which is handed to libebur128
 * whenever it fills. Asking for the loudness first flushes the part-filled chunk, so the figure
 * covers everything added so far.
 */
#include "LoudnessMeter.h"

#include <algorithm>
#include <limits>

namespace vostral {

namespace {
constexpr size_t kChunkFrames = 16384;
}  // namespace

LoudnessMeter::LoudnessMeter(unsigned channels, double sampleRate)
    : state_(ebur128_init(channels, static_cast<unsigned long>(sampleRate), EBUR128_MODE_I)),
      channels_(channels),
      peaks_(channels, sampleRate),
      chunk_(kChunkFrames * channels) {}

LoudnessMeter::~LoudnessMeter() {
    if (state_ != nullptr) ebur128_destroy(&state_);
}

void LoudnessMeter::add(const float* const* channels, size_t frames) {
    peaks_.add(channels, frames);
    for (size_t done = 0; done < frames;) {
        // Takes what still fits: with 16000 frames waiting and 1000 arriving, 384 complete the
        // chunk and the other 616 start the next.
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

double LoudnessMeter::samplePeak() const {
    double peak = 0.0;
    for (unsigned c = 0; c < channels_; ++c) peak = std::max(peak, peaks_.samplePeak(c));
    return peak;
}

double LoudnessMeter::truePeak() const {
    double peak = 0.0;
    for (unsigned c = 0; c < channels_; ++c) peak = std::max(peak, peaks_.truePeak(c));
    return peak;
}

double LoudnessMeter::loudness() {
    flush();
    // Remains the answer when ebur128_init failed and state_ is null.
    double lufs = -std::numeric_limits<double>::infinity();
    if (state_ != nullptr) ebur128_loudness_global(state_, &lufs);
    return lufs;
}

}  // namespace vostral
