#pragma once

#include <ebur128.h>

#include "audio/InterleavedChunk.h"
#include "audio/TruePeakMeter.h"

namespace vostral {

// Sample peak, true peak (libebur128's 4x oversampling interpolator) and integrated loudness
// (libebur128, EBU R128), measured as the audio goes by, so a file of any length is measured in a chunk
// of memory.
class LoudnessMeter {
  public:
    LoudnessMeter(unsigned channels, double sampleRate);
    ~LoudnessMeter();
    LoudnessMeter(const LoudnessMeter&) = delete;
    LoudnessMeter& operator=(const LoudnessMeter&) = delete;

    void add(const float* const* channels, size_t frames);

    // Linear full-scale figures; loudness in LUFS, -inf for silence. Both peaks are infinite once a
    // sample that is not finite went by, whatever the meters made of it.
    double samplePeak() const;
    double truePeak() const;
    double loudness();

  private:
    void measureChunk(const float* interleaved, size_t frames);

    ebur128_state* state_ = nullptr;
    unsigned channels_;
    TruePeakMeter peaks_;
    bool nonFinite_ = false;
    InterleavedChunk chunk_;  // libebur128 takes interleaved frames
};

}  // namespace vostral
