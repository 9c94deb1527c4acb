#include "dsp/chain/OutputStage.h"

#include <algorithm>
#include <cmath>

#include "dsp/core/DspMath.h"
#include "dsp/core/KernelPath.h"

namespace zur {

namespace {
float midSideTarget(const VostralParams& p, bool mono) {
    return !mono && isOn(p.midSideOn) ? 1.0f : 0.0f;
}
float limiterTarget(const VostralParams& p) {
    return isOn(p.limiterOn) ? 1.0f : 0.0f;
}
constexpr float kSixDb = 1.9952623844146729f;
constexpr float kLookaheadSeconds = 0.0015f;
constexpr float kCeilingDb = -0.3f;
constexpr float kLimiterScale = 1.0f;
}  // namespace

int OutputStage::latencyAt(float sampleRate) {
    return ZurCleanLimiter::lookaheadAt(sampleRate, kLookaheadSeconds) +
           ZurCleanLimiter::kLatencyBeyondLookahead + ZurCleanLimiter::kOversamplerDelay;
}

void OutputStage::prepare(float sampleRate, kernel::Path path) {
    path_ = path;
    blockCoef_ = blockCoefficients(sampleRate);
    limiter_.prepare(sampleRate, kLookaheadSeconds, path);
    // The slow program envelope releases over 0.8 s, twice the limiter's own choice, so the level of
    // sustained hot material recovers gently instead of pumping; the other two restate its defaults.
    const double fs = limiter_.sampleRate;
    limiter_.releaseCoef = ZurCleanLimiter::timeCoef(0.006, fs);
    limiter_.slowAttackCoef = ZurCleanLimiter::timeCoef(0.275, fs);
    limiter_.slowReleaseCoef = ZurCleanLimiter::timeCoef(0.8, fs);
    vuDt_ = 1.0f / sampleRate;
}

void OutputStage::reset() {
    for (auto& ring : limiterDelay_) sizeRing(ring, latency());
    limiter_.reset();
    vuPosition_ = vuVelocity_ = vuPeak_ = 0.0f;
}

void OutputStage::prime(const VostralParams& params, bool mono) {
    midSideMix_.prime(midSideTarget(params, mono));
    outputDb_.prime(params.output);
    limiterMix_.prime(limiterTarget(params));
}

void OutputStage::processMidSide(Block& work, Block& pre, int channels, int n, const VostralParams& params,
                                 bool mono) {
    midSideMix_.step(midSideTarget(params, mono), blockCoef_.at(n));
    if (channels < 2 || midSideMix_.silent()) return;
    copyBlock(pre, work, channels, n);

    const float w = std::max(params.width, 0.0f);
    const float widthGain = w < 200.0f ? 0.01f * w : 2.0f;
    const float m = std::max(params.msMid, -6.0f);
    const float midGain = m < 6.0f ? dbToGain(m) : kSixDb;
    const float sideGain = dbToGain(clampf(params.msSide, -6.0f, 6.0f)) * widthGain;
    for (int i = 0; i < n; ++i) {
        const float l = work[0][i], r = work[1][i];
        const float mid = (l + r) * 0.5f * midGain;
        const float side = (l - r) * 0.5f * sideGain;
        work[0][i] = mid + side;
        work[1][i] = mid - side;
    }
    midSideMix_.blend(work, pre, channels, n);
}

// The limiter is ticked on every frame, on or off (and with no channels, on an unchanged frame), so
// switching it on fades in a limiter that is already tracking; the dry side runs through a ring of
// the limiter's own latency so the two stay aligned and the crossfade never shifts the signal in time.
void OutputStage::processOutput(Block& work, int channels, int n, int phase, const VostralParams& params) {
    phase_ = phase;
    outputDb_.step(clampf(params.output, -12.0f, 12.0f), blockCoef_.at(n));
    limiterMix_.step(limiterTarget(params), blockCoef_.at(n));
    kernel::run(path_, [&] { renderOutput(work, channels, n); });
}

// Each step runs over the whole sub-block: the gain, the aligned dry copy, the limiter, the crossfade,
// then the needle, which alone needs the frames one after another.
inline void OutputStage::renderOutput(Block& work, int channels, int n) {
    float gain[kSubBlock], lambda[kSubBlock];
    rampFrames(dbToGain(outputDb_.old), dbToGain(outputDb_.value), n, gain);
    rampFrames(limiterMix_.old, limiterMix_.value, n, lambda);

    Block limited, dry;
    for (int c = 0; c < channels; ++c) {
        for (int i = 0; i < n; ++i) limited[c][i] = work[c][i] * gain[i];
        limiterDelay_[c].runBlock(limited[c].data(), dry[c].data(), n);
    }
    float* io[kMaxChannels] = {limited[0].data(), limited[1].data()};
    limiter_.process(io, channels, n, kCeilingDb, kLimiterScale);

    // Fully engaged, the limited frame is taken as it is: blending with a weight of 1 could round a
    // sample hard-clipped at the ceiling to one just above it.
    const bool full = limiterMix_.full();
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < n; ++i)
            work[c][i] = full ? limited[c][i] : dry[c][i] + (limited[c][i] - dry[c][i]) * lambda[i];
    driveNeedle(work, channels, n);
}

// A value stepping linearly from `from` by (to - from)/n per frame, summed frame by frame.
inline void OutputStage::rampFrames(float from, float to, int n, float* values) {
    const float step = (to - from) / static_cast<float>(n);
    float v = from;
    for (int i = 0; i < n; ++i, v += step) values[i] = v;
}

inline void OutputStage::driveNeedle(const Block& work, int channels, int n) {
    float peak = phase_ == 0 ? 0.0f : vuPeak_;
    for (int i = 0; i < n; ++i) {
        for (int c = 0; c < channels; ++c) peak = std::max(peak, std::fabs(work[c][i]));
        stepNeedle(peak);
        peak *= 0.9995f;
    }
    vuPeak_ = peak;
}

inline void OutputStage::stepNeedle(float peak) {
    vuVelocity_ += ((kVuGain * peak - vuPosition_) * kVuStiffness - kVuDamping * vuVelocity_) * vuDt_;
    vuPosition_ += vuVelocity_ * vuDt_;
}

}  // namespace zur
