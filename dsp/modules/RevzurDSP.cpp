#include "dsp/modules/RevzurDSP.h"

#include <algorithm>
#include <cmath>

#include "dsp/chain/Ramp.h"
#include "dsp/core/DspMath.h"
#include "dsp/core/KernelPath.h"
#include "dsp/core/Simd.h"
#include "dsp/core/SoftSaturator.h"

namespace zur {

namespace {

// The plate's lengths and taps are tuned at this rate; everything is scaled from it.
constexpr double kReferenceRate = 29761.0;

constexpr int kDiffuserLength[4] = {142, 107, 379, 277};
constexpr float kDiffuserGain[4] = {0.75f, 0.75f, 0.625f, 0.625f};
// Per half: tank allpass, delay 1, decay allpass, delay 2.
constexpr int kLeftLength[4] = {672, 4453, 1800, 3720};
constexpr int kRightLength[4] = {908, 4217, 2656, 3163};
constexpr float kTankGain = 0.7f;
constexpr int kMaxExcursion = 32;  // tank allpass modulation range at the reference rate
// The two halves' LFOs run at these multiples of one shared 1 Hz phase, which wraps at 20π where both
// have turned whole circles.
constexpr double kLeftLfo = 0.9, kRightLfo = 1.1;
constexpr double kLfoWrap = 20.0 * kPi;

// Output taps, in the order tapOutputs() reads them (see there for which line each belongs to).
constexpr int kTapPosition[14] = {266, 2974, 1913, 1996, 1990, 187, 1066,
                                  353, 3627, 1228, 2673, 2111, 335, 121};

constexpr double kMaxPreDelaySeconds = 2.1;  // the 2 s control plus room for the glide
constexpr double kPreDelayGlide = 0.0005;    // per sample: a 42 ms time constant at 48 kHz
constexpr double kSmoothingSeconds = 0.03;

// 10^(-0.5442/T) per multiplication makes an RT60 of T: the loop passes the gain four times per
// circulation of about 0.725 s. Long decays are capped at the 60 s value.
constexpr double kDecayExponent = -0.5442;
constexpr float kLongestDecay = 60.0f;
constexpr float kLongestDecayGain = 0.979332149f;
constexpr float kShortestDecay = 0.4f;

constexpr float kWetBoost = 1.4f;

// A ring of at least `length` + `room` + 4 samples, whose tick() delays by `length`.
void sizeLine(DelayLine& line, int length, int room = 0) {
    line.setLength(length);
    line.allocate(length + room + 2);
}

// The n samples line.copyRecent(d, n, ...) gives, read in place where they lie side by side with the
// three after them, so four-wide steps may run past n; otherwise copied into `copy`, zero past n.
const float* readRecent(const DelayLine& line, int d, int n, float* copy) {
    if (const float* run = line.recentRun(d, n, 3)) return run;
    line.copyRecent(d, n, copy);
    std::fill(copy + n, copy + ((n + 3) & ~3), 0.0f);
    return copy;
}

}  // namespace

int RevzurDSP::scaled(int lengthAtReference) const {
    return std::max(1, static_cast<int>(lengthAtReference * scale_ + 0.5));
}

void RevzurDSP::prepare(float sampleRate, kernel::Path path) {
    path_ = path;
    sampleRate_ = sampleRate;
    scale_ = sampleRate_ / kReferenceRate;
    smoothing_ = StepCoefficients::timeConstant(sampleRate_ * kSmoothingSeconds / kBlock);
    lfoIncrement_ = 2.0 * kPi / sampleRate_;
    leftLfo_.setStep(kLeftLfo * lfoIncrement_);
    rightLfo_.setStep(kRightLfo * lfoIncrement_);
    excursionCapacity_ = static_cast<int>(std::ceil(kMaxExcursion * scale_));

    preDelay_.allocate(static_cast<int>(kMaxPreDelaySeconds * sampleRate_) + 6);
    for (int i = 0; i < 4; ++i) sizeLine(diffusers_[i], scaled(kDiffuserLength[i]));
    // The tapped lines keep a block more than their length: the taps are read once a block has run.
    auto sizeHalf = [this](Half& half, const int* lengths) {
        sizeLine(half.tankAllpass, scaled(lengths[0]), excursionCapacity_ + 4);
        sizeLine(half.delay1, scaled(lengths[1]), kBlock);
        sizeLine(half.decayAllpass, scaled(lengths[2]), kBlock);
        sizeLine(half.delay2, scaled(lengths[3]), kBlock);
    };
    sizeHalf(left_, kLeftLength);
    sizeHalf(right_, kRightLength);
    for (int i = 0; i < 14; ++i) taps_[static_cast<size_t>(i)] = scaled(kTapPosition[i]);
    shortestTap_ = *std::min_element(taps_.begin(), taps_.end());
    chunk_ = chunkLength();
    reset();
}

void RevzurDSP::reset() {
    preDelay_.clear();
    for (auto& f : inputHighpass_) f.clear();
    for (auto& d : diffusers_) d.clear();
    for (Half* h : {&left_, &right_}) {
        h->tankAllpass.clear();
        h->tankState = 0.0f;
        h->delay1.clear();
        h->decayAllpass.clear();
        h->delay2.clear();
    }
    outputLowpass_.clear();
    dampingState_ = simd::Float2{};
    feedback_ = 0.0f;
    lfoPhase_ = 0.0;
    primed_ = false;
}

std::array<int, RevzurDSP::kLineCount> RevzurDSP::lineLengths() const {
    return {diffusers_[0].length(),      diffusers_[1].length(),       diffusers_[2].length(),
            diffusers_[3].length(),      left_.tankAllpass.length(),   left_.delay1.length(),
            left_.decayAllpass.length(), left_.delay2.length(),        right_.tankAllpass.length(),
            right_.delay1.length(),      right_.decayAllpass.length(), right_.delay2.length()};
}

void RevzurDSP::setTargets(const RevzurParams& p) {
    const Controls previous = target_;
    const float t = std::max(p.decaySeconds, kShortestDecay);
    if (t != decayFor_) {
        decayFor_ = t;
        decayGain_ =
            t < kLongestDecay ? static_cast<float>(std::pow(10.0, kDecayExponent / t)) : kLongestDecayGain;
    }
    const float damping = std::clamp(p.damping, 0.0f, 100.0f);
    if (damping != dampingFor_) {
        dampingFor_ = damping;
        dampingHz_ = 20000.0 * std::pow(0.075, damping / 100.0);
    }
    target_.preDelay = std::clamp(p.preDelayMs, 0.0f, 2000.0f) * 0.001 * sampleRate_;
    target_.decay = decayGain_;
    target_.freeze = p.freeze >= 0.5f ? 1.0f : 0.0f;
    target_.dampingHz = dampingHz_;
    target_.lowCutHz = std::clamp(p.lowCutHz, 20.0f, 1000.0f);
    target_.highCutHz = std::clamp(p.highCutHz, 1000.0f, 20000.0f);
    target_.width = std::clamp(p.width, 0.0f, 150.0f) / 100.0f;
    target_.mix = std::clamp(p.mix, 0.0f, 100.0f) / 100.0f;
    target_.trimDb = std::clamp(p.trimDb, -12.0f, 12.0f);
    target_.excursion =
        static_cast<float>(kMaxExcursion * std::clamp(p.modDepth, 0.0f, 100.0f) / 100.0 * scale_);
    if (!primed_) {
        current_ = target_;
        primed_ = true;
        settled_ = false;
    }
    if (!(target_ == previous)) settled_ = false;
}

RevzurDSP::BlockState RevzurDSP::stepControls(int n) {
    if (settled_ && n == kBlock) return settledState_;
    Controls& v = current_;
    const Controls& t = target_;
    const Controls before = v;
    static constexpr float Controls::*kLevels[] = {&Controls::freeze, &Controls::decay,
                                                   &Controls::width,  &Controls::mix,
                                                   &Controls::trimDb, &Controls::excursion};
    static constexpr double Controls::*kFrequencies[] = {&Controls::dampingHz, &Controls::lowCutHz,
                                                         &Controls::highCutHz};
    glideControls(v, t, smoothing_(n), kLevels, kFrequencies);

    BlockState b;
    b.dampingG = OnePoleLowpass::coefficientFor(std::max(v.dampingHz, 1.0), sampleRate_);
    b.lowCut = SvfSection::Coefs::design(v.lowCutHz, sampleRate_);
    b.highCut = SvfSection::Coefs::design(v.highCutHz, sampleRate_);
    const float angle = v.mix * static_cast<float>(kPi / 2.0);
    const float s = std::sin(angle);
    b.wetGain = kWetBoost * s * s;
    b.dryGain = std::cos(angle);
    b.trimGain = std::pow(10.0f, v.trimDb / 20.0f);
    b.loss = v.decay + (1.0f - v.decay) * v.freeze;
    b.decayDiffusion = std::clamp(b.loss + 0.15f, 0.25f, 0.5f);
    b.inputGain = 1.0f - v.freeze;
    b.freeze = v.freeze;
    b.width = v.width;
    b.excursion = v.excursion;
    settled_ = n == kBlock && v == before;
    settledState_ = b;
    return b;
}

void RevzurDSP::process(const float* const* inputs, float* const* outputs, int channels, int frames,
                        const RevzurParams& params) {
    if (channels < 1 || frames <= 0) return;
    setTargets(params);
    for (int offset = 0; offset < frames; offset += kBlock) {
        const int n = std::min(kBlock, frames - offset);
        const BlockState b = stepControls(n);
        renderBlock(inputs, outputs, channels, offset, n, b);
    }
    for (int c = 2; c < channels; ++c)
        if (outputs[c] != inputs[c]) std::copy(inputs[c], inputs[c] + frames, outputs[c]);
}

// The diffusers and the tank lines. Each is at least a chunk long, so everything a line gives out
// during a chunk was written before the chunk began and can be read up front.
int RevzurDSP::chunkLength() const {
    int shortest = kBlock;
    for (const DelayLine& line : diffusers_) shortest = std::min(shortest, line.length());
    for (const Half* h : {&left_, &right_})
        for (const DelayLine* line : {&h->tankAllpass, &h->delay1, &h->decayAllpass, &h->delay2})
            shortest = std::min(shortest, line->length());
    return shortest;
}

// The tank's recursive parts over a chunk of n samples, both halves on the lanes {left, right}: the
// modulated allpasses (from `input`, giving what enters delay 1) and the damping lowpasses (on
// `delayed`, what delay 1 gives out). Neither feeds the other within a chunk, so the four recurrences
// share one pass and their chains overlap. The tank lines are at least a chunk long, so every sample
// they give out during the chunk was written before it: read d pushes back at frame k, it is d - k back
// now.
inline void RevzurDSP::runRecursions(const HalfPair& input, const float* modL, const float* modR,
                                     const HalfView& delayed, int n, float dampingG, HalfPair& toDelay1,
                                     HalfPair& low) {
    using simd::Float2;
    float eta[2][kBlock], nearer[2][kBlock], farther[2][kBlock], fed[2][kBlock];
    Half* halves[2] = {&left_, &right_};
    const float* modulation[2] = {modL, modR};
    for (int h = 0; h < 2; ++h) {
        const DelayLine& tank = halves[h]->tankAllpass;
        const double base = tank.length() - 1;
        for (int k = 0; k < n; ++k) {
            const double d = base + static_cast<double>(modulation[h][k]);
            const int i = static_cast<int>(d);
            const float t = static_cast<float>(d - i);
            eta[h][k] = (1.0f - t) / (1.0f + t);
            nearer[h][k] = tank.read(i - k);
            farther[h][k] = tank.read(i + 1 - k);
        }
    }
    Float2 state = {left_.tankState, right_.tankState};
    Float2 damping = dampingState_;
    for (int k = 0; k < n; ++k) {
        state = Float2{eta[0][k], eta[1][k]} * (Float2{nearer[0][k], nearer[1][k]} - state) +
                Float2{farther[0][k], farther[1][k]};
        const Float2 w = Float2{input[0][k], input[1][k]} + kTankGain * state;
        fed[0][k] = w[0], fed[1][k] = w[1];
        const Float2 out = state - kTankGain * w;
        toDelay1[0][k] = out[0], toDelay1[1][k] = out[1];

        // The trapezoidal one-pole of OnePoleLowpass.
        const Float2 v = (Float2{delayed[0][k], delayed[1][k]} - damping) * dampingG;
        const Float2 y = damping + v;
        damping = y + v;
        low[0][k] = y[0], low[1][k] = y[1];
    }
    left_.tankState = state[0];
    right_.tankState = state[1];
    dampingState_ = damping;
    left_.tankAllpass.pushBlock(fed[0], n);
    right_.tankAllpass.pushBlock(fed[1], n);
}

// The rest of both tank halves over a chunk of n samples, after the recursions: the decay allpasses
// and delay 2 (whose output the caller has already read), four samples at a time; lanes past n carry
// whatever the reads give there and are never pushed.
inline void RevzurDSP::runDecayAllpasses(const HalfView& delayed, const HalfPair& low, int n,
                                         const BlockState& b) {
    using simd::Float4;
    Half* halves[2] = {&left_, &right_};
    const float diffusion = b.decayDiffusion;
    for (int h = 0; h < 2; ++h) {
        Half& half = *halves[h];
        float copied[kBlock], decayCopy[kBlock], delay2Copy[kBlock];
        const float* decayTaps = readRecent(half.decayAllpass, half.decayAllpass.length() - n, n, copied);
        // A chunk of whole vectors is written straight into both lines where it does not wrap; they keep
        // a block beyond their length, so the decay allpass's new samples never land on those it reads.
        const bool whole = (n & 3) == 0;
        float* decayRun = whole ? half.decayAllpass.nextRun(n) : nullptr;
        float* delay2Run = whole ? half.delay2.nextRun(n) : nullptr;
        float* toDecay = decayRun != nullptr ? decayRun : decayCopy;
        float* toDelay2 = delay2Run != nullptr ? delay2Run : delay2Copy;
        for (int i = 0; i < n; i += 4) {
            const Float4 lowpassed = simd::load(low[h].data() + i), z = simd::load(decayTaps + i);
            const Float4 damped = (lowpassed + (simd::load(delayed[h] + i) - lowpassed) * b.freeze) * b.loss;
            const Float4 w = damped - diffusion * z;
            simd::store(toDecay + i, w);
            simd::store(toDelay2 + i, z + diffusion * w);
        }
        if (decayRun != nullptr)
            half.decayAllpass.skip(n);
        else
            half.decayAllpass.pushBlock(decayCopy, n);
        if (delay2Run != nullptr)
            half.delay2.skip(n);
        else
            half.delay2.pushBlock(delay2Copy, n);
    }
}

// The LFO's allpass excursions for the next n samples. The exact phase steps sample by sample; the
// phasors follow it from this block's start.
void RevzurDSP::sweepLfo(int n, float halfExcursion, float* modL, float* modR) {
    double phase = lfoPhase_;
    Phasor left = leftLfo_, right = rightLfo_;
    left.anchor(kLeftLfo * phase);
    right.anchor(kRightLfo * phase);
    for (int i = 0; i < n; ++i) {
        phase += lfoIncrement_;
        if (phase > kLfoWrap) phase -= kLfoWrap;
        left.advance();
        right.advance();
        modL[i] = static_cast<float>(left.sin() + 1.0) * halfExcursion;
        modR[i] = static_cast<float>(right.cos() + 1.0) * halfExcursion;
    }
    lfoPhase_ = phase;
}

// Pre-delay and input highpasses for the next n samples. With kWithMix (the taps read ahead of the
// tank), the output of the same samples is mixed in the same pass, so the input and output filters'
// recurrences overlap rather than follow each other. Inline, like mixOutput(), so that its dispatched
// call builds it for the path.
template <bool kWithMix>
inline void RevzurDSP::filterInput(const float* inL, const float* inR, int n, const BlockState& b, float* out,
                                   const OutputMix& mix) {
    double preDelay = current_.preDelay;
    const double preDelayTarget = target_.preDelay;
    const float inputGain = b.inputGain;
    const SvfCoefs lowCut = b.lowCut;
    double delayed[kBlock];
    for (int i = 0; i < n; ++i) {
        preDelay += (preDelayTarget - preDelay) * kPreDelayGlide;
        preDelay_.push(0.5f * (inL[i] + inR[i]));
        delayed[i] = preDelay_.readLinear(preDelay) * inputGain;
    }
    current_.preDelay = preDelay;

    SvfSection hp0 = inputHighpass_[0], hp1 = inputHighpass_[1];
    OutputMixer mixer(outputLowpass_, b);
    float filtered[kBlock];
    for (int i = 0; i < n; ++i) {
        filtered[i] = static_cast<float>(hp1.highpass(hp0.highpass(delayed[i], lowCut), lowCut));
        if constexpr (kWithMix) mixer.mix(mix, i);
    }
    std::copy_n(filtered, n, out);
    inputHighpass_[0] = hp0;
    inputHighpass_[1] = hp1;
    outputLowpass_ = mixer.lowpass;
}

// The four input diffusers over a chunk of n samples, in place. The lines are at least a chunk long, so
// each diffuser's delayed samples are read up front and the allpass runs four samples at a time.
inline void RevzurDSP::diffuse(float* signal, int n) {
    using simd::Float4;
    float x[kBlock] = {};
    std::copy_n(signal, n, x);
    for (int d = 0; d < 4; ++d) {
        DelayLine& line = diffusers_[d];
        float copied[kBlock], w[kBlock];
        const float* z = readRecent(line, line.length() - n, n, copied);
        const float g = kDiffuserGain[d];
        for (int i = 0; i < n; i += 4) {
            const Float4 zi = simd::load(z + i);
            const Float4 wi = simd::load(x + i) - g * zi;
            simd::store(w + i, wi);
            simd::store(x + i, zi + g * wi);
        }
        line.pushBlock(w, n);
    }
    std::copy_n(x, n, signal);
}

// The figure-eight tank over a chunk of n samples. Each half's input is known up front: the left takes
// the right's delay-2 output of the sample before as feedback, the right takes the left's of the same
// sample, and both outputs were written before the chunk.
inline void RevzurDSP::runTank(const float* diffused, const float* modL, const float* modR, int n,
                               const BlockState& b) {
    using simd::Float4;
    float copiedL[kBlock], copiedR[kBlock], feedback[kBlock] = {};
    HalfPair input, copied, toDelay1, low = {};
    const float* leftOut = readRecent(left_.delay2, left_.delay2.length() - n, n, copiedL);
    const float* rightOut = readRecent(right_.delay2, right_.delay2.length() - n, n, copiedR);

    feedback[0] = feedback_;
    for (int i = 1; i < n; ++i) feedback[i] = rightOut[i - 1] * b.loss;
    feedback_ = rightOut[n - 1] * b.loss;
    for (int i = 0; i < n; i += 4) {
        const Float4 x = simd::load(diffused + i);
        simd::store(input[0].data() + i, softSaturateToTwo(simd::load(feedback + i) + x));
        simd::store(input[1].data() + i, softSaturateToTwo(simd::load(leftOut + i) * b.loss + x));
    }
    const HalfView delayed = {readRecent(left_.delay1, left_.delay1.length() - n, n, copied[0].data()),
                              readRecent(right_.delay1, right_.delay1.length() - n, n, copied[1].data())};
    runRecursions(input, modL, modR, delayed, n, b.dampingG, toDelay1, low);
    left_.delay1.pushBlock(toDelay1[0].data(), n);
    right_.delay1.pushBlock(toDelay1[1].data(), n);
    runDecayAllpasses(delayed, low, n, b);
}

// The plate's classic output taps for a block of n samples, of which `pending` are still to be pushed
// into the lines: each side sums taps from both halves, so neither side is a plain copy of one tank and
// the image stays wide and decorrelated. Each tap's block is read in place (copied only where it wraps)
// and the sums run four samples at a time, in the same order as sample by sample.
inline void RevzurDSP::tapOutputs(int n, int pending, float* left, float* right) const {
    using simd::Float4;
    const Half& l = left_;
    const Half& r = right_;
    const DelayLine* source[14] = {&r.delay1,       &r.delay1, &r.decayAllpass, &r.delay2, &l.delay1,
                                   &l.decayAllpass, &l.delay2, &l.delay1,       &l.delay1, &l.decayAllpass,
                                   &l.delay2,       &r.delay1, &r.decayAllpass, &r.delay2};
    const int padded = (n + 3) & ~3;
    const float* tap[14];
    float copied[14][kBlock];
    for (int k = 0; k < 14; ++k)
        tap[k] = readRecent(*source[k], taps_[static_cast<size_t>(k)] - pending, n, copied[k]);
    for (int i = 0; i < padded; i += 4) {
        auto at = [&](int k) { return simd::load(tap[k] + i); };
        const Float4 sumL = at(0) + at(1) - at(2) + at(3) - at(4) - at(5) - at(6);
        const Float4 sumR = at(7) + at(8) - at(9) + at(10) - at(11) - at(12) - at(13);
        simd::store(left + i, sumL);
        simd::store(right + i, sumR);
    }
}

inline void RevzurDSP::mixOutput(int n, const BlockState& b, const OutputMix& mix) {
    OutputMixer mixer(outputLowpass_, b);
    for (int i = 0; i < n; ++i) mixer.mix(mix, i);
    outputLowpass_ = mixer.lowpass;
}

void RevzurDSP::renderBlock(const float* const* inputs, float* const* outputs, int channels, int offset,
                            int n, const BlockState& b) {
    const bool stereo = channels >= 2;
    const float* inL = inputs[0] + offset;
    const float* inR = (stereo ? inputs[1] : inputs[0]) + offset;
    float* outL = outputs[0] + offset;
    float* outR = stereo ? outputs[1] + offset : nullptr;

    // Zero past n, so the four-wide steps of a short block or chunk see silence; a chunk that ends past
    // the last multiple of four reads up to three samples beyond the block.
    float modL[kBlock] = {}, modR[kBlock] = {}, diffused[kBlock + 3] = {};
    float tapL[kBlock], tapR[kBlock];
    const OutputMix mix{inL, inR, tapL, tapR, outL, outR};
    sweepLfo(n, 0.5f * b.excursion, modL, modR);
    // Everything but the LFO and the control steps is built for the path: their library calls and
    // double arithmetic gained nothing from it. At the rates the strip runs at every tap lies at least a
    // block back, so the taps are read before the tank runs and the output is mixed in the input
    // filters' pass; a module run on its own at a lower rate taps after the tank.
    kernel::run(path_, [&] {
        const bool tapsAhead = shortestTap_ >= n;
        if (tapsAhead) {
            tapOutputs(n, n, tapL, tapR);
            filterInput<true>(inL, inR, n, b, diffused, mix);
        } else {
            filterInput<false>(inL, inR, n, b, diffused, mix);
        }
        for (int at = 0; at < n; at += chunk_) {
            const int m = std::min(chunk_, n - at);
            diffuse(diffused + at, m);
            runTank(diffused + at, modL + at, modR + at, m, b);
        }
        if (!tapsAhead) {
            tapOutputs(n, 0, tapL, tapR);
            mixOutput(n, b, mix);
        }
    });
}

}  // namespace zur
