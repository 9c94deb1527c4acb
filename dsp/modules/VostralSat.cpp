#include "dsp/modules/VostralSat.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <utility>

#include "dsp/core/DspMath.h"
#include "dsp/core/Staggered.h"
#include "dsp/core/VectorMath.h"

namespace zur {

namespace {

constexpr double kSplitHz[] = {800.0, 2530.0, 8000.0};  // LOW, MID, HIGH

// The output passes a 5 Hz DC blocker at the base rate, so no offset ever leaves the module.
constexpr double kDcBlockerHz = 5.0;

// K-weighting of BS.1770 as analogue prototypes: a +4 dB high shelf around 1.9 kHz (Q 0.71) and a
// 38 Hz highpass (Q 0.5), each matched to the digital section at a frequency inside its transition.
constexpr Analog2 kShelf{1.5848931924611136, 21013.05673349919, 140441404.36079165, 1.0,
                         16691.264261281587, 140441404.36079165};
constexpr double kShelfMatchHz = 1681.0;
constexpr Analog2 kHighpass{1.0, 0.0, 0.0, 1.0, 477.5220833456485, 57006.835020692124};  // (2π·38)²
constexpr double kHighpassMatchHz = 38.0;

// Time constants in seconds, all at the internal rate.
constexpr double kMeanSquareSeconds = 0.3;  // band knee level: the programme's RMS
constexpr double kAttackSeconds = 0.0015;   // band envelope
constexpr double kReleaseSeconds = 0.08;
constexpr double kLoudnessSeconds = 1.2;       // loudness averaging: slow enough to ignore transients
constexpr double kRefReleaseSeconds = 0.3;     // gate follower release
constexpr double kCompensationSeconds = 0.08;  // compensation glide
constexpr double kControlSeconds = 0.03;       // control smoothing, stepped once per 32-sample block

constexpr float kGateLevel = 0.00316f;  // about −50 dBFS: quieter passages leave the statistics alone
constexpr double kMinEnergy = 1e-12;
constexpr float kMaxCompensationDb = 40.0f;
constexpr float kDenormalFloorDb = 1e-6f;  // a decaying compensation stops here, before it turns denormal
constexpr float kPowerDbPerNeper = 4.3429448190325183f;  // 10 / ln 10: dB of a power ratio

double onePole(double seconds, double rate) {
    return onePoleDecay(seconds * rate);
}

}  // namespace

VostralSat::VostralSat() {
    setCoefficients(sampleRate_);
}

void VostralSat::prepare(float sampleRate, kernel::Path path) {
    path_ = path;
    setCoefficients(sampleRate);
    designWeightings();
    for (int b = 0; b < kBands; ++b) unitDesign_[b] = -1;
    reset();
}

void VostralSat::setCoefficients(float sampleRate) {
    sampleRate_ = sampleRate;
    internalRate_ = 2.0 * sampleRate;
    for (DcBlocker& dc : dcBlocker_) dc.setCutoff(kDcBlockerHz, sampleRate);

    const double r2 = internalRate_;
    meanSquareCoef_ = static_cast<float>(1.0 - onePole(kMeanSquareSeconds, r2));
    attackCoef_ = static_cast<float>(1.0 - onePole(kAttackSeconds, r2));
    releaseCoef_ = static_cast<float>(1.0 - onePole(kReleaseSeconds, r2));
    averagingCoef_ = 1.0 - onePole(kLoudnessSeconds, r2);
    refReleaseCoef_ = static_cast<float>(onePole(kRefReleaseSeconds, r2));
    compSmoothing_ = static_cast<float>(onePole(kCompensationSeconds, r2));
    blockCoef_ = StepCoefficients::timeConstant(sampleRate * kControlSeconds / kBlock);
}

void VostralSat::designWeightings() {
    Biquad shelf, highpass;
    shelf.designMatched(kShelf, internalRate_, kShelfMatchHz);
    highpass.designMatched(kHighpass, internalRate_, kHighpassMatchHz);
    for (auto [lanes, design] :
         {std::pair{&weighting_.shelf, &shelf}, std::pair{&weighting_.highpass, &highpass}}) {
        lanes->b0 = simd::splat(design->b0);
        lanes->b1 = simd::splat(design->b1);
        lanes->b2 = simd::splat(design->b2);
        lanes->a1 = simd::splat(design->a1);
        lanes->a2 = simd::splat(design->a2);
    }
}

void VostralSat::reset() {
    interpolator_.reset();
    decimator_.reset();
    for (int c = 0; c < kMaxChannels; ++c) {
        dcBlocker_[c].reset();
    }
    weighting_.shelf.reset();
    weighting_.highpass.reset();
    for (Unit& unit : units_) unit.reset();
    loudness_ = Loudness{};
    primed_ = false;
}

void VostralSat::designPendingUnits() {
    for (int b = 0; b < kBands; ++b) {
        if (unitDesign_[b] >= 0) continue;
        units_[b].design(kSplitHz[b], internalRate_, b, path_);
        unitDesign_[b] = 1;
    }
}

inline VostralSat::Targets VostralSat::targetsOf(const VostralSatParams& p) const {
    Targets t;
    t.amount[0] = std::clamp(p.low, 0.0f, 10.0f) / 10.0f;
    t.amount[1] = std::clamp(p.mid, 0.0f, 10.0f) / 10.0f;
    t.amount[2] = std::clamp(p.high, 0.0f, 10.0f) / 10.0f;
    t.driveDb = std::clamp(p.driveDb, -12.0f, 12.0f);
    t.trimDb = std::clamp(p.trimDb, -12.0f, 12.0f);
    t.mix = std::clamp(p.mix, 0.0f, 100.0f) / 100.0f;
    t.autoGain = p.autoGain >= 0.5f;
    return t;
}

void VostralSat::process(const float* const* inputs, float* const* outputs, int channels, int frames,
                         const VostralSatParams& params) {
    kernel::run(path_, [&] { render(inputs, outputs, channels, frames, params); });
}

inline void VostralSat::render(const float* const* inputs, float* const* outputs, int channels, int frames,
                               const VostralSatParams& params) {
    channels = std::min(channels, kMaxChannels);
    if (channels <= 0 || frames <= 0) return;
    designPendingUnits();

    const Targets t = targetsOf(params);
    if (!primed_) {
        for (int b = 0; b < kBands; ++b) amount_[b].prime(t.amount[b]);
        driveDb_.prime(t.driveDb);
        trimDb_.prime(t.trimDb);
        mix_.prime(t.mix);
        primed_ = true;
    }

    for (int offset = 0; offset < frames; offset += kBlock) {
        const int n = std::min(kBlock, frames - offset);
        const float step = blockCoef_.at(n);
        for (int b = 0; b < kBands; ++b) amount_[b].step(t.amount[b], step);
        driveDb_.step(t.driveDb, step);
        trimDb_.step(t.trimDb, step);
        mix_.step(t.mix, step);
        processBlock(inputs, outputs, channels, offset, n, t.autoGain);
    }
}

inline void VostralSat::processBlock(const float* const* inputs, float* const* outputs, int channels,
                                     int offset, int n, bool autoGain) {
    if (driveDb_.value != inputGainDb_) {
        // The drive glides only after a change; between changes its gain is kept.
        inputGainDb_ = driveDb_.value;
        inputGain_ = dbToGainExp(inputGainDb_);
    }
    const float inputGain = inputGain_;
    const float drive = driveDb_.value, trim = trimDb_.value, mix = mix_.value;
    const int m = 2 * n;  // internal samples, both phases of each input sample in turn

    // Upsampled block, then the bands over all of it: a band's sample depends only on the band before
    // at the same instant, so the order of work may run band by band without changing a bit. The bands
    // take the upsampled input on the reference and write the signal.
    float signal[kMaxChannels][2 * kBlock], reference[kMaxChannels][2 * kBlock];
    float* signals[kMaxChannels];
    float* references[kMaxChannels];
    const int right = channels > 1 ? 1 : 0;
    for (int c = 0; c < channels; ++c) {
        signals[c] = signal[c];
        references[c] = reference[c];
    }
    StereoHalfbandInterpolator interpolator = interpolator_;
    for (int i = 0; i < n; ++i) {
        const simd::Float4 up = interpolator.process(inputs[0][offset + i] * inputGain,
                                                     right ? inputs[right][offset + i] * inputGain : 0.0f);
        for (int c = 0; c < channels; ++c) {
            reference[c][2 * i] = up[2 * c];
            reference[c][2 * i + 1] = up[2 * c + 1];
        }
    }
    interpolator_ = interpolator;
    const float amounts[kBands] = {amount_[0].value, amount_[1].value, amount_[2].value};
    Unit::processSeries(units_, signals, references, channels, m, amounts, meanSquareCoef_, attackCoef_,
                        releaseCoef_);

    // The loudness statistics sample by sample, their logarithms eight at a time, then the compensation.
    alignas(32) float ratio[2 * kBlock] = {}, diffDb[2 * kBlock], gainDb[2 * kBlock];
    Loudness s = loudness_;
    weigh(signals, references, channels, m, mix, s, ratio);
    for (int k = 0; k < m; k += 8)
        simd::store(diffDb + k, simd::log(simd::load<simd::Float8>(ratio + k)) * kPowerDbPerNeper);
    for (int k = 0; k < m; ++k) {
        if (ratio[k] > 0.0f) s.loudnessDiff = diffDb[k];
        gainDb[k] = compensationDb(s, autoGain, drive, trim);
    }
    loudness_ = s;

    // The last group of eight may hold samples past m: their gains go unused.
    for (int k = m; k % 8 != 0; ++k) gainDb[k] = 0.0f;
    alignas(32) float gain[2 * kBlock];
    for (int k = 0; k < m; k += 8)
        simd::store(gain + k, simd::exp(simd::load<simd::Float8>(gainDb + k) * kNepersPerDb));
    for (int c = 0; c < channels; ++c)
        for (int k = 0; k < m; ++k) signal[c][k] *= gain[k];

    StereoHalfbandDecimator decimator = decimator_;
    for (int i = 0; i < n; ++i) {
        const simd::Float2 down = decimator.process(signal[0][2 * i], signal[0][2 * i + 1],
                                                    signal[right][2 * i], signal[right][2 * i + 1]);
        for (int c = 0; c < channels; ++c) outputs[c][offset + i] = dcBlocker_[c].tick(down[c]);
    }
    decimator_ = decimator;
}

// Mixes the generated harmonics into the signal, measures the K-weighted power of the result and of the
// clean reference per internal sample and follows their loudness, leaving each sample's ratio. The
// weighting's two filters, the powers and the loudness followers are stages one sample apart, so that a
// sample's long path through all of them overlaps the next samples' instead of holding up the followers.
inline void VostralSat::weigh(float* const* signals, const float* const* references, int channels, int m,
                              float mix, Loudness& s, float* ratio) {
    const int right = channels > 1 ? 1 : 0;
    Weighting weighting = weighting_;
    simd::Float4 shelved{}, weighted{};
    double powerOut = 0.0, powerRef = 0.0;
    kernel::staggered<4>(m, [&](auto stage, int k) {
        constexpr int kStage = decltype(stage)::value;
        if constexpr (kStage == 0) {
            // signal − reference is what the bands generated, allpassed like the reference. The mix
            // runs on the weighting's lanes, where the reference's own lanes mix to the reference.
            const simd::Float4 in{signals[0][k], signals[right][k], references[0][k], references[right][k]};
            const simd::Float4 ref = __builtin_shufflevector(in, in, 2, 3, 2, 3);
            const simd::Float4 mixed = ref + mix * (in - ref);
            for (int c = 0; c < channels; ++c) signals[c][k] = mixed[c];
            shelved = weighting.shelf.process(mixed);
        } else if constexpr (kStage == 1) {
            weighted = weighting.highpass.process(shelved);
        } else if constexpr (kStage == 2) {
            double out = 0.0, ref = 0.0;
            for (int c = 0; c < channels; ++c) {
                out += static_cast<double>(weighted[c]) * weighted[c];
                ref += static_cast<double>(weighted[2 + c]) * weighted[2 + c];
            }
            powerOut = out;
            powerRef = ref;
        } else {
            ratio[k] = measureLoudness(s, powerOut, powerRef);
        }
    });
    weighting_ = weighting;
}

// Follows the reference's level and, while it is above the gate, the mean weighted energies of output
// and reference. Returns their ratio when it was updated and both are measurable, otherwise 0.
inline float VostralSat::measureLoudness(Loudness& s, double powerOut, double powerRef) const {
    const float r = static_cast<float>(std::sqrt(powerRef));
    // A level above the follower replaces it, otherwise the follower falls towards it. The fall never
    // goes below the level nor, from above it, past it, so the larger of the two is that choice, bit for
    // bit, and the follower's chain takes no branch whose outcome turns with every waveform.
    const float fall = r + (s.refLevel - r) * refReleaseCoef_;
    s.refLevel = std::max(r, fall);
    if (s.refLevel <= kGateLevel) return 0.0f;
    s.accOut += (powerOut - s.accOut) * averagingCoef_;
    s.accRef += (powerRef - s.accRef) * averagingCoef_;
    return s.accOut > kMinEnergy && s.accRef > kMinEnergy ? static_cast<float>(s.accOut / s.accRef) : 0.0f;
}

// The output gain in dB: with autoGain the compensation glides towards the measured loudness
// difference and replaces the drive; without it a compensation still in the air glides away and the
// trim applies.
inline float VostralSat::compensationDb(Loudness& s, bool autoGain, float drive, float trim) const {
    if (autoGain) {
        const float target = std::clamp(-s.loudnessDiff, -kMaxCompensationDb, kMaxCompensationDb);
        s.compDb = target + (s.compDb - target) * compSmoothing_;
        return s.compDb - drive;
    }
    s.compDb *= compSmoothing_;
    if (std::fabs(s.compDb) < kDenormalFloorDb) s.compDb = 0.0f;
    return s.compDb + trim;
}

}  // namespace zur
