#include "dsp/chain/Preamp.h"

#include <algorithm>
#include <cmath>

#include "dsp/core/DspMath.h"
#include "dsp/core/VectorMath.h"

namespace zur {

namespace {

constexpr float kLowCutBaseHz = 20.0f;    // LOW CUT counts octaves above this
constexpr float kLowCutSettled = 0.001f;  // octaves
constexpr float kLowCutOff = 0.02f;       // octaves; below this the low cut fades out
constexpr float kLowCutFallRate = 0.25f;  // octaves per second per hertz of the corner
constexpr double kLowCutQ = 1.0;          // the second-order part; with the first order, -3 dB at f

constexpr float kDriveMoved = 0.002f;  // normalised drive change that warrants new constants
constexpr float kDriveOff = 0.0001f;   // below this the shaper is skipped altogether
// The ring and the oversampled path crossfade linearly over this many frames when DRIVE leaves or
// reaches 0. On a 10 kHz tone a hard switch spreads the paths' difference down the spectrum (-32 dBFS
// below 4 kHz); 8 frames leave -52 dBFS, and from 32 on the spread sits at the -58 dBFS that the drive's
// own glide makes, so a longer fade gains nothing.
constexpr int kShaperFadeFrames = 32;
constexpr float kShaperFadeStep = 1.0f / kShaperFadeFrames;
constexpr float kDriveMaxDb = 18.0f;
constexpr int kShaperLanes = 8;
constexpr float kEmphasisMaxDb = 5.0f;
constexpr float kEmphasisOffDb = 0.01f;
constexpr double kEmphasisHz = 180.0;
constexpr double kEmphasisQ = 0.7071;

constexpr double kDcBlockHz = 3.0;         // at the doubled rate
constexpr float kAnalysisGate = 0.00316f;  // -50 dBFS: quieter input freezes the measured gain change
constexpr float kMakeupRangeDb = 40.0f;
constexpr double kMeanSquareSeconds = 1.0;  // time constants at the doubled rate, stepped per frame
constexpr double kReleaseSeconds = 0.3;
constexpr double kMakeupSeconds = 0.08;

// INPUT meter offset (dB) at DRIVE 0, 6, 12, ..., 60: a driven input reads hotter, as the drive would.
constexpr float kMeterOffsetDb[11] = {0, 0, 6, 10, 14, 18, 21, 24, 27, 30, 33};

float mixTarget(const VostralParams& p) {
    return isOn(p.preampOn) ? 1.0f : 0.0f;
}
float polarityTarget(const VostralParams& p) {
    return isOn(p.phase) ? -1.0f : 1.0f;
}
float driveTarget(const VostralParams& p) {
    return clampf(p.drive, 0.0f, 60.0f) / 60.0f;
}
float lowCutTarget(float octaves) {
    return octaves > kLowCutOff ? 1.0f : 0.0f;
}

float stepTowards(float value, float target, float step) {
    return target > value ? std::min(value + step, target) : std::max(value - step, target);
}

// A ratio of powers in decibels; one past the float range reads far beyond the make-up's range, as it
// should.
constexpr float kDbPerNeperOfPower = 4.3429448190325182f;  // 10 / ln 10

float meterOffsetDb(float d) {
    const float x = std::min(10.0f * d, 9.999f);
    const int i = static_cast<int>(x);
    return kMeterOffsetDb[i] + (x - static_cast<float>(i)) * (kMeterOffsetDb[i + 1] - kMeterOffsetDb[i]);
}
}  // namespace

// Up to 18 dB into the shaper; the wet share fades in over the first eighth of the range and reaches
// 0.8. Even and odd amounts set the second and third harmonics (s ≈ t + even·t² − odd·t³ for small t).
Preamp::Drive Preamp::Drive::at(float d) {
    Drive k;
    k.gain = std::pow(10.0f, kDriveMaxDb * d / 20.0f);
    k.gainInv = 1.0f / k.gain;
    k.wetMix = (0.35f * d + 0.45f) * std::min(8.0f * d, 1.0f);
    k.evenAmount = 0.0144f + 0.211f * d;
    k.oddAmount = 0.0497f + 0.023f * d + 0.138f * d * d;
    k.oddK = std::sqrt(3.0f * k.oddAmount);
    k.oddKInv = 1.0f / k.oddK;
    return k;
}

void Preamp::prepare(float sampleRate, kernel::Path path) {
    path_ = path;
    sampleRate_ = sampleRate;
    blockCoef_ = blockCoefficients(sampleRate);
    const double rate2 = 2.0 * static_cast<double>(sampleRate);
    for (Channel& ch : ch_) ch.dc.setPole(DcBlocker::poleFor(kDcBlockHz, rate2));
    meanSquareCoef_ = static_cast<float>(onePoleCoefficient(kMeanSquareSeconds * rate2));
    analysisRelease_ = static_cast<float>(onePoleDecay(kReleaseSeconds * rate2));
    compCoef_ = static_cast<float>(onePoleDecay(kMakeupSeconds * rate2));
    driveMemory_ = StepCoefficients::timeConstant(kMeanSquareSeconds * sampleRate / kSubBlock);
    // The rings run a whole sub-block at a time, so they keep a sub-block more than their length.
    for (Channel& ch : ch_)
        for (DelayLine* ring : {&ch.zeroDriveDelay, &ch.dryDelay}) {
            ring->setLength(kLatency);
            ring->allocate(kLatency + kSubBlock);
        }
}

void Preamp::reset() {
    clearLowCut();
    for (Channel& ch : ch_) {
        ch.preEmphasis.reset();
        ch.deEmphasis.reset();
        ch.dc.reset();
        ch.zeroDriveDelay.clear();
        ch.dryDelay.clear();
    }
    up_.reset();
    down_.reset();
    const float makeup = analysis_.makeup;  // recomputed from compDb at the next analysis step
    analysis_ = Analysis{};
    analysis_.makeup = makeup;
}

void Preamp::prime(const VostralParams& params) {
    mix_.prime(mixTarget(params));
    polarity_.prime(polarityTarget(params));
    levelDb_.prime(params.level);
    driveNorm_.prime(driveTarget(params));
    lowCutMix_.prime(lowCutTarget(clampf(params.lowCut, 0.0f, 4.0f)));
    shaperMix_ = driveNorm_.value > kDriveOff ? 1.0f : 0.0f;
    heardDrive_ = driveNorm_.value;
    makeupShare_.prime(1.0f);
    lowCutHz_ = -1.0f;
    lastDrive_ = -1.0f;
}

float Preamp::process(Block& work, Block& pre, int channels, int n, const VostralParams& params, int phase) {
    phase_ = phase;
    float peak = 0.0f;
    kernel::run(path_, [&] { peak = render(work, pre, channels, n, params); });
    return peak;
}

float Preamp::render(Block& work, Block& pre, int channels, int n, const VostralParams& params) {
    mix_.step(mixTarget(params), blockCoef_.at(n));
    polarity_.step(polarityTarget(params), blockCoef_.at(n));
    levelDb_.step(clampf(params.level, -12.0f, 12.0f), blockCoef_.at(n));
    driveNorm_.step(driveTarget(params), blockCoef_.at(n));
    updateLowCut(params);
    updateDrive();
    followDrive(n);

    for (int c = 0; c < channels; ++c) ch_[c].dryDelay.runBlock(work[c].data(), pre[c].data(), n);
    if (mix_.silent()) {
        copyBlock(work, pre, channels, n);
        return 0.0f;
    }
    const float peak = runCore(work, channels, n);
    mix_.blend(work, pre, channels, n);
    return peak;
}

// The cut frequency glides in octaves, so a sweep sounds even; the sections keep their state while
// being redesigned under the running signal. A corner falling faster than the filter settles lets the
// lows it was holding back through at once, a swell far over the filter's own response (a 220 Hz tone
// rises 8 dB when LOW CUT drops from 4 to 0 in 20 % steps), so the corner falls by at most
// kLowCutFallRate octaves per second for each hertz it stands at: 4 to 3 in 18 ms, 1 to 0 in 140 ms,
// which keeps the swell within 0.3 dB. LOW CUT reaching 0 fades the cut out with the chain's
// switch law rather than dropping it: at 20 Hz the cut still turns a 60 Hz tone by 40°, and leaving
// it at once would step the signal by most of its amplitude. Leaving 0 fades it in from cleared
// sections.
void Preamp::updateLowCut(const VostralParams& params) {
    // The glide and the fade move on the stream's sub-blocks, by a whole sub-block's step, so the cut is
    // designed at the same frames however the host splits its calls.
    if (phase_ != 0 && lowCutHz_ >= 0.0f) return;
    constexpr int n = kSubBlock;
    const float target = clampf(params.lowCut, 0.0f, 4.0f);
    const bool moves = std::fabs(target - lowCutOct_) > kLowCutSettled || lowCutHz_ < 0.0f;
    if (moves) {
        const float fastest = kLowCutFallRate * lowCutHz_ * static_cast<float>(n) / sampleRate_;
        lowCutOct_ += std::max(lowCutGlide_.at(n) * (target - lowCutOct_), -fastest);
        if (std::fabs(target - lowCutOct_) < kLowCutSettled) lowCutOct_ = target;
        lowCutHz_ = kLowCutBaseHz * std::exp2(lowCutOct_);
    }
    const bool wasSilent = lowCutMix_.silent();
    lowCutMix_.step(lowCutTarget(lowCutOct_), blockCoef_.at(n));
    if (lowCutMix_.silent()) return;
    if (wasSilent) clearLowCut();
    if (moves) designLowCut();
}

// A prewarped first-order bilinear high-pass and a matched second-order one at the same corner make
// the third-order cut: -3 dB at f, 18 dB per octave below.
void Preamp::designLowCut() {
    const double f = lowCutHz_, fs = sampleRate_;
    const double k = std::tan(kPi * f / fs);
    const double b0 = 1.0 / (k + 1.0);
    const Analog2 second = Analog2::highPass(2.0 * kPi * f, kLowCutQ);
    for (Channel& ch : ch_) {
        ch.lowCut1.setCoefficients(b0, -b0, 0.0, (k - 1.0) / (k + 1.0), 0.0);
        ch.lowCut2.designMatched(second, fs, f);
    }
}

void Preamp::clearLowCut() {
    for (Channel& ch : ch_) {
        ch.lowCut1.reset();
        ch.lowCut2.reset();
    }
}

// A gliding drive takes new constants each time it has moved far enough to be heard, and once more where
// it lands: a glide ends on the constants a drive set at rest has, not on some nearby step's.
void Preamp::updateDrive() {
    const float d = driveNorm_.value;
    const bool crossedZero = (d == 0.0f) != (lastDrive_ == 0.0f);
    const bool landed = d == driveNorm_.old && d != lastDrive_;
    if (std::fabs(d - lastDrive_) <= kDriveMoved && !crossedZero && !landed) return;
    drive_ = Drive::at(d);
    designEmphasis(kEmphasisMaxDb * d);
    lastDrive_ = d;
    meterOffsetDb_ = meterOffsetDb(d);
}

// The make-up answers the loudness analysis, which averages over a second, so it suits the drive of
// the last second. A drive falling faster would keep the make-up of a harder drive on a softer one: a
// voice swells by 3 dB while DRIVE glides from 60 to 0 or 30. Instead the make-up (in dB) shrinks with
// the square of the drive's share of the drive the analysis has been hearing, about as the shaper's
// loudness change does, which leaves under 1 dB; a rising drive keeps it whole.
void Preamp::followDrive(int n) {
    constexpr float kSettled = 1e-5f;
    const float d = driveNorm_.value;
    heardDrive_ += (d - heardDrive_) * driveMemory_.at(n);
    if (std::fabs(d - heardDrive_) < kSettled) heardDrive_ = d;
    makeupShare_.old = makeupShare_.value;
    const float r = d < heardDrive_ ? d / heardDrive_ : 1.0f;
    makeupShare_.value = r * r;
}

// The shaper sees the lows cut by the emphasis depth and gets them back afterwards, so drive
// thickens the mids more than it muddies the lows.
void Preamp::designEmphasis(float depthDb) {
    if (depthDb < kEmphasisOffDb) {
        for (Channel& ch : ch_) {
            ch.preEmphasis.setPassThrough();
            ch.deEmphasis.setPassThrough();
        }
        return;
    }
    const double rate2 = 2.0 * static_cast<double>(sampleRate_), w = 2.0 * kPi * kEmphasisHz;
    const Analog2 cut = Analog2::lowShelf(std::pow(10.0, -depthDb / 40.0), w, kEmphasisQ);
    const Analog2 boost = Analog2::lowShelf(std::pow(10.0, depthDb / 40.0), w, kEmphasisQ);
    for (Channel& ch : ch_) {
        ch.preEmphasis.designMatched(cut, rate2, kEmphasisHz);
        ch.deEmphasis.designMatched(boost, rate2, kEmphasisHz);
    }
}

// Polarity and level ramp linearly across the sub-block. Without drive the signal takes the 4-frame
// ring, which matches the oversampled path's delay, so the stage's latency never depends on DRIVE.
// The ring runs whatever the drive, so it always holds the last four frames.
float Preamp::runCore(Block& work, int channels, int n) {
    const float g0 = dbToGain(levelDb_.old), g1 = dbToGain(levelDb_.value);
    const auto levelAt = [&](int i) {
        return g0 + static_cast<float>(i) * (g1 - g0) / static_cast<float>(n);
    };
    Block delayed;
    const float peak = cutLows(work, delayed, channels, n);

    const bool driven = driveNorm_.value > kDriveOff;
    if (!driven && shaperMix_ == 0.0f) {
        idle(work, channels, n);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < n; ++i) work[c][i] = delayed[c][i] * levelAt(i);
        return peak;
    }

    // The oversampled path of every channel first, then the make-up frame by frame: each frame's
    // make-up comes from the analysis of the frames before it, never from its own output. The ring's
    // copy and the oversampled path differ audibly even at the smallest drive (the halfband pair's
    // phase at high frequencies, the make-up gain), so DRIVE leaving or reaching 0 crossfades them.
    Oversampled y;
    driveOversampled(drive_, work, channels, n, y);
    alignas(32) float makeup[kSubBlock + kShaperLanes];
    measureMakeup(y, channels, n, driven, makeup);
    const float target = driven ? 1.0f : 0.0f;
    const bool fading = shaperMix_ != target;
    for (int i = 0; i < n; ++i) {
        const float g = levelAt(i);
        if (fading) shaperMix_ = stepTowards(shaperMix_, target, kShaperFadeStep);
        for (int c = 0; c < channels; ++c) {
            const float shaped = y.out[c][i] * makeup[i];
            work[c][i] = (fading ? delayed[c][i] + (shaped - delayed[c][i]) * shaperMix_ : shaped) * g;
        }
    }
    return peak;
}

// The make-up gain for each frame of the sub-block: the analysis reads only the shaper's levels, never
// the made-up output, so it runs over the whole sub-block first, and the gains of its decibel values
// follow on lanes. Frame i gets the gain of the analysis up to frame i - 1.
void Preamp::measureMakeup(const Oversampled& y, int channels, int n, bool driven, float* makeup) {
    Analysis a = analysis_;
    makeup[0] = a.makeup;
    if (!driven) {
        std::fill(makeup + 1, makeup + n, a.makeup);
        return;
    }
    alignas(32) float changeDb[kSubBlock + kShaperLanes];
    bool measured[kSubBlock];
    for (int i = 0; i < n; ++i) {
        FrameLevels levels;
        for (int c = 0; c < channels; ++c) {
            levels.inSq = std::max(levels.inSq, y.inSq[c][i]);
            levels.outSq = std::max(levels.outSq, y.outSq[c][i]);
        }
        measured[i] = measure(a, levels, changeDb[i]);
    }
    for (int i = n; i % kShaperLanes != 0; ++i) changeDb[i] = 1.0f;
    kernel::atLaneWidth(path_, [&](auto lanes) {
        simd::mapLanes<decltype(lanes)>(changeDb, n,
                                        [](auto ratio) { return simd::log(ratio) * kDbPerNeperOfPower; });
    });
    float share[kSubBlock + 1];
    makeupShare_.weightsAcross(share, 1, n, n);
    for (int i = 0; i < n; ++i) {
        if (measured[i]) a.gainChangeDb = changeDb[i];
        steer(a);
        makeup[i + 1] = a.compDb * share[i];
    }
    for (int i = n + 1; i % kShaperLanes != 1; ++i) makeup[i] = 0.0f;
    kernel::atLaneWidth(path_, [&](auto lanes) {
        simd::mapLanes<decltype(lanes)>(makeup + 1, n, [](auto db) { return simd::exp(db * kNepersPerDb); });
    });
    a.makeup = makeup[n];
    analysis_ = a;
}

// Polarity and the low cut, both channels on the lanes of each section pair (a missing right channel
// runs silent); fills the ring's delayed copy and returns the peak after the cut.
float Preamp::cutLows(Block& work, Block& delayed, int channels, int n) {
    const bool cutting = !lowCutMix_.silent(), fading = cutting && !lowCutMix_.full(), stereo = channels > 1;
    float share[kSubBlock];
    lowCutMix_.weightsAcross(share, phase_, n, kSubBlock);
    BiquadPair first = BiquadPair::load(ch_[0].lowCut1, ch_[1].lowCut1);
    BiquadPair second = BiquadPair::load(ch_[0].lowCut2, ch_[1].lowCut2);
    float peak = 0.0f;
    for (int i = 0; i < n; ++i) {
        const float p = polarity_.at(i, n);
        simd::Float2 x{work[0][i] * p, stereo ? work[1][i] * p : 0.0f};
        if (cutting) {
            const simd::Float2 y = second.processFeedbackFused(first.processFeedbackFused(x));
            x = fading ? simd::Float2{x[0] + (y[0] - x[0]) * share[i], x[1] + (y[1] - x[1]) * share[i]} : y;
        }
        for (int c = 0; c < channels; ++c) {
            peak = std::max(peak, std::fabs(x[c]));
            work[c][i] = x[c];
        }
    }
    for (int c = 0; c < channels; ++c) ch_[c].zeroDriveDelay.runBlock(work[c].data(), delayed[c].data(), n);
    if (cutting) {
        Biquad unused[2];
        first.storeStates(ch_[0].lowCut1, stereo ? ch_[1].lowCut1 : unused[0]);
        second.storeStates(ch_[0].lowCut2, stereo ? ch_[1].lowCut2 : unused[1]);
    }
    return peak;
}

// The shaper at twice the rate: an odd tanh for the third harmonic plus a squared tanh for the
// second, scaled back by the drive gain and mixed with the clean oversampled signal, DC-blocked
// (the even part rectifies) before decimation. The filters run sample by sample, both channels on
// the lanes of one halfband pair and of each section pair; the shaper, which remembers nothing, runs
// over the whole sub-block a vector at a time. Between them the oversampled samples lie channel by
// channel, so a section pair reads and writes both channels of a sample in one piece.
void Preamp::driveOversampled(const Drive& k, const Block& x, int channels, int n, Oversampled& y) {
    using simd::Float2;
    constexpr int kValues = 2 * kSubBlock * kMaxChannels;
    alignas(32) float in[kValues], shaped[kValues + kShaperLanes];
    const int m = 2 * kMaxChannels * n;
    emphasise(k, x, channels, n, in, shaped);
    for (int j = m; j % kShaperLanes != 0; ++j) shaped[j] = 0.0f;
    kernel::atLaneWidth(path_, [&](auto lanes) {
        simd::mapLanes<decltype(lanes)>(shaped, m, [&](auto t) {
            const auto h = 2.0f * simd::tanh(0.5f * t);
            return k.oddKInv * simd::tanh(k.oddK * t) + k.evenAmount * h * h;
        });
    });
    alignas(16) float blocked[kValues];
    BiquadPair de = BiquadPair::load(ch_[0].deEmphasis, ch_[1].deEmphasis);
    DcBlocker dcLeft = ch_[0].dc, dcRight = ch_[1].dc;  // a missing right channel runs on a copy
    for (int i = 0; i < n; ++i) {
        Float2 q[2], inSq{};
        for (int j = 0; j < 2; ++j) {
            const int at = kMaxChannels * (2 * i + j);
            const Float2 z = de.processFeedbackFused(simd::load<Float2>(shaped + at));
            const Float2 u = simd::load<Float2>(in + at);
            const Float2 w = u + (z * k.gainInv - u) * k.wetMix;
            q[j] = Float2{dcLeft.tick(w[0]), dcRight.tick(w[1])};
            inSq = simd::max(u * u, inSq);
            simd::store(blocked + at, q[j]);
        }
        const Float2 outSq = simd::max(q[1] * q[1], q[0] * q[0]);
        for (int c = 0; c < channels; ++c) {
            y.inSq[c][i] = inSq[c];
            y.outSq[c][i] = outSq[c];
        }
    }
    Biquad unused;
    de.storeStates(ch_[0].deEmphasis, channels > 1 ? ch_[1].deEmphasis : unused);
    ch_[0].dc = dcLeft;
    if (channels > 1) ch_[1].dc = dcRight;
    StereoHalfbandDecimator down = down_;
    for (int i = 0; i < n; ++i) {
        const float* b = blocked + 2 * kMaxChannels * i;
        const Float2 d = down.process(b[0], b[2], channels > 1 ? b[1] : 0.0f, channels > 1 ? b[3] : 0.0f);
        for (int c = 0; c < channels; ++c) y.out[c][i] = d[c];
    }
    down_ = down;
}

// Up to twice the rate and through the pre-emphasis, both channels on the lanes of the halfband pair
// and of the section pair; `in` keeps the clean oversampled signal, `shaped` the shaper's input, both
// channel by channel.
void Preamp::emphasise(const Drive& k, const Block& x, int channels, int n, float* in, float* shaped) {
    using simd::Float2, simd::Float4;
    const int right = channels > 1 ? 1 : 0;
    StereoHalfbandInterpolator up = up_;
    BiquadPair pre = BiquadPair::load(ch_[0].preEmphasis, ch_[1].preEmphasis);
    for (int i = 0; i < n; ++i) {
        const Float4 u = up.process(x[0][i], right ? x[right][i] : 0.0f);
        const Float2 first = pre.processFeedbackFused(Float2{u[0], u[2]});
        const Float2 second = pre.processFeedbackFused(Float2{u[1], u[3]});
        simd::store(in + 4 * i, Float4{u[0], u[2], u[1], u[3]});
        simd::store(shaped + 4 * i, k.gain * Float4{first[0], first[1], second[0], second[1]});
    }
    up_ = up;
    Biquad unused;
    pre.storeStates(ch_[0].preEmphasis, right ? ch_[1].preEmphasis : unused);
}

// Without drive the ring's copy is heard, but the oversampling pair and its DC blockers keep running
// on the clean signal: started cold under a running signal they would answer with silence for their
// four frames of delay and a step after it, a dropout every time DRIVE comes up from 0.
void Preamp::idle(const Block& x, int channels, int n) {
    const int right = channels > 1 ? 1 : 0;
    StereoHalfbandInterpolator up = up_;
    StereoHalfbandDecimator down = down_;
    for (int i = 0; i < n; ++i) {
        const simd::Float4 u = up.process(x[0][i], right ? x[right][i] : 0.0f);
        float q[4] = {};
        for (int c = 0; c < channels; ++c) {
            q[2 * c] = ch_[c].dc.tick(u[2 * c]);
            q[2 * c + 1] = ch_[c].dc.tick(u[2 * c + 1]);
        }
        down.process(q[0], q[1], q[2], q[3]);
    }
    up_ = up;
    down_ = down;
}

// Compares the shaper's output power with its input's, both from per-frame peaks of the oversampled
// pair: returns whether this frame measures, with the power ratio in `ratio`. The comparison freezes
// below -50 dBFS so that noise floors and fades do not pull the make-up around.
//
// A square past the float range (a sample beyond about 1e19) counts as the largest float: an infinite
// square would leave the running means infinite and the make-up not a number for good.
bool Preamp::measure(Analysis& a, const FrameLevels& levels, float& ratio) const {
    const float inPeak = std::sqrt(std::min(levels.inSq, kLargestSquare));
    a.env = inPeak > a.env ? inPeak : inPeak + (a.env - inPeak) * analysisRelease_;
    if (!(a.env > kAnalysisGate)) return false;
    a.meanSquareOut += (std::min(levels.outSq, kLargestSquare) - a.meanSquareOut) * meanSquareCoef_;
    a.meanSquareIn += (static_cast<double>(inPeak) * inPeak - a.meanSquareIn) * meanSquareCoef_;
    if (!(a.meanSquareOut > 1e-12 && a.meanSquareIn > 1e-12)) return false;
    ratio = static_cast<float>(a.meanSquareOut / a.meanSquareIn);
    return true;
}

// Steers the make-up gain (dB) to undo the measured gain change; it applies from the next frame.
void Preamp::steer(Analysis& a) const {
    const float target = -clampf(a.gainChangeDb, -kMakeupRangeDb, kMakeupRangeDb);
    a.compDb = target + (a.compDb - target) * compCoef_;
}

}  // namespace zur
