#include "dsp/modules/OptzurDSP.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "dsp/core/DspMath.h"
#include "dsp/core/SoftSaturator.h"
#include "dsp/core/VectorMath.h"
#include "dsp/filters/DcBlocker.h"
#include "dsp/filters/OnePoleLowpass.h"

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

// x > y ? a : b as a compare and a blend on one lane of a vector, where the compiler would branch: the
// envelope's rise or fall on a noisy program is a coin toss that a branch would often mispredict.
// For x and y never negative, whose bit patterns order as integers do, the compare is an integer one,
// a quarter of a float compare's latency.
inline float above(float x, float y, float a, float b) {
    using I = simd::IntLanes<simd::Float4>;
    const I mask = reinterpret_cast<I>(simd::Float4{x}) > reinterpret_cast<I>(simd::Float4{y});
    const simd::Float4 r = mask ? simd::Float4{a} : simd::Float4{b};
    return r[0];
}

// The larger of two magnitudes, compared as integers like above().
inline float larger(float x, float y) {
    using I = simd::IntLanes<simd::Float4>;
    const I u = reinterpret_cast<I>(simd::Float4{x}), v = reinterpret_cast<I>(simd::Float4{y});
    return reinterpret_cast<simd::Float4>(u > v ? u : v)[0];
}

// The first two lanes carry the wet signal, the last two its dry twin.
const simd::IntLanes<simd::Float4> kWetLanes = {-1, -1, 0, 0};

}  // namespace

void OptzurDSP::Side::prepare(float topHz, bool on, float sampleRate) {
    lowBand.g = simd::splat(OnePoleLowpass::coefficientFor(kLowBandHz, sampleRate));
    dc.r = simd::splat(DcBlocker::poleFor(kStageDcHz, sampleRate));
    top.g = simd::splat(OnePoleLowpass::coefficientFor(topHz, sampleRate));
    topOn = on;
}

void OptzurDSP::Side::reset() {
    lowBand.reset();
    dc.reset();
    top.reset();
}

// The low-band shaper replaces the band below 90 Hz by its softly shaped self: z = x + S(k·lp)/k − lp.
simd::Float4 OptzurDSP::Side::tick(simd::Float4 x, float k, float invK) {
    const simd::Float4 lp = lowBand.tick(x);
    const simd::Float4 shaped = x + softSaturate(k * lp) * invK - lp;
    x = dc.tick(kWetLanes ? shaped : x);
    return topOn ? top.tick(x) : x;
}

void OptzurDSP::prepare(float sampleRate, kernel::Path path) {
    path_ = path;
    sampleRate_ = sampleRate;
    const float fs = sampleRate;
    in_.prepare(kInputTopHz, kTopOnShare * fs > kInputTopHz, fs);
    out_.prepare(kOutputTopHz, kTopOnShare * fs > kOutputTopHz, fs);
    saturatorDc_.r = simd::splat(DcBlocker::poleFor(kSaturatorDcHz, fs));
    for (OnePoleLowpassLanes<float>& d : detector_)
        d.g = OnePoleLowpass::coefficientFor(kDetectorSplitHz, fs);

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
    in_.reset();
    out_.reset();
    saturatorDc_.reset();
    for (OnePoleLowpassLanes<float>& d : detector_) d.reset();
    up_.reset();
    down_.reset();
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

bool OptzurDSP::settled(const Controls& s, const Targets& t) {
    return s.makeupDb.value == t.makeupDb && s.mix.value == t.mix && s.law.value == t.law &&
           s.detectorGain.value == t.detectorGain && s.emphasis.value == t.emphasis &&
           s.shaperK.value == t.shaperK;
}

void OptzurDSP::stepControls(Controls& s, const Targets& t, float coef) {
    s.makeupDb.step(t.makeupDb, coef);
    s.mix.step(t.mix, coef);
    s.law.step(t.law, coef);
    s.detectorGain.step(t.detectorGain, coef);
    s.emphasis.step(t.emphasis, coef);
    s.shaperK.step(t.shaperK, coef);
}

// One sample of the gain cell: detector level in, gain factor out. Without Blend the law is Comp's
// alone: with a blend of 0, q + (p − q)·0 is q to the bit, so the seventh power is left out.
template <bool Blend>
float OptzurDSP::reduce(Envelope& e, float detected, float lawBlend) const {
    e.env = (e.env - detected) * (detected > e.env ? coef_.envAttack : coef_.envRelease) + detected;

    const float env = std::min(e.env, kLawEnvCeiling);
    const float env2 = env * env;
    const float q = kLawScale * env2;
    float drive = q;
    if constexpr (Blend) {
        const float p = kLawScale * env2 * env2 * env2 * env;
        drive = q + (p - q) * lawBlend;
    }
    drive = std::min(drive, kMaxDrive);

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

    // The channel count is fixed per instantiation, so the stereo loops run both channels side by side.
    const auto forChannels = [&](auto path) {
        constexpr kernel::Path P = decltype(path)::value;
        kernel::run(path_, [&] {
            if (channels >= 2)
                run<P, 2>(inputs, outputs, frames, t);
            else if (channels == 1)
                run<P, 1>(inputs, outputs, frames, t);
            else
                run<P, 0>(inputs, outputs, frames, t);
        });
    };
    if (path_ == kernel::Path::x86_64_v3)
        forChannels(std::integral_constant<kernel::Path, kernel::Path::x86_64_v3>{});
    else
        forChannels(std::integral_constant<kernel::Path, kernel::Path::baseline>{});
}

// A chunk at a time: the controls and the input side, then the cell's feedback sample by sample, then
// the saturator, the output side and the mix. Each pass keeps its state in locals for the chunk.
template <kernel::Path P, int N>
void OptzurDSP::run(const float* const* inputs, float* const* outputs, int frames, const Targets& t) {
    for (int first = 0; first < frames; first += kChunk) {
        const int n = std::min(kChunk, frames - first);
        Chunk c;
        glide(c, n, t);
        enter<N>(inputs, first, n, c);
        // A law settled on Comp stays there for the chunk: each step of a settled ramp is exact.
        const bool comp = controls_.law.value == 0.0f && t.law == 0.0f;
        if constexpr (P == kernel::Path::x86_64_v3) {
            if (comp)
                compressFolded<N, false>(c, n);
            else
                compressFolded<N, true>(c, n);
        } else {
            if (comp)
                compress<N, false>(c, n);
            else
                compress<N, true>(c, n);
        }
        leave<N, OctetOf<kernel::Lanes<P>>>(outputs, first, n, c, t);
    }
}

void OptzurDSP::glide(Chunk& c, int n, const Targets& t) {
    Controls s = controls_;
    if (settled(s, t)) {
        // A settled ramp's step changes nothing but its old value, so one step stands for the chunk.
        stepControls(s, t, coef_.smooth);
        if (s.makeupDb.value != makeupDb_) {
            makeupDb_ = s.makeupDb.value;
            makeup_ = std::pow(10.0f, makeupDb_ / 20.0f);
        }
        const float k = s.shaperK.value, invK = 1.0f / k;
        for (int i = 0; i < n; ++i) {
            c.shaperK[i] = k;
            c.invK[i] = invK;
            c.emphasis[i] = s.emphasis.value;
            c.detectorGain[i] = s.detectorGain.value;
            c.law[i] = s.law.value;
            c.mix[i] = s.mix.value;
            c.makeup[i] = makeup_;
        }
        controls_ = s;
        return;
    }

    alignas(16) float makeupDb[kChunk] = {};
    for (int i = 0; i < n; ++i) {
        stepControls(s, t, coef_.smooth);
        c.shaperK[i] = s.shaperK.value;
        c.invK[i] = 1.0f / s.shaperK.value;
        c.emphasis[i] = s.emphasis.value;
        c.detectorGain[i] = s.detectorGain.value;
        c.law[i] = s.law.value;
        c.mix[i] = s.mix.value;
        makeupDb[i] = s.makeupDb.value;
    }
    // The make-up gains of a glide, 10^(dB/20) = e^(dB·ln 10/20), four at a time.
    for (int i = 0; i < n; i += 4)
        simd::store(c.makeup + i, simd::exp(simd::load(makeupDb + i) * kNepersPerDb));
    controls_ = s;
    makeupDb_ = s.makeupDb.value;
    makeup_ = c.makeup[n - 1];
}

// The input side for both channels and the dry lanes; a missing channel runs silent.
template <int N>
void OptzurDSP::enter(const float* const* inputs, int first, int n, Chunk& c) {
    Side side = in_;
    for (int i = 0; i < n; ++i) {
        const float left = N > 0 ? inputs[0][first + i] : 0.0f;
        const float right = N > 1 ? inputs[N > 1 ? 1 : 0][first + i] : 0.0f;
        c.front[i] = side.tick(simd::Float4{left, right, left, right}, c.shaperK[i], c.invK[i]);
    }
    in_ = side;
}

// The cell's feedback, step for step as reduce() has it: the detector hears the cell's output.
template <int N, bool Blend>
void OptzurDSP::compress(Chunk& c, int n) {
    OnePoleLowpassLanes<float> detector[N > 0 ? N : 1];
    for (int ch = 0; ch < N; ++ch) detector[ch] = detector_[ch];
    Envelope e = envelope_;
    float g = gain;
    for (int i = 0; i < n; ++i) {
        const float h = c.emphasis[i];
        float detected = 0.0f;
        for (int ch = 0; ch < N; ++ch) {
            const float w = c.front[i][ch] * g;
            c.cell[ch][i] = w;
            const float l = detector[ch].tick(w);
            detected = std::max(detected, std::fabs(w + (w - l) * h));
        }
        g = reduce<Blend>(e, c.detectorGain[i] * detected, c.law[i]);
    }
    for (int ch = 0; ch < N; ++ch) detector_[ch] = detector[ch];
    envelope_ = e;
    gain = g;
}

// The same cell with its sample-to-sample path shortened by algebra that rounds differently. Only
// what hangs on this sample's gain waits for it; the rest is worked out from the previous state:
//  - the envelope is kept scaled by √kLawScale (also between calls: the path is fixed from prepare,
//    and reset clears it), so the Comp law is its square;
//  - the detector's level (its high band w − l is u·(1 − G) with u = w − s, and the detector gain,
//    never negative, moves inside the magnitude) is |g·X − s·L|, with X and L worked out ahead;
//  - the envelope, the fast part and the memory each choose between two candidates, both ready;
//    "r > memory" is asked as drive > memory/(1 − memory), without the division by drive + 1;
//  - the memory's new value enters the slow release through r = drive/(drive + 1), so the release
//    step is (drive − slow)·(drive + 1) / ((P + Q)·drive + P), with P and Q ready for either memory
//    direction before drive is known;
//  - the gain 1/(B + 0.35·num/den) is den/(B·den + 0.35·num), one division where there were three.
template <int N, bool Blend>
void OptzurDSP::compressFolded(Chunk& c, int n) {
    const float root = std::sqrt(kLawScale);
    const float G = detector_[0].g, twoG = 2.0f * G;
    float level[kChunk], gained[kMaxChannels][kChunk];
    for (int i = 0; i < n; ++i) {
        const float d = root * c.detectorGain[i], l = d * (1.0f - G) * c.emphasis[i];
        level[i] = l;
        for (int ch = 0; ch < N; ++ch) gained[ch][i] = c.front[i][ch] * (l + d);
    }

    const Coefficients k = coef_;
    // kLawScale·e⁷ for the scaled envelope e' = √kLawScale·e is e'⁷/kLawScale^2.5.
    const float ceiling = root * kLawEnvCeiling, limitScale = 1.0f / (kLawScale * kLawScale * root);
    const float releaseBase = kSlowReleaseBase * sampleRate_,
                releaseMemory = kSlowReleaseMemory * sampleRate_;
    const float qRise = releaseMemory * k.memoryRise, qFall = releaseMemory * k.memoryFall;
    const float fastRise = kFastShare * k.fastRise, fastFall = kFastShare * k.fastFall;
    const float slowShareRise = kSlowShare * k.slowRise;
    float s[N > 0 ? N : 1];
    for (int ch = 0; ch < N; ++ch) s[ch] = detector_[ch].s;
    float env = envelope_.env, fast = envelope_.fast, slow = envelope_.slow, memory = envelope_.memory;
    float g = gain;
    for (int i = 0; i < n; ++i) {
        float detected = 0.0f;
        for (int ch = 0; ch < N; ++ch) {
            const float pre = c.front[i][ch];
            detected = larger(detected, std::fabs(g * gained[ch][i] - s[ch] * level[i]));
            s[ch] += (pre * g - s[ch]) * twoG;
            c.cell[ch][i] = pre * g;
        }

        const float attackEnv = k.envAttack * env + (1.0f - k.envAttack) * detected;
        const float releaseEnv = k.envRelease * env + (1.0f - k.envRelease) * detected;
        env = above(detected, env, attackEnv, releaseEnv);
        float drive;
        if constexpr (Blend) {
            const float e = std::min(env, ceiling), e2 = e * e;
            const float p = (e2 * e) * (e2 * e2) * limitScale;
            drive = e2 + (p - e2) * c.law[i];
        } else {
            drive = env * env;
        }
        drive = std::min(drive, kMaxDrive);

        const float b = 1.0f + kFastShare * fast + kSlowShare * slow;
        const float bRise = (b - fastRise * fast) + fastRise * drive;
        const float bFall = (b - fastFall * fast) + fastFall * drive;
        const bool fastRises = drive > fast;

        const bool memoryRises = drive > memory / (1.0f - memory);
        const float pRise = releaseBase + releaseMemory * memory * (1.0f - k.memoryRise);
        const float pFall = releaseBase + releaseMemory * memory * (1.0f - k.memoryFall);
        const float release = memoryRises ? (pRise + qRise) * drive + pRise : (pFall + qFall) * drive + pFall;
        const bool attack = drive > slow;
        const float den = attack ? 1.0f : release;
        const float share = attack ? slowShareRise : kSlowShare * drive + kSlowShare;
        g = den / ((fastRises ? bRise : bFall) * den + (drive - slow) * share);

        fast += (drive - fast) * (fastRises ? k.fastRise : k.fastFall);
        slow += (drive - slow) * (attack ? k.slowRise : drive + 1.0f) / den;
        memory += (drive / (drive + 1.0f) - memory) * (memoryRises ? k.memoryRise : k.memoryFall);
    }
    for (int ch = 0; ch < N; ++ch) detector_[ch].s = s[ch];
    envelope_ = Envelope{env, fast, slow, memory};
    gain = g;
}

// Make-up, the oversampled saturator and the output side, the dry lanes beside the wet ones, and the
// mix. The wet and the dry pair share the eight lanes of one halfband pass each way; between them
// only the wet half is shaped. Each pass over the chunk keeps just its own state in registers. A
// missing channel runs silent.
template <int N, class V8>
void OptzurDSP::leave(float* const* outputs, int first, int n, const Chunk& c, const Targets& t) {
    V8 pairs[kChunk];
    auto up = asLanes<QuadHalfbandInterpolator<V8>>(up_);
    for (int i = 0; i < n; ++i) {
        const float makeup = c.makeup[i];
        pairs[i] = up.process(simd::Float4{N > 0 ? c.cell[0][i] * makeup : 0.0f,
                                           N > 1 ? c.cell[N > 1 ? 1 : 0][i] * makeup : 0.0f, c.front[i][2],
                                           c.front[i][3]});
    }
    up_ = asLanes<QuadHalfbandInterpolator<>>(up);

    const float invDrive = 1.0f / t.drive, outScale = t.drive * kNorm;
    for (int i = 0; i < n; ++i) {
        simd::Float4 shaped = outScale * (softSaturate(kBias + octet::low(pairs[i]) * invDrive) - kBiasOut);
        for (int j = 2 * N; j < 4; ++j) shaped[j] = 0.0f;
        std::memcpy(&pairs[i], &shaped, sizeof shaped);  // the wet half, the first four lanes
    }

    simd::Float4 mixed[kChunk];
    auto down = asLanes<QuadHalfbandDecimator<V8>>(down_);
    for (int i = 0; i < n; ++i) mixed[i] = down.process(pairs[i]);
    down_ = asLanes<QuadHalfbandDecimator<>>(down);

    DcBlockerLanes<simd::Float4> saturatorDc = saturatorDc_;
    Side side = out_;
    for (int i = 0; i < n; ++i) {
        const simd::Float4 y = side.tick(saturatorDc.tick(mixed[i]), c.shaperK[i], c.invK[i]);
        for (int ch = 0; ch < N; ++ch) outputs[ch][first + i] = y[ch + 2] + (y[ch] - y[ch + 2]) * c.mix[i];
    }
    saturatorDc_ = saturatorDc;
    out_ = side;
}

}  // namespace zur
