#pragma once

#include "dsp/chain/Block.h"
#include "dsp/chain/Ramp.h"
#include "dsp/chain/VostralParams.h"
#include "dsp/core/DelayLine.h"
#include "dsp/core/KernelPath.h"
#include "dsp/modules/ZurCleanLimiter.h"

namespace zur {

// The last two record-path stages: mid-side (balance and width) and the output stage (OUTPUT gain,
// the true-peak limiter with its switchable crossfade against an aligned copy, and the VU needle).
class OutputStage {
  public:
    void prepare(float sampleRate, kernel::Path path = kernel::select());
    void reset();
    void prime(const VostralParams& params, bool mono);

    void processMidSide(Block& work, Block& pre, int channels, int n, const VostralParams& params, bool mono);
    // `phase` is the frame of the stream's 32-frame sub-block at which these n frames begin.
    void processOutput(Block& work, int channels, int n, int phase, const VostralParams& params);

    // Frames of delay of the limiter stage: the limiter's look-ahead delay plus its oversampler's 32.
    int latency() const { return limiter_.delaySamples + ZurCleanLimiter::kOversamplerDelay; }
    // What latency() will be once prepared for `sampleRate`.
    static int latencyAt(float sampleRate);
    float vuPosition() const { return vuPosition_; }
    float limiterMix() const { return limiterMix_.value; }

  private:
    void renderOutput(Block& work, int channels, int n);
    static void rampFrames(float from, float to, int n, float* values);
    void driveNeedle(const Block& work, int channels, int n);
    void stepNeedle(float peak);

    kernel::Path path_ = kernel::Path::baseline;

    StepCoefficients blockCoef_ = blockCoefficients(48000.0f);
    Ramp midSideMix_, outputDb_, limiterMix_;

    ZurCleanLimiter limiter_;
    DelayLine limiterDelay_[kMaxChannels];  // the gained signal, aligned with what the limiter returns

    // VU needle: a damped mass-spring (13.5 rad/s, damping ratio 0.81) driven by the decaying peak.
    static constexpr float kVuStiffness = 182.25f;
    static constexpr float kVuDamping = 21.87f;
    static constexpr float kVuGain = 1.0351422f;  // +0.3 dB, so a limited full-scale signal reads 0 VU
    float vuDt_ = 1.0f / 48000.0f;
    float vuPosition_ = 0.0f, vuVelocity_ = 0.0f;
    float vuPeak_ = 0.0f;  // the decaying peak, restarted with each of the stream's sub-blocks
    int phase_ = 0;        // where in the stream's sub-block the frames being processed begin
};

}  // namespace zur
