#include "dsp/modules/OptzurDSP.h"

#include <algorithm>
#include <cmath>

#include "dsp/core/DspMath.h"
#include "dsp/core/SoftSaturator.h"

namespace zur {

namespace {

// Low-band shaper split point, and the top lowpasses that only run at high rates: they switch on once
// 0.4·fs lies above their corner (the input one above 100 kHz, the output one above 75 kHz).
constexpr float kLowBandHz = 90.0f;
constexpr float kInputTopHz = 40000.0f;
constexpr float kOutputTopHz = 30000.0f;
constexpr float kTopOnShare = 0.4f;
constexpr float kStageDcHz = 7.0f;
constexpr float kSaturatorDcHz = 5.0f;
constexpr float kDetectorSplitHz = 1800.0f;

// Envelope time constants in seconds.
constexpr double kEnvAttack = 0.004, kEnvRelease = 0.012;
constexpr double kFastRise = 0.03, kFastFall = 0.045, kSlowRise = 0.04;
constexpr double kMemoryRise = 2.5, kMemoryFall = 8.0;
constexpr double kControlSmoothing = 0.02;

// The slow release runs from 0.35 s when fresh to 3.55 s when memory is full.
constexpr float kSlowReleaseBase = 0.35f;
constexpr float kSlowReleaseMemory = 3.2f;

// Reduction laws: Comp squares the envelope, Limit takes its seventh power. Above kLawEnvCeiling
// both laws exceed kMaxDrive already, so clamping the envelope there changes no result and keeps
// the seventh power finite.
constexpr float kLawScale = 0.122f;
constexpr float kMaxDrive = 10000.0f;
constexpr float kLawEnvCeiling = 1000.0f;
constexpr float kFastShare = 0.65f, kSlowShare = 0.35f;

// Saturator: a soft curve biased off centre (for even harmonics), with the bias removed at the output
// and the small-signal slope normalised back to 1.
constexpr float kBias = 0.15f;
constexpr float kBiasOut = 0.14900745f;  // the curve's value at the bias
constexpr float kNorm = 1.0201629f;      // 1 / the curve's slope at the bias

// exp(−1/(τ·fs)): the per-sample decay of a one-pole with time constant τ; rise is its complement,
// the share of the distance to the target covered per sample.
float decay(double tau, double fs) {
    return static_cast<float>(onePoleDecay(tau * fs));
}
float rise(double tau, double fs) {
    return static_cast<float>(-std::expm1(-1.0 / (tau * fs)));
}

}  // namespace

void OptzurDSP::Stage::reset() {
    lowBand.reset();
    dc.reset();
    top.reset();
}

// The low-band shaper replaces the band below 90 Hz by its softly shaped self: z = x + S(k·lp)/k − lp.
float OptzurDSP::Stage::tick(float x, float k, float invK) {
    const float lp = lowBand.tick(x);
    x = dc.tick(x + softSaturate(k * lp) * invK - lp);
    return topOn ? top.tick(x) : x;
}

void OptzurDSP::Channel::reset() {
    in.reset();
    out.reset();
    dc.reset();
    detector.reset();
    dry.reset();
}

void OptzurDSP::prepare(float sampleRate, kernel::Path path) {
    path_ = path;
    sampleRate_ = sampleRate;
    const float fs = sampleRate;
    const bool inputTopOn = kTopOnShare * fs > kInputTopHz;
    const bool outputTopOn = kTopOnShare * fs > kOutputTopHz;

    for (Channel& ch : channels_) {
        ch.in.lowBand.setCutoff(kLowBandHz, fs);
        ch.in.dc.setCutoff(kStageDcHz, fs);
        ch.in.top.setCutoff(kInputTopHz, fs);
        ch.in.topOn = inputTopOn;
        ch.out.lowBand.setCutoff(kLowBandHz, fs);
        ch.out.dc.setCutoff(kStageDcHz, fs);
        ch.out.top.setCutoff(kOutputTopHz, fs);
        ch.out.topOn = outputTopOn;
        ch.dc.setCutoff(kSaturatorDcHz, fs);
        ch.detector.setCutoff(kDetectorSplitHz, fs);

        // The dry path gets the wet path's linear filters: the same blockers, top lowpasses and
        // halfband pair, without the shapers and the gain cell.
        DryAligner& dry = ch.dry;
        dry.inOn = true;
        dry.inDc.setPole(ch.in.dc.pole());
        dry.inLp.setCoefficient(ch.in.top.coefficient());
        dry.inLpOn = inputTopOn;
        dry.midDc.setPole(ch.dc.pole());
        dry.outOn = true;
        dry.outDc.setPole(ch.out.dc.pole());
        dry.outLp.setCoefficient(ch.out.top.coefficient());
        dry.outLpOn = outputTopOn;
    }

    coef_.envAttack = decay(kEnvAttack, fs);
    coef_.envRelease = decay(kEnvRelease, fs);
    coef_.fastRise = rise(kFastRise, fs);
    coef_.fastFall = rise(kFastFall, fs);
    coef_.slowRise = rise(kSlowRise, fs);
    coef_.memoryRise = rise(kMemoryRise, fs);
    coef_.memoryFall = rise(kMemoryFall, fs);
    coef_.smooth = rise(kControlSmoothing, fs);

    reset();
}

void OptzurDSP::reset() {
    for (Channel& ch : channels_) ch.reset();
    up_.reset();
    down_.reset();
    dryUp_.reset();
    dryDown_.reset();
    envelope_ = Envelope{};
    gain = 1.0f;
    primed_ = false;
}

OptzurDSP::Targets OptzurDSP::targetsFor(const OptzurParams& params) const {
    Targets t{};
    const float pr = std::clamp(params.peakReduction, 0.0f, 100.0f);
    // Each unit adds 0.45 dB of detector drive, 45 dB at 100; below 2 the drive fades out, so 0
    // switches compression off.
    t.detectorGain = std::pow(10.0f, 0.0225f * pr) * std::min(0.5f * pr, 1.0f);
    t.makeupDb = std::clamp(params.gainDb, -20.0f, 30.0f);
    t.law = params.limitMode >= 0.5f ? 1.0f : 0.0f;
    t.emphasis = 3.0f * std::clamp(params.emphasis, 0.0f, 100.0f) / 100.0f;
    const float color = std::clamp(params.color, 0.0f, 100.0f) / 100.0f;
    t.shaperK = 0.5f * color + 0.12f;
    t.mix = std::clamp(params.mix, 0.0f, 100.0f) / 100.0f;
    t.drive = 16.0f * std::exp2(-4.0f * color);
    return t;
}

void OptzurDSP::prime(const Targets& t) {
    controls_.makeupDb.prime(t.makeupDb);
    controls_.mix.prime(t.mix);
    controls_.law.prime(t.law);
    controls_.detectorGain.prime(t.detectorGain);
    controls_.emphasis.prime(t.emphasis);
    controls_.shaperK.prime(t.shaperK);
    primed_ = true;
}

void OptzurDSP::stepControls(Controls& s, const Targets& t, float coef) {
    s.makeupDb.step(t.makeupDb, coef);
    s.mix.step(t.mix, coef);
    s.law.step(t.law, coef);
    s.detectorGain.step(t.detectorGain, coef);
    s.emphasis.step(t.emphasis, coef);
    s.shaperK.step(t.shaperK, coef);
}

// One sample of the gain cell: detector level in, gain factor out.
float OptzurDSP::reduce(Envelope& e, float detected, float lawBlend) const {
    e.env = (e.env - detected) * (detected > e.env ? coef_.envAttack : coef_.envRelease) + detected;

    const float env = std::min(e.env, kLawEnvCeiling);
    const float env2 = env * env;
    const float q = kLawScale * env2;
    const float p = kLawScale * env2 * env2 * env2 * env;
    const float drive = std::min(q + (p - q) * lawBlend, kMaxDrive);

    e.fast += (drive - e.fast) * (drive > e.fast ? coef_.fastRise : coef_.fastFall);
    const float r = drive / (drive + 1.0f);
    e.memory += (r - e.memory) * (r > e.memory ? coef_.memoryRise : coef_.memoryFall);
    if (drive > e.slow)
        e.slow += (drive - e.slow) * coef_.slowRise;
    else
        e.slow += (drive - e.slow) / ((kSlowReleaseBase + kSlowReleaseMemory * e.memory) * sampleRate_);

    return 1.0f / (1.0f + kFastShare * e.fast + kSlowShare * e.slow);
}

void OptzurDSP::process(const float* const* inputs, float* const* outputs, int channels, int frames,
                        const OptzurParams& params) {
    const Targets t = targetsFor(params);
    if (!primed_) prime(t);
    if (frames <= 0) return;

    // The channel count is fixed per instantiation, so the stereo loop runs both channels' filter
    // chains side by side.
    kernel::run(path_, [&] {
        if (channels >= 2)
            run<2>(inputs, outputs, frames, t);
        else if (channels == 1)
            run<1>(inputs, outputs, frames, t);
        else
            run<0>(inputs, outputs, frames, t);
    });
}

template <int N>
void OptzurDSP::run(const float* const* inputs, float* const* outputs, int frames, const Targets& t) {
    const float smooth = coef_.smooth;
    const float invDrive = 1.0f / t.drive, outScale = t.drive * kNorm;

    Channel ch[N > 0 ? N : 1];
    for (int c = 0; c < N; ++c) ch[c] = channels_[c];
    Controls s = controls_;
    Envelope e = envelope_;
    float g = gain;
    float makeupDb = makeupDb_, makeup = makeup_;

    for (int i = 0; i < frames; ++i) {
        stepControls(s, t, smooth);
        const float k = s.shaperK.value, invK = 1.0f / k, h = s.emphasis.value;

        float x[kMaxChannels], w[kMaxChannels];
        float detected = 0.0f;
        for (int c = 0; c < N; ++c) {
            x[c] = inputs[c][i];
            w[c] = ch[c].in.tick(x[c], k, invK) * g;
            const float l = ch[c].detector.tick(w[c]);
            detected = std::max(detected, std::fabs(w[c] + (w[c] - l) * h));
        }
        g = reduce(e, s.detectorGain.value * detected, s.law.value);

        if (s.makeupDb.value != makeupDb) {
            makeupDb = s.makeupDb.value;
            makeup = std::pow(10.0f, makeupDb / 20.0f);
        }
        const float mix = s.mix.value;
        // Both channels share the lanes of the oversampling pair; a missing right channel runs silent.
        const simd::Float4 up =
            up_.process(N > 0 ? w[0] * makeup : 0.0f, N > 1 ? w[N > 1 ? 1 : 0] * makeup : 0.0f);
        simd::Float4 shaped = outScale * (softSaturate(kBias + up * invDrive) - kBiasOut);
        for (int j = 2 * N; j < 4; ++j) shaped[j] = 0.0f;  // a missing channel stays silent
        const simd::Float2 down = down_.process(shaped[0], shaped[1], shaped[2], shaped[3]);
        float entered[2] = {};
        for (int c = 0; c < N; ++c) entered[c] = ch[c].dry.enter(x[c]);
        const simd::Float4 dryUp = dryUp_.process(entered[0], entered[1]);
        const simd::Float2 dryDown = dryDown_.process(dryUp[0], dryUp[1], dryUp[2], dryUp[3]);
        for (int c = 0; c < N; ++c) {
            const float wet = ch[c].out.tick(ch[c].dc.tick(down[c]), k, invK);
            const float dry = ch[c].dry.leave(dryDown[c]);
            outputs[c][i] = dry + (wet - dry) * mix;
        }
    }

    for (int c = 0; c < N; ++c) channels_[c] = ch[c];
    controls_ = s;
    envelope_ = e;
    gain = g;
    makeupDb_ = makeupDb;
    makeup_ = makeup;
}

}  // namespace zur
