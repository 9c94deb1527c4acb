#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "dsp/core/DelayLine.h"
#include "dsp/core/KernelPath.h"
#include "dsp/core/Simd.h"
#include "dsp/resampling/FirOversampler.h"

namespace zur {

// Output limiter: a look-ahead peak limiter driven by an inter-sample (true-peak) estimate, then a
// four-times oversampled soft clipper that only adds its clipping residual back to the signal, then a
// hard clip at the ceiling. The look-ahead stage aims 1 dB above the ceiling and leaves that last
// decibel to the clipper; two slower program envelopes level sustained hot material so the clipper
// is not worked constantly.
//
// Ticked once per sample frame; the frame that comes back is the limited input of
// delaySamples + 32 ticks earlier (look-ahead plus the oversampler's round trip).
class ZurCleanLimiter {
  public:
    static constexpr int kChannels = 2;
    static constexpr int kOversampling = 4;
    using Oversampler = FirOversamplerT<32, 920, 900>;
    static constexpr int kLatencyBeyondLookahead = 3;  // the interpolator's centre tap
    static constexpr int kOversamplerDelay = 32;       // base-rate samples through up and down

    ZurCleanLimiter() { prepare(48000.0f, 0.0015f); }

    // Sizes and designs everything, then resets. Allocates: main thread, never while rendering.
    void prepare(float sampleRate, float lookaheadSeconds, kernel::Path path = kernel::select());
    // The look-ahead in samples that prepare() chooses for this rate and time.
    static int lookaheadAt(float sampleRate, float lookaheadSeconds);

    // Clears all signal state; coefficients (including ones the owner overwrote) survive. Never allocates.
    void reset();

    // Limits one frame in place (frame[c] for c < min(channels, 2)). With no channels nothing is read
    // or written, but time still advances. Audio thread; no allocation.
    void tick(float* frame, int channels, float ceilingDb, float scale);

    // n ticks at once, in place on io[c][0..n) for c < min(channels, 2); exactly what n tick() calls on
    // the frames in turn give, at a fraction of the cost. n <= kMaxBlock. Audio thread; no allocation.
    void process(float* const* io, int channels, int n, float ceilingDb, float scale);
    static constexpr int kMaxBlock = 32;

    // 1 - exp(-1/(seconds·sampleRate)): the per-sample coefficient of a one-pole with that time constant.
    static float timeCoef(double seconds, double sampleRate);

    // Set by prepare; the owner reads them and may overwrite the three coefficients afterwards.
    float sampleRate = 48000.0f;
    int lookaheadSamples = 4;  // L
    int delaySamples = 7;      // L + 3: audio delay in front of the gain stage
    float releaseCoef = 0.0f;
    float slowAttackCoef = 0.0f;
    float slowReleaseCoef = 0.0f;

  private:
    struct WindowEntry {
        std::int64_t index;
        float db;
    };

    void setCeiling(float ceilingDb);
    void render(float* const* io, int channels, int n, float scale);
    void computeGains(float* const* io, int channels, int n, float scale, float* gains);
    void limitChannel(int ch, float* io, int n, const float* gains);
    void limitStereo(float* const* io, int n, const float* gains);
    void skipChannel(int ch, int n);
    float truePeak(const float* frame, int channels);
    float truePeakStereo(float left, float right);
    const float* pushHistory(int ch, float x);
    float windowMinimum(float req);
    void followProgram(float req2);
    void updateReduction(float windowMin);
    void smoothGains(const float* reduction, int n, float* gains);
    float clipResidual(Oversampler& os, int& quietRun, float y, float windowPeak, float ceiling);
    simd::Float2 clipResidualStereo(const float* y, const float* windowPeak, float ceiling);

    kernel::Path path_ = kernel::Path::baseline;

    // Design.
    int smoothA_ = 2;
    int smoothB_ = 3;
    int holdSamples_ = 1;
    float peakDecay_ = 0.0f;
    float fastUpCoef_ = 0.0f;
    float fastDownCoef_ = 0.0f;
    static constexpr int kLaneMultiple = 8;           // block arrays worked on lanes are padded to this
    static constexpr int kPeakTaps = 8;               // a power of two: the history ring wraps with a mask
    std::array<simd::Float4, kPeakTaps> peakTaps_{};  // peakTaps_[j][p]: tap j of phase p
    std::array<simd::Float8, kPeakTaps> peakTapsStereo_{};  // the same taps twice: lanes 4..7 for channel 1

    // Signal state.
    // The true-peak history twice over, so the kPeakTaps newest lie side by side, oldest first, from
    // historyNewest_ + 1 on.
    std::array<std::array<float, 2 * kPeakTaps>, kChannels> history_{};
    std::array<int, kChannels> historyNewest_{};
    std::array<DelayLine, kChannels> audioDelay_;
    DelayLine scaleDelay_;

    // Sliding minimum of the required gain over the last L ticks: a bounded deque whose values rise
    // from front to back, kept in a power-of-two ring reserved by prepare.
    std::vector<WindowEntry> window_;
    int windowMask_ = 0;
    int windowHead_ = 0;
    int windowSize_ = 0;
    std::int64_t counter_ = 0;

    DelayLine smoothRingA_, smoothRingB_;
    double smoothSumA_ = 0.0, smoothSumB_ = 0.0;

    float peakHold_ = 0.0f;
    float fastEnv_ = 0.0f;
    float slowEnv_ = 0.0f;
    float reductionDb_ = 0.0f;
    int holdCounter_ = 0;
    float smoothedGain_ = 1.0f;

    float ceilingDb_ = 0.0f;  // the last ceiling asked for, and its linear value
    float ceiling_ = 1.0f;
    float lookaheadQuiet_ = 0.0f;  // levels that ask neither stage for reduction (0: always ask)
    float programQuiet_ = 0.0f;
    float clipSafe_ = 0.0f;   // upsampled levels sure to stay under the clipper's knee (0: none)
    float clipQuiet_ = 0.0f;  // inputs too small for the upsampler to reach the knee (0: none)

    std::array<Oversampler, kChannels> oversampler_;
    std::array<DelayLine, kChannels> clipDelay_;
    std::array<int, kChannels> quietRun_{};  // inputs in a row too small to reach the clipper's knee
};

}  // namespace zur
