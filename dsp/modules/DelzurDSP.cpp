#include "dsp/modules/DelzurDSP.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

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
    kernel::runAtLaneWidth(path_, [&](auto lanes) {
        for (int offset = 0; offset < frames; offset += kBlock) {
            const int n = std::min(kBlock, frames - offset);
            const BlockState b = stepControls(n);
            startCrossfades();
            renderBlock<decltype(lanes)>(inputs, outputs, channels, offset, n, b);
        }
    });
    for (int c = 2; c < channels; ++c)
        if (outputs[c] != inputs[c]) std::copy(inputs[c], inputs[c] + frames, outputs[c]);
}

// The line's unfiltered tap for the sample `ahead` frames after the newest one written. readCubic counts
// from the newest sample already written, one behind the slot about to be written, hence the - 1; the
// frames still to be written before the tap's own come off the delay.
inline float DelzurDSP::rawTap(Line& line, float modulation, Phasor& fade, int ahead) const {
    const float raw = line.ring.readCubic(std::max(line.time + modulation, kMinReadPosition) - 1.0 - ahead);
    return line.crossfading ? crossfade(line, raw, modulation, fade, ahead) : raw;
}

// rawTap() for m frames of a line that is not crossfading: the read positions and fractions worked out as
// readCubic() does, each frame's four points loaded together where they lie side by side, and the cubic
// run four frames at a time on the transposed points. `raw` holds m rounded up to four.
inline void DelzurDSP::steadyTaps(const Line& line, const float* modulation, int m, float* raw) const {
    using simd::Float4;
    Float4 points[kBlock];  // each frame's {y2, y1, y0, y-1}, oldest first
    float t[kBlock];
    for (int k = 0; k < m; ++k) {
        const double d = std::max(line.time + modulation[k], kMinReadPosition) - 1.0 - k;
        const int i = static_cast<int>(d);
        t[k] = static_cast<float>(d - i);
        if (const float* run = line.ring.recentRun(i - 1, 4)) {
            points[k] = simd::load(run);
        } else {
            float wrapped[4];
            line.ring.copyRecent(i - 1, 4, wrapped);
            points[k] = simd::load(wrapped);
        }
    }
    const int padded = (m + 3) & ~3;
    for (int k = m; k < padded; ++k) points[k] = Float4{}, t[k] = 0.0f;
    for (int k = 0; k < padded; k += 4) {
        const Float4 p0 = points[k], p1 = points[k + 1], p2 = points[k + 2], p3 = points[k + 3];
        const Float4 y2 = {p0[0], p1[0], p2[0], p3[0]}, y1 = {p0[1], p1[1], p2[1], p3[1]};
        const Float4 y0 = {p0[2], p1[2], p2[2], p3[2]}, ym1 = {p0[3], p1[3], p2[3], p3[3]};
        const Float4 x = simd::load(t + k);
        const Float4 c1 = 0.5f * (y1 - ym1);
        const Float4 c2 = ym1 - 2.5f * y0 + 2.0f * y1 - 0.5f * y2;
        const Float4 c3 = 0.5f * (y2 - ym1) + 1.5f * (y0 - y1);
        simd::store(raw + k, ((c3 * x + c2) * x + c1) * x + y0);
    }
}

// Fades from the tap at the old time to the tap at the new one on a quarter circle; `fade` turns with
// it, holding cos and sin of its angle.
inline float DelzurDSP::crossfade(Line& line, float raw, float modulation, Phasor& fade, int ahead) const {
    const float next =
        line.ring.readCubic(std::max(line.pending + modulation, kMinReadPosition) - 1.0 - ahead);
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
// sample; its dB law then runs a vector of the path's lanes at a time on the envelope values gathered in
// `gains`, which holds kBlock, a whole number of vectors.
template <class V>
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
    constexpr int kWidth = simd::kLanes<V>;
    const int padded = (n + kWidth - 1) / kWidth * kWidth;
    std::fill(gains + n, gains + padded, 0.0f);  // a short block's last lanes read silence
    simd::mapLanes<V>(gains, padded, [duck](V envelopes) {
        const V level = simd::max(envelopes, simd::splatAs<V>(kSilentEnvelope));
        const V above =
            simd::min(simd::max(kDbPerNeper * simd::log(level) - kDuckFloorDb, simd::splatAs<V>(0.0f)),
                      simd::splatAs<V>(50.0f));
        const V amountDb = simd::min(kDuckSlope * duck * above, simd::splatAs<V>(kDuckMaxDb));
        return simd::exp(amountDb * -kNepersPerDb);
    });
}

// The longest run of samples, up to n, whose reads were all written before the run began: a read d
// samples back at frame k of the run would land on a sample of the run itself once d - 1 < k.
inline int DelzurDSP::chunkLength(int n) const {
    double shortest = std::numeric_limits<double>::max();
    for (const Line& line : lines_)
        shortest = std::min(shortest, line.crossfading ? std::min(line.time, line.pending) : line.time);
    const int span = static_cast<int>(std::max(shortest, kMinReadPosition) - 1.0);
    return std::clamp(span, 1, n);
}

// Both lines' loop taps for a chunk of m samples (see chunkLength()), filtered: all reads first, then
// the two lines' loop filters side by side on the lanes {left, right}, the only work of the loop that
// carries state from sample to sample.
inline void DelzurDSP::filteredTaps(const float* modL, const float* modR, int m, const BlockState& b,
                                    Phasor& fadeL, Phasor& fadeR, float* tapL, float* tapR) {
    using simd::Double2;
    float rawL[kBlock], rawR[kBlock];
    float* raw[2] = {rawL, rawR};
    const float* modulation[2] = {modL, modR};
    Phasor* fade[2] = {&fadeL, &fadeR};
    for (int l = 0; l < 2; ++l) {
        Line& line = lines_[l];
        if (line.crossfading)
            for (int k = 0; k < m; ++k) raw[l][k] = rawTap(line, modulation[l][k], *fade[l], k);
        else
            steadyTaps(line, modulation[l], m, raw[l]);
    }
    SvfSectionT<Double2> highpass = loopHighpass_, lowpass = loopLowpass_;
    const SvfCoefs lowCut = b.lowCut, highCut = b.highCut;
    const double freeze = b.freeze;
    for (int k = 0; k < m; ++k) {
        const Double2 raw = {rawL[k], rawR[k]};
        const Double2 low = lowpass.lowpass(highpass.highpass(raw, lowCut), highCut);
        const simd::Float2 tap = simd::toFloat(low + (raw - low) * freeze);
        tapL[k] = tap[0], tapR[k] = tap[1];
    }
    loopHighpass_ = highpass;
    loopLowpass_ = lowpass;
    const int padded = (m + 3) & ~3;
    std::fill(tapL + m, tapL + padded, 0.0f);  // a ragged chunk's last lanes read silence
    std::fill(tapR + m, tapR + padded, 0.0f);
}

// What a chunk of m filtered taps feeds back into the lines and sends out, four samples at a time on
// copies zero past m. Ping-pong sends the mono sum into the left line only and crosses the feedback, so
// echoes alternate sides; without it each line takes its own input and feeds itself.
inline void DelzurDSP::feedAndMix(const float* inL, const float* inR, const float* tapL, const float* tapR,
                                  const float* duck, int m, const BlockState& b, float* outL, float* outR) {
    using simd::Float4;
    const float pp = b.pingPong, inputGain = b.inputGain, loopGain = b.loopGain;
    const float dry = b.dry, wet = b.wet, width = b.width, trimGain = b.trimGain;
    // A chunk of whole vectors runs on the caller's arrays; a ragged one on copies.
    const bool whole = (m & 3) == 0;
    float copyL[kBlock], copyR[kBlock], copyGains[kBlock], yL[kBlock], yR[kBlock];
    if (!whole) {
        const int padded = (m + 3) & ~3;
        for (auto [from, to] : {std::pair{inL, copyL}, std::pair{inR, copyR}, std::pair{duck, copyGains}}) {
            std::copy_n(from, m, to);
            std::fill(to + m, to + padded, 0.0f);
        }
    }
    const float* xL = whole ? inL : copyL;
    const float* xR = whole ? inR : copyR;
    const float* gains = whole ? duck : copyGains;
    float* toL = whole ? outL : yL;
    float* toR = whole && outR != nullptr ? outR : yR;
    float fedL[kBlock], fedR[kBlock];
    for (int i = 0; i < m; i += 4) {
        const Float4 l = simd::load(xL + i), r = simd::load(xR + i);
        const Float4 tl = simd::load(tapL + i), tr = simd::load(tapR + i);
        const Float4 sendL = (l + (0.5f * (l + r) - l) * pp) * inputGain;
        const Float4 sendR = r * (1.0f - pp) * inputGain;
        const Float4 returnL = (tl + (tr - tl) * pp) * loopGain;
        const Float4 returnR = (tr + (tl - tr) * pp) * loopGain;
        simd::store(fedL + i, softSaturateToTwo(sendL + returnL));
        simd::store(fedR + i, softSaturateToTwo(sendR + returnR));

        const Float4 gain = wet * simd::load(gains + i);
        const Float4 mid = 0.5f * (tl + tr);
        const Float4 side = 0.5f * (tl - tr) * width;
        const Float4 wetL = (mid + side) * gain, wetR = (mid - side) * gain;
        if (outR != nullptr) {
            simd::store(toL + i, (l * dry + wetL) * trimGain);
            simd::store(toR + i, (r * dry + wetR) * trimGain);
        } else {
            simd::store(toL + i, (l * dry + 0.5f * (wetL + wetR)) * trimGain);
        }
    }
    lines_[0].ring.pushBlock(fedL, m);
    lines_[1].ring.pushBlock(fedR, m);
    if (!whole) {
        std::copy_n(yL, m, outL);
        if (outR != nullptr) std::copy_n(yR, m, outR);
    }
}

template <class V>
inline void DelzurDSP::renderBlock(const float* const* inputs, float* const* outputs, int channels,
                                   int offset, int n, const BlockState& b) {
    const bool stereo = channels >= 2;
    const float* inL = inputs[0] + offset;
    const float* inR = (stereo ? inputs[1] : inputs[0]) + offset;
    float* outL = outputs[0] + offset;
    float* outR = stereo ? outputs[1] + offset : nullptr;
    float modL[kBlock], modR[kBlock], duck[kBlock];
    sweepLfo(n, b.depth, modL, modR);
    duckGains<V>(inL, inR, n, b.duck, duck);

    Phasor fadeL = fadeTurn_, fadeR = fadeTurn_;
    if (lines_[0].crossfading) fadeL.anchor(lines_[0].fade * (kPi / 2.0));
    if (lines_[1].crossfading) fadeR.anchor(lines_[1].fade * (kPi / 2.0));

    for (int at = 0; at < n;) {
        const int m = chunkLength(n - at);
        float tapL[kBlock], tapR[kBlock];
        filteredTaps(modL + at, modR + at, m, b, fadeL, fadeR, tapL, tapR);
        feedAndMix(inL + at, inR + at, tapL, tapR, duck + at, m, b, outL + at, outR ? outR + at : nullptr);
        at += m;
    }
}

}  // namespace zur
