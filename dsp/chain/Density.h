#pragma once

#include "dsp/chain/Block.h"
#include "dsp/chain/Ramp.h"
#include "dsp/chain/VostralParams.h"
#include "dsp/core/DelayLine.h"
#include "dsp/core/KernelPath.h"
#include "dsp/resampling/QuadHalfband.h"

namespace zur {

// Seventh stage: raises the level by up to 30 dB, holds the raised peaks at full scale with a linked
// look-ahead gain reduction, and rounds off the rest with oversampled soft clipping. It runs on every
// sub-block whatever its switch, and delays its signal by latency() = lookahead() + 4 frames, on or off.
class Density {
  public:
    void prepare(float sampleRate, kernel::Path path = kernel::select());
    // Sizes and clears the rings (may allocate), clears the envelopes and halfband pairs.
    void reset();
    void prime(const VostralParams& params);
    // Runs one sub-block of `work` in place. Audio thread: never allocates.
    void process(Block& work, int channels, int n, const VostralParams& params);

    int lookahead() const { return lookahead_; }
    int latency() const { return lookahead_ + kHalfbandLatency; }
    // What latency() will be once prepared for `sampleRate`.
    static int latencyAt(float sampleRate) { return lookaheadAt(sampleRate) + kHalfbandLatency; }

  private:
    static constexpr int kHalfbandLatency = 4;
    static int lookaheadAt(float sampleRate);
    static constexpr float kEnvelopeFloorDb = -120.0f;

    struct Channel {
        float envDb = kEnvelopeFloorDb;  // peak envelope of the raised signal
        int holdCount = 0;               // frames since the envelope last rose (stops at the hold time)
        double grSum = 0.0;              // running sum of grRing, the gain-reduction window
        DelayLine grRing;                // the last `lookahead` reductions, dB
        DelayLine lookRing;              // the raised signal, delayed by `lookahead`
        DelayLine dryDelay;              // the stage input, delayed by latency()
    };

    float follow(float& envDb, int& holdCount, float levelDb) const;
    void clip(float* x, int count, float knee, float width) const;
    template <class V8>
    void resample(const Block& reduced, const Block& delayed, int channels, int n, float* wet,
                  float (*dry)[kSubBlock]);
    void shape(Block& work, const Block& reduced, const Block& delayed, int channels, int n);

    void render(Block& work, int channels, int n, const VostralParams& params);

    kernel::Path path_ = kernel::Path::baseline;
    StepCoefficients blockCoef_ = blockCoefficients(48000.0f);
    int lookahead_ = 1;
    int holdFrames_ = 1;
    float attack_ = 1.0f, releaseHeld_ = 1.0f, release_ = 1.0f;
    Ramp switch_, drive_, blend_;
    Channel channels_[kMaxChannels];
    // the clip's oversampling pair and the unshaped twin, {wet, dry} × channels
    QuadHalfbandInterpolator<> up_;
    QuadHalfbandDecimator<> down_;
};

}  // namespace zur
