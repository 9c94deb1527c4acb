#include "dsp/chain/Density.h"

#include <algorithm>
#include <cmath>

#include "dsp/core/DspMath.h"
#include "dsp/core/SoftSaturator.h"
#include "dsp/core/VectorMath.h"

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

constexpr int kClipLanes = 8;

constexpr float kDbPerNeper = 8.6858896380650366f;  // 20 / ln 10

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
    return static_cast<float>(onePoleCoefficient(seconds * rate));
}

template <class V>
bool allBelow(V v, float level) {
    const simd::IntLanes<V> over = v > level;
    int any = 0;
    for (int i = 0; i < simd::kLanes<V>; ++i) any |= over[i];
    return any == 0;
}

}  // namespace

int Density::lookaheadAt(float sampleRate) {
    return std::max(1, static_cast<int>(std::lround(kLookaheadSeconds * static_cast<double>(sampleRate))));
}

void Density::prepare(float sampleRate, kernel::Path path) {
    path_ = path;
    const double fs = sampleRate;
    blockCoef_ = blockCoefficients(sampleRate);
    lookahead_ = lookaheadAt(sampleRate);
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
        sizeRing(ch.grRing, lookahead_);
        sizeRing(ch.lookRing, lookahead_);
        sizeRing(ch.dryDelay, latency());
    }
    up_.reset();
    down_.reset();
}

void Density::prime(const VostralParams& params) {
    switch_.prime(switchTarget(params));
    drive_.prime(driveTarget(params));
    blend_.prime(blendTarget(params));
}

// Detection and gain reduction look at every channel of a frame before any is shaped, so the
// reduction can be linked. The logarithms and exponentials, which no state depends on, run over the
// whole sub-block a vector at a time, around the frame-by-frame envelope.
void Density::process(Block& work, int channels, int n, const VostralParams& params) {
    kernel::run(path_, [&] { render(work, channels, n, params); });
}

void Density::render(Block& work, int channels, int n, const VostralParams& params) {
    switch_.step(switchTarget(params), blockCoef_.at(n));
    drive_.step(driveTarget(params), blockCoef_.at(n));
    blend_.step(blendTarget(params), blockCoef_.at(n));

    // The raised signal and its level in dB, a vector of the path's lanes at a time.
    Block raised{}, levelDb{};
    alignas(16) float raise[kSubBlock];
    if (drive_.old != drive_.value) {
        alignas(16) float db[kSubBlock] = {};
        drive_.weights(db, n);
        for (int i = 0; i < n; i += 4) simd::store(raise + i, simd::exp(simd::load(db + i) * kNepersPerDb));
    } else {
        std::fill_n(raise, n, dbToGainExp(drive_.old));
    }
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < n; ++i) raised[c][i] = work[c][i] * raise[i];
    kernel::atLaneWidth(path_, [&](auto lanes) {
        using V = decltype(lanes);
        for (int c = 0; c < channels; ++c) {
            for (int i = 0; i < n; i += simd::kLanes<V>) {
                const V magnitude = simd::max(simd::splatAs<V>(kLevelFloor),
                                              simd::abs(simd::load<V>(&raised[c][i])) + kLevelOffset);
                simd::store(&levelDb[c][i], simd::log(magnitude) * kDbPerNeper);
            }
        }
    });

    // Envelopes and the linked reduction frame by frame, then each channel's look-ahead average: the
    // rings move whole sub-blocks, and only the running sums go frame by frame.
    float gr[kMaxChannels][kSubBlock] = {}, leaving[kMaxChannels][kSubBlock] = {};
    for (int i = 0; i < n; ++i) {
        for (int c = 0; c < channels; ++c)
            gr[c][i] = follow(channels_[c].envDb, channels_[c].holdCount, levelDb[c][i]);
        if (channels == 2) gr[0][i] = gr[1][i] = std::min(gr[0][i], gr[1][i]);
    }
    Block reduced{}, delayed{};  // reduced holds the average reduction (dB) until it is applied
    for (int c = 0; c < channels; ++c) {
        channels_[c].grRing.runBlock(gr[c], leaving[c], n);
        channels_[c].lookRing.runBlock(raised[c].data(), delayed[c].data(), n);
    }
    // Both channels' running sums side by side on two lanes, each with its own scalar arithmetic.
    simd::Double2 sum = {channels_[0].grSum, channels_[1].grSum}, sums[kSubBlock];
    for (int i = 0; i < n; ++i) {
        sum += simd::toDouble(simd::Float2{gr[0][i] - leaving[0][i], gr[1][i] - leaving[1][i]});
        sums[i] = sum;
    }
    for (int c = 0; c < channels; ++c) {
        channels_[c].grSum = sum[c];
        for (int i = 0; i < n; ++i) reduced[c][i] = static_cast<float>(sums[i][c] / lookahead_);
    }

    kernel::atLaneWidth(path_, [&](auto lanes) {
        using V = decltype(lanes);
        for (int c = 0; c < channels; ++c) {
            for (int i = 0; i < n; i += simd::kLanes<V>) {
                const V gain = simd::exp(simd::load<V>(&reduced[c][i]) * kNepersPerDb);
                simd::store(&reduced[c][i], simd::load<V>(&delayed[c][i]) * gain);
            }
        }
    });
    shape(work, reduced, delayed, channels, n);
}

// Peak envelope of the raised signal in dB; returns the reduction (dB, never positive) that brings
// the envelope down to full scale. The release aims at 0 dB, not at the signal, so a quiet signal's
// envelope settles at full scale, where it reduces nothing.
float Density::follow(float& envDb, int& holdCount, float level) const {
    // Both ways worked out and one taken, as a select: noise rises and falls at random, and a branch
    // on it would be mispredicted half the time. The count stops at the hold time: past it only "held
    // or not" matters, and a long silence must not run it out of range.
    const bool rising = level > envDb;
    const int held = std::min(holdCount + 1, holdFrames_);
    const float release = held < holdFrames_ ? releaseHeld_ : release_;
    const float target = rising ? level : std::max(level, 0.0f);
    envDb += (target - envDb) * (rising ? attack_ : release);
    holdCount = rising ? 0 : held;
    return std::min(-envDb, 0.0f);
}

// softClip over `count` samples, on as many lanes as the path's registers hold. The buffer holds count
// rounded up to eight, and the lanes past `count` are cleared first.
void Density::clip(float* x, int count, float knee, float width) const {
    for (int i = count; i % kClipLanes != 0; ++i) x[i] = 0.0f;
    // Vectors wholly below the knee, the common case, cost no exponential.
    kernel::atLaneWidth(path_, [&](auto lanes) {
        simd::mapLanes<decltype(lanes)>(
            x, count, [&](auto v) { return allBelow(simd::abs(v), knee) ? v : softClip(v, knee, width); });
    });
}

// The halfband passes and the clips between them: `wet` receives {L, R} per frame, `dry` the unshaped
// twin. The eight lanes run as the path holds them.
template <class V8>
void Density::resample(const Block& reduced, const Block& delayed, int channels, int n, float* wet,
                       float (*dry)[kSubBlock]) {
    const int right = channels > 1 ? 1 : 0;
    alignas(32) float up[4 * kSubBlock + kClipLanes];  // {first L, second L, first R, second R} per frame
    alignas(32) float dryUp[4 * kSubBlock];            // the same for the unshaped signal
    auto pairUp = asLanes<QuadHalfbandInterpolator<V8>>(up_);
    for (int i = 0; i < n; ++i) {
        const V8 pairs = pairUp.process(simd::Float4{reduced[0][i], right ? reduced[right][i] : 0.0f,
                                                     delayed[0][i], right ? delayed[right][i] : 0.0f});
        simd::store(up + 4 * i, octet::low(pairs));
        simd::store(dryUp + 4 * i, octet::high(pairs));
    }
    up_ = asLanes<QuadHalfbandInterpolator<>>(pairUp);
    clip(up, 4 * n, kOversampledKnee, kOversampledWidth);

    auto pairDown = asLanes<QuadHalfbandDecimator<V8>>(down_);
    for (int i = 0; i < n; ++i) {
        const simd::Float4 down =
            pairDown.process(octet::join(V8{}, simd::load(up + 4 * i), simd::load(dryUp + 4 * i)));
        wet[2 * i] = down[0];
        wet[2 * i + 1] = down[1];
        dry[0][i] = down[2];
        dry[1][i] = down[3];
    }
    down_ = asLanes<QuadHalfbandDecimator<>>(pairDown);
    clip(wet, 2 * n, kFinalKnee, kFinalWidth);
}

// The reduction is averaged over the look-ahead window and applied to the raised signal delayed by
// the same window, so each peak's reduction has ramped in linearly by the time the peak comes out.
// The unshaped raised signal runs through a second halfband pair, so DENSITY MIX blends two signals
// with the same phase response. Both pairs and both channels share the eight lanes of one pass each
// way. The clips remember nothing, so each runs over the whole sub-block between the passes.
void Density::shape(Block& work, const Block& reduced, const Block& delayed, int channels, int n) {
    alignas(32) float wet[2 * kSubBlock + kClipLanes];  // {L, R} per frame
    float dry[kMaxChannels][kSubBlock];
    kernel::atLaneWidth(path_, [&](auto lanes) {
        resample<OctetOf<decltype(lanes)>>(reduced, delayed, channels, n, wet, dry);
    });

    float blend[kSubBlock], switchMix[kSubBlock];
    blend_.weights(blend, n);
    switch_.weights(switchMix, n);
    Block input{};
    for (int c = 0; c < channels; ++c) channels_[c].dryDelay.runBlock(work[c].data(), input[c].data(), n);
    for (int c = 0; c < channels; ++c) {
        for (int i = 0; i < n; ++i) {
            const float mixed = dry[c][i] + (wet[2 * i + c] - dry[c][i]) * blend[i];
            const float x0 = input[c][i];
            work[c][i] = x0 + (mixed - x0) * switchMix[i];
        }
    }
}

}  // namespace zur
