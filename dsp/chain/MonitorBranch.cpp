#include "dsp/chain/MonitorBranch.h"

#include <cmath>

namespace zur {

namespace {
// A fading return is stopped once it falls below this; about 140 ms after leaving level 1.
constexpr float kSilentLevel = 0.00001f;
// The delay's return level is fixed; DELAY FEEDBACK and DELAY TIME shape the echoes.
constexpr float kDelayReturn = 0.7f;
constexpr float kMinDelayMs = 1.0f;
constexpr float kMaxDelayMs = 4100.0f;
constexpr float kHalfPi = 1.57079632679f;

// REVERB MIX sets the return on a sine-squared law: 50 % gives 0.5, 100 % gives 1.
float reverbTarget(const VostralParams& p) {
    const float s = std::sin(clampf(p.reverbMix, 0.0f, 100.0f) * 0.01f * kHalfPi);
    return s * s;
}

// Channel pointers into a sub-block buffer, as the modules take them.
struct Channels {
    const float* in[kMaxChannels];
    float* out[kMaxChannels];
    Channels(const Block& from, Block& to) {
        for (int c = 0; c < kMaxChannels; ++c) in[c] = from[c].data(), out[c] = to[c].data();
    }
};
}  // namespace

void MonitorBranch::prepare(float sampleRate, kernel::Path path) {
    blockCoef_ = blockCoefficients(sampleRate);
    reverb_.prepare(sampleRate, path);
    delay_.prepare(sampleRate, path);
    reset();
}

void MonitorBranch::reset() {
    reverb_.reset();
    delay_.reset();
    reverbLevel_ = Ramp{};
    delayLevel_ = Ramp{};
    reverbRunning_ = delayRunning_ = false;
    wet_ = reverbOut_ = delayOut_ = Block{};
}

void MonitorBranch::process(const Block& work, int channels, int n, const VostralParams& params, bool active,
                            int phase) {
    phase_ = phase;
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < n; ++i) wet_[c][i] = 0.0f;
    runReverb(work, channels, n, params, active);
    runDelay(work, channels, n, params, active);
}

// Only REVERB DECAY reaches the plate; pre-delay, damping, filters, width and trim are fixed and the
// module runs fully wet, its return level doing the mixing.
RevzurParams MonitorBranch::reverbParams(const VostralParams& p) {
    return RevzurParams{.preDelayMs = 20.0f,
                        .decaySeconds = clampf(p.reverbDecay, 0.3f, 8.0f),
                        .damping = 40.0f,
                        .lowCutHz = 120.0f,
                        .highCutHz = 9000.0f,
                        .width = 100.0f,
                        .mix = 100.0f,
                        .trimDb = 0.0f,
                        .spare = 0.0f,
                        .modDepth = 50.0f,
                        .freeze = 0.0f};
}

DelzurParams MonitorBranch::delayParams(const VostralParams& p) {
    const float t = clampf(p.delayTimeMs, kMinDelayMs, kMaxDelayMs);
    return DelzurParams{.timeLeftMs = t,
                        .timeRightMs = t,
                        .feedback = clampf(p.delayFeedback, 0.0f, 100.0f),
                        .lowCutHz = 200.0f,
                        .highCutHz = 3500.0f,
                        .width = 120.0f,
                        .mix = 100.0f,
                        .trimDb = 0.0f,
                        .spare = 0.0f,
                        .modDepth = 20.0f,
                        .duck = 20.0f,
                        .freeze = 0.0f,
                        .pingPong = 1};
}

// REVERB MIX at 0 lets the level reach 0 and stops processing, but the reverb stays marked running:
// raising the mix again resumes the same tank without a reset.
void MonitorBranch::runReverb(const Block& work, int channels, int n, const VostralParams& params,
                              bool active) {
    const bool on = active && isOn(params.reverbOn);
    float target = 0.0f;
    if (on) {
        if (!reverbRunning_) {
            reverb_.reset();
            reverbRunning_ = true;
        }
        target = reverbTarget(params);
    }
    glide(reverbLevel_, target);
    if (reverbRunning_ && !reverbLevel_.silent()) {
        Channels io(work, reverbOut_);
        reverb_.process(io.in, io.out, channels, n, reverbParams(params));
        addReturn(reverbOut_, reverbLevel_, channels, n);
    }
    if (!on && reverbLevel_.value == 0.0f) reverbRunning_ = false;
}

void MonitorBranch::runDelay(const Block& work, int channels, int n, const VostralParams& params,
                             bool active) {
    const bool on = active && isOn(params.delayOn);
    if (on && !delayRunning_) {
        delay_.reset();
        delayRunning_ = true;
    }
    glide(delayLevel_, on ? kDelayReturn : 0.0f);
    if (delayRunning_ && !delayLevel_.silent()) {
        Channels io(work, delayOut_);
        delay_.process(io.in, io.out, channels, n, delayParams(params));
        addReturn(delayOut_, delayLevel_, channels, n);
    }
    if (!on && delayLevel_.value == 0.0f) delayRunning_ = false;
}

// A level that never lands on its target would carry the rounding of every split step for good, so
// it moves once per sub-block of the stream, on its first frame, by a whole sub-block's step, and the
// frames of the sub-block take their share of that step wherever a call splits it.
void MonitorBranch::glide(Ramp& level, float target) {
    if (phase_ == 0) level.glide(target, blockCoef_.at(kSubBlock), kSilentLevel);
}

void MonitorBranch::addReturn(const Block& out, const Ramp& level, int channels, int n) {
    float m[kSubBlock];
    level.weightsAcross(m, phase_, n, kSubBlock);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < n; ++i) wet_[c][i] += out[c][i] * m[i];
}

}  // namespace zur
