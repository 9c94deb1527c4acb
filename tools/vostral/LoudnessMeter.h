#pragma once

#include <ebur128.h>

#include <vector>

namespace vostral {

// Sample peak, true peak (libebur128, 4x oversampled) and integrated loudness (libebur128, EBU R128),
// measured as the audio goes by, so a file of any length is measured in a chunk of memory.
class LoudnessMeter {
  public:
    LoudnessMeter(unsigned channels, double sampleRate);
    ~LoudnessMeter();
    LoudnessMeter(const LoudnessMeter&) = delete;
    LoudnessMeter& operator=(const LoudnessMeter&) = delete;

    void add(const float* const* channels, size_t frames);

    // Linear full-scale figures; loudness in LUFS, -inf for silence.
    double samplePeak() const { return peak_; }
    double truePeak();
    double loudness();

  private:
    void flush();

    ebur128_state* state_ = nullptr;
    unsigned channels_;
    double peak_ = 0.0;
    std::vector<float> chunk_;  // interleaved, for libebur128
    size_t chunkFrames_ = 0;
};

}  // namespace vostral
