#include "dsp/Density.h"

#include <algorithm>
#include <cmath>

#include "dsp/SoftSaturator.h"

namespace zur {

namespace {

constexpr double kLookaheadSeconds = 0.0033;
constexpr double kHoldSeconds = 0.05;  // the slower release waits this long after the last rise
// Envelope time constants: a near-instant attack (the look-ahead window ramps the reduction in anyway)
// and a release slow enough not to modulate low notes, slightly faster while the hold is running.
constexpr double kAttackSeconds = 0.0002;
constexpr double kReleaseHeldSeconds = 0.4104;
constexpr double kReleaseSeconds = 0.456;

constexpr float kRaiseDbPerStep = 3.0f;  // AMOUNT 0..10 raises by 0..30 dB
constexpr float kSwitchThreshold = 0.001f;
constexpr float kLevelFloor = 1e-9f;  // -180 dB: the level of silence
constexpr float kLevelOffset = 1e-12f;

// The oversampled clip bends from 0.875 and stays below 0.985; the final one catches what the
// decimator's ripple lifts back above full scale and stays below 1.16.
constexpr float kOversampledKnee = 0.875f, kOversampledWidth = 0.11f;
constexpr float kFinalKnee = 1.0f, kFinalWidth = 0.16f;

constexpr float kLn10Over20 = 0.11512925464970229f;
float dbToGain(float db) {
    return std::exp(db * kLn10Over20);
}

float switchTarget(const VostralParams& p) {
    return isOn(p.densityOn) && p.densityAmount > kSwitchThreshold ? 1.0f : 0.0f;
}
float driveTarget(const VostralParams& p) {
    return kRaiseDbPerStep * clampf(p.densityAmount, 0.0f, 10.0f);
}
float blendTarget(const VostralParams& p) {
    return clampf(p.densityMix, 0.0f, 100.0f) * 0.01f;
}

float stepCoefficient(double seconds, double rate) {
    return static_cast<float>(1.0 - std::exp(-1.0 / (seconds * rate)));
}

}  // namespace

void Density::prepare(float sampleRate) {
    const double fs = sampleRate;
    blockCoef_ = blockCoefficient(sampleRate);
    lookahead_ = std::max(1, static_cast<int>(std::lround(kLookaheadSeconds * fs)));
    holdFrames_ = static_cast<int>(kHoldSeconds * fs);
    attack_ = stepCoefficient(kAttackSeconds, fs);
    releaseHeld_ = stepCoefficient(kReleaseHeldSeconds, fs);
    release_ = stepCoefficient(kReleaseSeconds, fs);
}

void Density::reset() {
    for (Channel& ch : channels_) {
        ch.envDb = kEnvelopeFloorDb;
        ch.holdCount = 0;
        ch.grSum = 0.0;
        ch.grRing.setLength(lookahead_);
        ch.lookRing.setLength(lookahead_);
        ch.dryDelay.setLength(latency());
        ch.wetUp.reset();
        ch.dryUp.reset();
        ch.wetDown.reset();
        ch.dryDown.reset();
    }
}

void Density::prime(const VostralParams& params) {
    switch_.prime(switchTarget(params));
    drive_.prime(driveTarget(params));
    blend_.prime(blendTarget(params));
}

// Detection and gain reduction look at every channel of a frame before any is shaped, so the
// reduction can be linked; the per-channel state lives in locals for the sub-block.
void Density::process(Block& work, int channels, int n, const VostralParams& params) {
    switch_.step(switchTarget(params), blockCoef_);
    drive_.step(driveTarget(params), blockCoef_);
    blend_.step(blendTarget(params), blockCoef_);

    float envDb[kMaxChannels];
    int holdCount[kMaxChannels];
    double grSum[kMaxChannels];
    for (int c = 0; c < channels; ++c) {
        envDb[c] = channels_[c].envDb;
        holdCount[c] = channels_[c].holdCount;
        grSum[c] = channels_[c].grSum;
    }
    const bool driveMoves = drive_.old != drive_.value;
    float raise = dbToGain(drive_.old);

    for (int i = 0; i < n; ++i) {
        if (driveMoves) raise = dbToGain(drive_.at(i, n));
        float raised[kMaxChannels], gr[kMaxChannels];
        for (int c = 0; c < channels; ++c) {
            raised[c] = work[c][i] * raise;
            gr[c] = follow(envDb[c], holdCount[c], raised[c]);
        }
        if (channels == 2) gr[0] = gr[1] = std::min(gr[0], gr[1]);

        const float blend = blend_.at(i, n), switchMix = switch_.at(i, n);
        for (int c = 0; c < channels; ++c)
            work[c][i] = shape(channels_[c], grSum[c], gr[c], raised[c], work[c][i], blend, switchMix);
    }

    for (int c = 0; c < channels; ++c) {
        channels_[c].envDb = envDb[c];
        channels_[c].holdCount = holdCount[c];
        channels_[c].grSum = grSum[c];
    }
}

// Peak envelope of the raised signal in dB; returns the reduction (dB, never positive) that brings
// the envelope down to full scale. The release aims at 0 dB, not at the signal, so a quiet signal's
// envelope settles at full scale, where it reduces nothing.
float Density::follow(float& envDb, int& holdCount, float raised) const {
    const float level = 20.0f * std::log10(std::max(kLevelFloor, std::fabs(raised) + kLevelOffset));
    if (level > envDb) {
        envDb += (level - envDb) * attack_;
        holdCount = 0;
    } else {
        // The count stops at the hold time: past it only "held or not" matters, and a long silence
        // must not run it out of range.
        if (holdCount < holdFrames_) ++holdCount;
        const float coef = holdCount < holdFrames_ ? releaseHeld_ : release_;
        envDb += (std::max(level, 0.0f) - envDb) * coef;
    }
    return std::min(-envDb, 0.0f);
}

// The reduction is averaged over the look-ahead window and applied to the raised signal delayed by
// the same window, so each peak's reduction has ramped in linearly by the time the peak comes out.
// The unshaped raised signal runs through a second halfband pair, so DENSITY MIX blends two signals
// with the same phase response.
float Density::shape(Channel& ch, double& grSum, float gr, float raised, float input, float blend,
                     float switchMix) const {
    grSum += gr - ch.grRing.tick(gr);
    const float average = static_cast<float>(grSum / lookahead_);
    const float delayed = ch.lookRing.tick(raised);

    const HalfbandInterpolator::Pair up = ch.wetUp.process(delayed * dbToGain(average));
    float wet = ch.wetDown.process(softClip(up.first, kOversampledKnee, kOversampledWidth),
                                   softClip(up.second, kOversampledKnee, kOversampledWidth));
    wet = softClip(wet, kFinalKnee, kFinalWidth);

    const HalfbandInterpolator::Pair dryUp = ch.dryUp.process(delayed);
    const float dry = ch.dryDown.process(dryUp.first, dryUp.second);

    const float mixed = dry + (wet - dry) * blend;
    const float x0 = ch.dryDelay.tick(input);
    return x0 + (mixed - x0) * switchMix;
}

}  // namespace zur
