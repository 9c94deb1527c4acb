#include "dsp/modules/DelzurDSP.h"

#include <algorithm>
#include <cmath>

#include "dsp/chain/Ramp.h"
#include "dsp/core/DspMath.h"
#include "dsp/core/KernelPath.h"
#include "dsp/core/SoftSaturator.h"
#include "dsp/core/VectorMath.h"

namespace zur {

namespace {

// 4100 ms of time plus the 4 ms largest swing, with room to spare, at any rate.
constexpr double kLineSeconds = 4.16;
constexpr double kMinTimeMs = 1.0, kMaxTimeMs = 4100.0;
constexpr double kMinReadPosition = 2.0;    // keeps the four-point read off the slot being written
constexpr double kIgnoredTimeChange = 0.5;  // samples: smaller changes are not worth a crossfade

constexpr double kLfoHz = 0.45;
constexpr double kFullDepthSeconds = 0.002;  // 100 % depth: reads swing 0..4 ms behind the set time
constexpr double kCrossfadeSeconds = 0.03;
constexpr double kSmoothingSeconds = 0.03;
constexpr double kDuckAttackSeconds = 0.004, kDuckReleaseSeconds = 0.25;

// Ducking: up to 0.4 dB per dB above -50 dBFS at full DUCK, at most 24 dB.
constexpr float kDuckFloorDb = -50.0f;
constexpr float kDuckSlope = 0.4f;
constexpr float kDuckMaxDb = 24.0f;
constexpr float kDbPerNeper = 8.68588963806503655f;  // 20 / ln 10
constexpr float kSilentEnvelope = 1e-9f;             // keeps the logarithm finite

}  // namespace

void DelzurDSP::prepare(float sampleRate, kernel::Path path) {
    path_ = path;
    sampleRate_ = sampleRate;
    smoothing_ = StepCoefficients::timeConstant(sampleRate_ * kSmoothingSeconds / kBlock);
    lfoIncrement_ = 2.0 * kPi * kLfoHz / sampleRate_;
    lfo_.setStep(lfoIncrement_);
    fadeIncrement_ = 1.0 / (kCrossfadeSeconds * sampleRate_);
    fadeTurn_.setStep(fadeIncrement_ * (kPi / 2.0));
    attack_ = static_cast<float>(onePoleCoefficient(kDuckAttackSeconds * sampleRate_));
    release_ = static_cast<float>(onePoleCoefficient(kDuckReleaseSeconds * sampleRate_));
    for (auto& line : lines_) line.ring.allocate(static_cast<int>(kLineSeconds * sampleRate_) + 6);
    reset();
}

void DelzurDSP::reset() {
    for (auto& line : lines_) {
        line.ring.clear();
        line.fade = 0.0;
        line.crossfading = false;
    }
    loopHighpass_.clear();
    loopLowpass_.clear();
    lfoPhase_ = 0.0;
    envelope_ = 0.0f;
    primed_ = false;
}

void DelzurDSP::setTargets(const DelzurParams& p) {
    const Controls previous = target_;
    const double toSamples = 0.001 * sampleRate_;
    targetTime_[0] = std::clamp(static_cast<double>(p.timeLeftMs), kMinTimeMs, kMaxTimeMs) * toSamples;
    targetTime_[1] = std::clamp(static_cast<double>(p.timeRightMs), kMinTimeMs, kMaxTimeMs) * toSamples;
    target_.feedback = std::clamp(p.feedback, 0.0f, 100.0f) / 100.0f;
    target_.trimDb = std::clamp(p.trimDb, -12.0f, 12.0f);
    target_.depth =
        static_cast<float>(kFullDepthSeconds * std::clamp(p.modDepth, 0.0f, 100.0f) / 100.0 * sampleRate_);
    target_.duck = std::clamp(p.duck, 0.0f, 100.0f) / 100.0f;
    target_.lowCutHz = std::clamp(p.lowCutHz, 20.0f, 1000.0f);
    target_.highCutHz = std::clamp(p.highCutHz, 1000.0f, 20000.0f);
    target_.width = std::clamp(p.width, 0.0f, 150.0f) / 100.0f;
    target_.mix = std::clamp(p.mix, 0.0f, 100.0f) / 100.0f;
    target_.freeze = p.freeze >= 0.5f ? 1.0f : 0.0f;
    target_.pingPong = p.pingPong == 1 ? 1.0f : 0.0f;
    if (!primed_) {
        for (int l = 0; l < 2; ++l) lines_[l].time = lines_[l].pending = targetTime_[l];
        current_ = target_;
        primed_ = true;
        settled_ = false;
    }
    if (!(target_ == previous)) settled_ = false;
}

inline DelzurDSP::BlockState DelzurDSP::stepControls(int n) {
    if (settled_ && n == kBlock) return settledState_;
    Controls& v = current_;
    const Controls& t = target_;
    const Controls before = v;
    static constexpr float Controls::*kLevels[] = {&Controls::freeze, &Controls::feedback, &Controls::width,
                                                   &Controls::mix,    &Controls::trimDb,   &Controls::depth,
                                                   &Controls::duck,   &Controls::pingPong};
    static constexpr double Controls::*kFrequencies[] = {&Controls::lowCutHz, &Controls::highCutHz};
    glideControls(v, t, smoothing_(n), kLevels, kFrequencies);

    BlockState b;
    b.lowCut = SvfSection::Coefs::design(v.lowCutHz, sampleRate_);
    b.highCut = SvfSection::Coefs::design(v.highCutHz, sampleRate_);
    b.dry = v.mix <= 0.5f ? 1.0f : 2.0f * (1.0f - v.mix);
    b.wet = v.mix > 0.5f ? 1.0f : 2.0f * v.mix;
    b.inputGain = 1.0f - v.freeze;
    b.loopGain = v.feedback + (1.0f - v.feedback) * v.freeze;
    b.trimGain = std::pow(10.0f, v.trimDb / 20.0f);
    b.freeze = v.freeze;
    b.width = v.width;
    b.depth = v.depth;
    b.duck = v.duck;
    b.pingPong = v.pingPong;
    settled_ = n == kBlock && v == before;
    settledState_ = b;
    return b;
}

// A line already fading finishes first; the new time is picked up at the next block after that.
inline void DelzurDSP::startCrossfades() {
    for (int l = 0; l < 2; ++l) {
        Line& line = lines_[l];
        if (line.crossfading || std::fabs(targetTime_[l] - line.time) <= kIgnoredTimeChange) continue;
        line.pending = targetTime_[l];
        line.fade = 0.0;
        line.crossfading = true;
    }
}

void DelzurDSP::process(const float* const* inputs, float* const* outputs, int channels, int frames,
                        const DelzurParams& params) {
    if (channels < 1 || frames <= 0) return;
    setTargets(params);
    kernel::run(path_, [&] {
        for (int offset = 0; offset < frames; offset += kBlock) {
            const int n = std::min(kBlock, frames - offset);
            const BlockState b = stepControls(n);
            startCrossfades();
            renderBlock(inputs, outputs, channels, offset, n, b);
        }
    });
    for (int c = 2; c < channels; ++c)
        if (outputs[c] != inputs[c]) std::copy(inputs[c], inputs[c] + frames, outputs[c]);
}

// The line's unfiltered tap for this sample, read before this sample is written. readCubic counts from
// the newest sample already written, one behind the slot about to be written, hence the - 1.
inline float DelzurDSP::rawTap(Line& line, float modulation, Phasor& fade) const {
    const float raw = line.ring.readCubic(std::max(line.time + modulation, kMinReadPosition) - 1.0);
    return line.crossfading ? crossfade(line, raw, modulation, fade) : raw;
}

// Fades from the tap at the old time to the tap at the new one on a quarter circle; `fade` turns with
// it, holding cos and sin of its angle.
inline float DelzurDSP::crossfade(Line& line, float raw, float modulation, Phasor& fade) const {
    const float next = line.ring.readCubic(std::max(line.pending + modulation, kMinReadPosition) - 1.0);
    const float mixed = static_cast<float>(raw * fade.cos() + next * fade.sin());
    fade.advance();
    line.fade += fadeIncrement_;
    if (line.fade >= 1.0) {
        line.time = line.pending;
        line.crossfading = false;
    }
    return mixed;
}

// The LFO's read offsets for the next n samples. The exact phase steps sample by sample; the phasor
// follows it from this block's start.
inline void DelzurDSP::sweepLfo(int n, float depth, float* modL, float* modR) {
    double phase = lfoPhase_;
    Phasor lfo = lfo_;
    lfo.anchor(phase);
    for (int i = 0; i < n; ++i) {
        phase += lfoIncrement_;
        if (phase > 2.0 * kPi) phase -= 2.0 * kPi;
        lfo.advance();
        modL[i] = static_cast<float>(lfo.sin() + 1.0) * depth;
        modR[i] = static_cast<float>(lfo.cos() + 1.0) * depth;
    }
    lfoPhase_ = phase;
}

// The wet gain under the input for the next n samples. The envelope follows the louder channel sample by
// sample; its dB law then runs four samples at a time on the envelope values gathered in `gains`.
inline void DelzurDSP::duckGains(const float* inL, const float* inR, int n, float duck, float* gains) {
    float envelope = envelope_;
    for (int i = 0; i < n; ++i) {
        const float e = std::max(std::fabs(inL[i]), std::fabs(inR[i]));
        envelope += (e - envelope) * (e > envelope ? attack_ : release_);
        gains[i] = envelope;
    }
    envelope_ = envelope;
    if (duck <= 0.0f) {
        std::fill(gains, gains + n, 1.0f);
        return;
    }
    using simd::Float4;
    const int padded = (n + 3) & ~3;
    std::fill(gains + n, gains + padded, 0.0f);  // a short block's last lanes read silence
    for (int i = 0; i < padded; i += 4) {
        const Float4 level = simd::max(simd::load(gains + i), simd::splat(kSilentEnvelope));
        const Float4 above = simd::min(
            simd::max(kDbPerNeper * simd::log(level) - kDuckFloorDb, simd::splat(0.0f)), simd::splat(50.0f));
        const Float4 amountDb = simd::min(kDuckSlope * duck * above, simd::splat(kDuckMaxDb));
        simd::store(gains + i, simd::exp(amountDb * -kNepersPerDb));
    }
}

inline void DelzurDSP::renderBlock(const float* const* inputs, float* const* outputs, int channels,
                                   int offset, int n, const BlockState& b) {
    using simd::Double2;
    const bool stereo = channels >= 2;
    const float* inL = inputs[0] + offset;
    const float* inR = (stereo ? inputs[1] : inputs[0]) + offset;
    float* outL = outputs[0] + offset;
    float* outR = stereo ? outputs[1] + offset : nullptr;
    Line& left = lines_[0];
    Line& right = lines_[1];
    float modL[kBlock], modR[kBlock], duck[kBlock];
    sweepLfo(n, b.depth, modL, modR);
    duckGains(inL, inR, n, b.duck, duck);

    Phasor fadeL = fadeTurn_, fadeR = fadeTurn_;
    if (left.crossfading) fadeL.anchor(left.fade * (kPi / 2.0));
    if (right.crossfading) fadeR.anchor(right.fade * (kPi / 2.0));

    // Both lines' loop filters share their design and run side by side on the lanes {left, right}.
    SvfSectionT<Double2> highpass = loopHighpass_, lowpass = loopLowpass_;
    const SvfCoefs lowCut = b.lowCut, highCut = b.highCut;
    const double freeze = b.freeze;
    const float pp = b.pingPong, inputGain = b.inputGain, loopGain = b.loopGain;
    const float dry = b.dry, wet = b.wet, width = b.width, trimGain = b.trimGain;

    for (int i = 0; i < n; ++i) {
        const float xL = inL[i], xR = inR[i];
        const Double2 raw = {rawTap(left, modL[i], fadeL), rawTap(right, modR[i], fadeR)};
        const Double2 low = lowpass.lowpass(highpass.highpass(raw, lowCut), highCut);
        const simd::Float2 tap = simd::toFloat(low + (raw - low) * freeze);
        const float tapL = tap[0], tapR = tap[1];

        // Ping-pong sends the mono sum into the left line only and crosses the feedback, so echoes
        // alternate sides; without it each line takes its own input and feeds itself.
        const float sendL = (xL + (0.5f * (xL + xR) - xL) * pp) * inputGain;
        const float sendR = xR * (1.0f - pp) * inputGain;
        const float returnL = (tapL + (tapR - tapL) * pp) * loopGain;
        const float returnR = (tapR + (tapL - tapR) * pp) * loopGain;
        // Both lines' feeds bend together on the lanes of one vector.
        const simd::Float4 fed =
            softSaturateToTwo(simd::Float4{sendL + returnL, sendR + returnR, 0.0f, 0.0f});
        left.ring.push(fed[0]);
        right.ring.push(fed[1]);

        const float gain = wet * duck[i];
        const float mid = 0.5f * (tapL + tapR);
        const float side = 0.5f * (tapL - tapR) * width;
        const float wetL = (mid + side) * gain;
        const float wetR = (mid - side) * gain;
        if (stereo) {
            outL[i] = (xL * dry + wetL) * trimGain;
            outR[i] = (xR * dry + wetR) * trimGain;
        } else {
            outL[i] = (xL * dry + 0.5f * (wetL + wetR)) * trimGain;
        }
    }
    loopHighpass_ = highpass;
    loopLowpass_ = lowpass;
}

}  // namespace zur
