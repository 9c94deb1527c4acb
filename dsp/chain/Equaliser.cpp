#include "dsp/chain/Equaliser.h"

#include <algorithm>
#include <cmath>

#include "dsp/core/DspMath.h"

namespace zur {

namespace {

constexpr float kGainSettled = 0.002f;  // dB
constexpr float kHzSettled = 0.0002f;   // relative to the target
constexpr float kBandInUse = 0.005f;    // dB; flatter bands are left out of the signal path
constexpr double kLowShelfQ = 0.7071;
constexpr double kBellQ = 0.9;
constexpr double kHighShelfSlope = 1.4142;  // α = sin w / this: a maximally flat shelf
constexpr double kHighShelfRatio = 0.5;     // the shelf's midpoint sits an octave below the setting
constexpr double kHighShelfLimit = 0.49;    // of the sample rate

float mixTarget(const VostralParams& p) {
    return isOn(p.eqOn) ? 1.0f : 0.0f;
}

// Moves `value` the share `step` of the way to `target`, landing on it once within `settled`.
bool glide(float& value, float target, float settled, float step) {
    if (value == target) return false;
    if (std::fabs(target - value) < settled)
        value = target;
    else
        value += step * (target - value);
    return true;
}

double shelfAmplitude(float gainDb) {
    return std::pow(10.0, static_cast<double>(gainDb) / 40.0);
}

// Digital high shelf computed directly in z; gain 1 at DC, a² at fs/2.
void designHighShelf(Biquad& q, double a, double hz, double fs) {
    const double f0 = std::min(kHighShelfLimit * fs, kHighShelfRatio * hz);
    const double w = 2.0 * kPi * f0 / fs, cw = std::cos(w), sa = std::sqrt(a);
    const double alpha = std::sin(w) / kHighShelfSlope;
    const double a0 = (a + 1.0) - (a - 1.0) * cw + 2.0 * sa * alpha;
    q.setCoefficients(a * ((a + 1.0) + (a - 1.0) * cw + 2.0 * sa * alpha) / a0,
                      -2.0 * a * ((a - 1.0) + (a + 1.0) * cw) / a0,
                      a * ((a + 1.0) + (a - 1.0) * cw - 2.0 * sa * alpha) / a0,
                      2.0 * ((a - 1.0) - (a + 1.0) * cw) / a0,
                      ((a + 1.0) - (a - 1.0) * cw - 2.0 * sa * alpha) / a0);
}
}  // namespace

void Equaliser::prepare(float sampleRate, kernel::Path path) {
    path_ = path;
    sampleRate_ = sampleRate;
    blockCoef_ = blockCoefficients(sampleRate);
}

void Equaliser::reset() {
    for (int c = 0; c < kMaxChannels; ++c) {
        low_[c].reset();
        mid_[c].reset();
        high_[c].reset();
    }
}

void Equaliser::prime(const VostralParams& params) {
    mix_.prime(mixTarget(params));
    lowGain_ = kUnprimed;
}

void Equaliser::update(const VostralParams& params, int n) {
    if (glideAll(params, glide_.at(n))) design();
}

bool Equaliser::glideAll(const VostralParams& p, float step) {
    const float lowGain = clampf(p.eqLow, -12.0f, 12.0f), midGain = clampf(p.eqMid, -12.0f, 12.0f),
                highGain = clampf(p.eqHigh, -12.0f, 12.0f);
    const float lowHz = clampf(p.eqLowFreq, 60.0f, 200.0f), midHz = clampf(p.eqMidFreq, 300.0f, 6000.0f),
                highHz = clampf(p.eqHighFreq, 5000.0f, 16000.0f);
    if (lowGain_ < kUnprimed / 2.0f) {
        lowGain_ = lowGain, midGain_ = midGain, highGain_ = highGain;
        lowHz_ = lowHz, midHz_ = midHz, highHz_ = highHz;
        return true;
    }
    bool changed = glide(lowGain_, lowGain, kGainSettled, step);
    changed |= glide(midGain_, midGain, kGainSettled, step);
    changed |= glide(highGain_, highGain, kGainSettled, step);
    changed |= glide(lowHz_, lowHz, kHzSettled * lowHz, step);
    changed |= glide(midHz_, midHz, kHzSettled * midHz, step);
    changed |= glide(highHz_, highHz, kHzSettled * highHz, step);
    return changed;
}

// Bands that are out of use keep their last coefficients and states, so one coming back into use
// continues from where it left off.
void Equaliser::design() {
    bands_ = (std::fabs(lowGain_) >= kBandInUse ? kLowBand : 0) |
             (std::fabs(midGain_) >= kBandInUse ? kMidBand : 0) |
             (std::fabs(highGain_) >= kBandInUse ? kHighBand : 0);
    const double fs = sampleRate_;
    if (bands_ & kLowBand) {
        const Analog2 shelf = Analog2::lowShelf(shelfAmplitude(lowGain_), 2.0 * kPi * lowHz_, kLowShelfQ);
        for (Biquad& q : low_) q.designMatched(shelf, fs, lowHz_);
    }
    if (bands_ & kMidBand) {
        const Analog2 bell = Analog2::bell(shelfAmplitude(midGain_), 2.0 * kPi * midHz_, kBellQ);
        for (Biquad& q : mid_) q.designMatched(bell, fs, midHz_);
    }
    if (bands_ & kHighBand)
        for (Biquad& q : high_) designHighShelf(q, shelfAmplitude(highGain_), highHz_, fs);
}

void Equaliser::process(Block& work, Block& pre, int channels, int n, const VostralParams& params) {
    mix_.step(mixTarget(params), blockCoef_.at(n));
    if (mix_.silent() || channels == 0 || bands_ == 0) return;
    kernel::run(path_, [&] { render(work, pre, channels, n); });
}

void Equaliser::render(Block& work, Block& pre, int channels, int n) {
    copyBlock(pre, work, channels, n);
    if (channels == 2) {
        filterStereo(work, n);
    } else {
        float* x = work[0].data();
        if (bands_ & kLowBand) low_[0].process(x, n);
        if (bands_ & kMidBand) mid_[0].process(x, n);
        if (bands_ & kHighBand) high_[0].process(x, n);
    }
    mix_.blend(work, pre, channels, n);
}

// Both channels on the lanes of each band's pair, the bands in series sample by sample, so the three
// sections' recursions overlap. Each section's output is rounded to float as it is when the bands run
// one after the other over the block, so the result keeps every bit.
void Equaliser::filterStereo(Block& work, int n) {
    const bool low = bands_ & kLowBand, mid = bands_ & kMidBand, high = bands_ & kHighBand;
    BiquadPair lowPair = BiquadPair::load(low_[0], low_[1]);
    BiquadPair midPair = BiquadPair::load(mid_[0], mid_[1]);
    BiquadPair highPair = BiquadPair::load(high_[0], high_[1]);
    for (int i = 0; i < n; ++i) {
        simd::Float2 x{work[0][i], work[1][i]};
        if (low) x = lowPair.process(x);
        if (mid) x = midPair.process(x);
        if (high) x = highPair.process(x);
        work[0][i] = x[0];
        work[1][i] = x[1];
    }
    lowPair.storeStates(low_[0], low_[1]);
    midPair.storeStates(mid_[0], mid_[1]);
    highPair.storeStates(high_[0], high_[1]);
}

}  // namespace zur
