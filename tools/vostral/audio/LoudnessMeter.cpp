/*
 * Passes each planar block through a scan for samples that are not finite, then to the peak meter,
 * and then into a chunk that hands interleaved frames to libebur128. Peaks are current after every
 * `add`, while loudness must first flush the partly filled chunk.
 */
#include "audio/LoudnessMeter.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vostral {

namespace {
constexpr size_t kChunkFrames = 16384;
}  // namespace

LoudnessMeter::LoudnessMeter(unsigned channels, double sampleRate)
    : state_(ebur128_init(channels, static_cast<unsigned long>(sampleRate), EBUR128_MODE_I)),
      channels_(channels),
      peaks_(channels, sampleRate),
      chunk_(channels, kChunkFrames) {}

LoudnessMeter::~LoudnessMeter() {
    if (state_ != nullptr) ebur128_destroy(&state_);
}

void LoudnessMeter::add(const float* const* channels, size_t frames) {
    // The flag is never cleared, so once it is set this loop ends at once for the remaining
    // channels and for later blocks.
    for (unsigned c = 0; c < channels_ && !nonFinite_; ++c)
        nonFinite_ =
            std::any_of(channels[c], channels[c] + frames, [](float x) { return !std::isfinite(x); });
    peaks_.add(channels, frames);
    chunk_.append(channels, frames, [this](const float* chunk, size_t n) { measureChunk(chunk, n); });
}

void LoudnessMeter::measureChunk(const float* interleaved, size_t frames) {
    if (state_ != nullptr) ebur128_add_frames_float(state_, interleaved, frames);
}

double LoudnessMeter::samplePeak() const {
    if (nonFinite_) return std::numeric_limits<double>::infinity();
    double peak = 0.0;
    for (unsigned c = 0; c < channels_; ++c) peak = std::max(peak, peaks_.samplePeak(c));
    return peak;
}

double LoudnessMeter::truePeak() const {
    if (nonFinite_) return std::numeric_limits<double>::infinity();
    double peak = 0.0;
    for (unsigned c = 0; c < channels_; ++c) peak = std::max(peak, peaks_.truePeak(c));
    return peak;
}

double LoudnessMeter::loudness() {
    // After 20000 frames, 16384 have been measured and 3616 still wait in the chunk; without this
    // they would be missing from the result.
    chunk_.drain([this](const float* chunk, size_t n) { measureChunk(chunk, n); });
    double lufs = -std::numeric_limits<double>::infinity();
    if (state_ != nullptr) ebur128_loudness_global(state_, &lufs);
    return lufs;
}

}  // namespace vostral
