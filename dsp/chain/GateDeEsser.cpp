#include "dsp/chain/GateDeEsser.h"

#include <algorithm>
#include <cmath>

#include "dsp/core/DspMath.h"
#include "dsp/core/KernelPath.h"
#include "dsp/core/Simd.h"
#include "dsp/core/VectorMath.h"

namespace zur {

namespace {

// Gate: a threshold at −79.5 dB or lower counts as off. Below −80 the detector has nothing left to
// tell apart, so the threshold is floored there.
constexpr float kGateOffThresholdDb = -79.5f;
constexpr float kGateFloorDb = -80.0f;
constexpr float kGateHysteresisDb = 4.0f;
constexpr float kGateMaxRangeDb = 40.0f;
constexpr float kGateMinReleaseMs = 10.0f;
constexpr float kGateMaxReleaseMs = 1000.0f;
constexpr float kGateSnapDb = -0.00001f;  // an open gate this close to 0 dB is 0 dB
constexpr double kGateAttack = 0.0003;    // 0.3 ms: opens before a transient is lost
constexpr double kGateEnvRelease = 0.01;  // the peak envelope rides over a period down to 100 Hz
constexpr double kGateHold = 0.015;
constexpr int kGainLanes = 8;  // the widest lanes the gain's exponentials are taken on

// De-esser.
constexpr float kDeEssMinHz = 3000.0f;
constexpr float kDeEssMaxHz = 12000.0f;
constexpr float kDeEssRedesignHz = 1.0f;
constexpr double kDetectQ = 1.2;
constexpr double kDetectMatchShare = 0.45;  // the band-pass is matched at its centre, below 0.45·fs
constexpr float kDeEssMaxAmount = 10.0f;
// The band may sit 6 dB (AMOUNT 0) to 30 dB (AMOUNT 10) below the full signal before it is cut; each
// dB beyond that cuts 3 dB, up to 3 dB per unit of AMOUNT.
constexpr float kRelThresholdDb = -6.0f;
constexpr float kRelThresholdPerAmount = -2.4f;
constexpr float kCutPerDbOver = 3.0f;
constexpr float kMaxCutPerAmount = 3.0f;
constexpr float kDeEssFloor = 0.001f;  // below −60 dBFS full band nothing is cut
constexpr float kDbGuard = 1e-9f;
constexpr double kCutMarginDb = 0.001;
constexpr double kEnvAttack = 0.0003, kEnvRelease = 0.04;
constexpr double kGrAttack = 0.001, kGrRelease = 0.06;
constexpr float kBellOnDb = -0.02f;  // smaller cuts leave the bell out
constexpr double kBellQ = 0.6;
constexpr double kBellMaxShare = 0.49;

float gateTarget(const VostralParams& p) {
    return isOn(p.gateOn) && p.gateThreshold > kGateOffThresholdDb ? 1.0f : 0.0f;
}
float deEssTarget(const VostralParams& p) {
    return isOn(p.deEsserOn) ? 1.0f : 0.0f;
}
float listenTarget(const VostralParams& p) {
    return isOn(p.deEsserOn) && isOn(p.deEssListen) ? 1.0f : 0.0f;
}

// exp(−1/(τ·fs)): the per-sample decay of a one-pole with time constant τ.
float decay(double tau, double fs) {
    return static_cast<float>(onePoleDecay(tau * fs));
}
// 1 − exp(−1/(τ·fs)): the share of the distance to its target such a one-pole covers per sample.
float rise(double tau, double fs) {
    return static_cast<float>(-std::expm1(-1.0 / (tau * fs)));
}

// One step of a peak envelope: `attack` when the input rises above it, `release` otherwise.
float follow(float env, float x, float attack, float release) {
    return x + (env - x) * (env < x ? attack : release);
}

}  // namespace

void GateDeEsser::prepare(float sampleRate, kernel::Path path) {
    path_ = path;
    sampleRate_ = sampleRate;
    blockCoef_ = blockCoefficients(sampleRate);
    const double fs = sampleRate;
    gate_.attackCoef = rise(kGateAttack, fs);
    gate_.envRelease = decay(kGateEnvRelease, fs);
    gate_.holdFrames = static_cast<int>(kGateHold * fs);
    deEss_.envAttack = decay(kEnvAttack, fs);
    deEss_.envRelease = decay(kEnvRelease, fs);
    deEss_.grAttack = rise(kGrAttack, fs);
    deEss_.grRelease = rise(kGrRelease, fs);
}

void GateDeEsser::reset() {
    gate_.env = 0.0f;
    gate_.gainDb = 0.0f;
    gate_.hold = 0;
    gate_.open = true;
    for (Biquad& section : deEss_.detect) section.reset();
    clearBell();
    deEss_.bellActive = deEss_.handingOver = deEss_.planned = false;
    deEss_.bandEnv = deEss_.fullEnv = 0.0f;
    deEss_.grDb = 0.0f;
    band_ = Block{};
}

void GateDeEsser::prime(const VostralParams& params) {
    gateMix_.prime(gateTarget(params));
    deEssMix_.prime(deEssTarget(params));
    listenMix_.prime(listenTarget(params));
    deEss_.designedHz = -1.0f;
}

void GateDeEsser::processGate(Block& work, Block& pre, int channels, int n, const VostralParams& params) {
    gateMix_.step(gateTarget(params), blockCoef_.at(n));
    if (gateMix_.silent()) {
        gate_.gainDb = 0.0f;
        gate_.open = true;
        return;
    }
    copyBlock(pre, work, channels, n);
    kernel::run(path_, [&] { runGate(work, channels, n, params); });
    gateMix_.blend(work, pre, channels, n);
}

void GateDeEsser::runGate(Block& work, int channels, int n, const VostralParams& params) {
    float thresholdDb = std::max(params.gateThreshold, kGateFloorDb);
    if (!(thresholdDb < 0.0f)) thresholdDb = 0.0f;
    // The detector compares 20·log10(env + 1e-9) with the threshold and with threshold − 4 dB; the
    // same comparisons in linear terms save a logarithm per frame.
    const float openLevel = dbToGain(thresholdDb);
    const float closeLevel = dbToGain(thresholdDb - kGateHysteresisDb);

    const float releaseMs = std::max(params.gateRelease, kGateMinReleaseMs);
    const double release = releaseMs < kGateMaxReleaseMs ? releaseMs * 0.001 : kGateMaxReleaseMs * 0.001;
    const float releaseCoef = rise(release, sampleRate_);
    const float rangeDb =
        params.gateRange < kGateMaxRangeDb ? -std::max(params.gateRange, 0.0f) : -kGateMaxRangeDb;

    const Gate g = gate_;
    float env = g.env, gainDb = g.gainDb;
    int hold = g.hold;
    bool open = g.open;
    // The serial detector leaves each frame's gain in dB; their exponentials are taken together after it.
    alignas(32) float frameDb[kSubBlock + kGainLanes];
    alignas(32) float gain[kSubBlock + kGainLanes];
    for (int i = 0; i < n; ++i) {
        float k = 0.0f;
        for (int c = 0; c < channels; ++c) k = std::max(k, std::fabs(work[c][i]));
        env = k > env ? k : k + (env - k) * g.envRelease;

        const float level = env + kDbGuard;
        if (level > openLevel) {
            open = true;
            hold = g.holdFrames;
        } else if (level < closeLevel) {
            if (hold > 0)
                --hold;
            else
                open = false;
        }

        const float target = open ? 0.0f : rangeDb;
        gainDb += (target - gainDb) * (target > gainDb ? g.attackCoef : releaseCoef);
        if (open && gainDb > kGateSnapDb) gainDb = 0.0f;
        frameDb[i] = gain[i] = gainDb;
    }
    for (int i = n; i % kGainLanes != 0; ++i) gain[i] = 0.0f;
    kernel::atLaneWidth(path_, [&](auto lanes) {
        simd::mapLanes<decltype(lanes)>(gain, n, [](auto db) { return simd::exp(db * kNepersPerDb); });
    });
    // An open gate leaves the signal as it was, to the bit.
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < n; ++i)
            if (frameDb[i] != 0.0f) work[c][i] *= gain[i];
    gate_.env = env;
    gate_.gainDb = gainDb;
    gate_.hold = hold;
    gate_.open = open;
}

void GateDeEsser::processDeEsser(Block& work, Block& pre, int channels, int n, int phase,
                                 const VostralParams& params) {
    deEssMix_.step(deEssTarget(params), blockCoef_.at(n));
    listenMix_.step(listenTarget(params), blockCoef_.at(n));
    if (deEssMix_.silent()) {
        deEss_.planned = false;
        return;
    }
    phase_ = phase;
    kernel::run(path_, [&] { renderDeEsser(work, pre, channels, n, params); });
}

void GateDeEsser::renderDeEsser(Block& work, Block& pre, int channels, int n, const VostralParams& params) {
    copyBlock(pre, work, channels, n);

    const float hz = clampf(params.deEssFreq, kDeEssMinHz, kDeEssMaxHz);
    if (std::fabs(hz - deEss_.designedHz) > kDeEssRedesignHz) designDetector(hz);
    if (phase_ == 0 || !deEss_.planned) planBell(hz);
    detect(work, channels, n, clampf(params.deEssAmount, 0.0f, kDeEssMaxAmount));
    runBell(work, pre, channels, n, phase_);
    deEssMix_.blend(work, pre, channels, n);
}

// The analogue band-pass (ω/Q)·s / (s² + (ω/Q)·s + ω²): unity gain at its centre. The running
// states are kept so that a frequency sweep does not click.
void GateDeEsser::designDetector(float hz) {
    const double w = 2.0 * kPi * hz;
    Analog2 bandPass;
    bandPass.num1 = w / kDetectQ;
    bandPass.den2 = 1.0;
    bandPass.den1 = w / kDetectQ;
    bandPass.den0 = w * w;
    const double match = std::min(kDetectMatchShare * sampleRate_, static_cast<double>(hz));
    for (Biquad& section : deEss_.detect) section.designMatched(bandPass, sampleRate_, match);
    deEss_.designedHz = hz;
}

// Fills `band` with the detection band of each channel and moves the gain reduction frame by frame.
void GateDeEsser::detect(const Block& work, int channels, int n, float amount) {
    const Cut cut = Cut::at(amount);
    const DeEsser& d = deEss_;
    float bandEnv = d.bandEnv, fullEnv = d.fullEnv, grDb = d.grDb;
    const auto step = [&](float bandPeak, float fullPeak) {
        bandEnv = follow(bandEnv, bandPeak, d.envAttack, d.envRelease);
        fullEnv = follow(fullEnv, fullPeak, d.envAttack, d.envRelease);
        const float target = amount > 0.0f && fullEnv > kDeEssFloor ? cut.target(bandEnv, fullEnv) : 0.0f;
        grDb += (target - grDb) * (grDb > target ? d.grAttack : d.grRelease);
    };
    if (channels == 2) {
        // Both channels' band-passes on the lanes of one pair.
        BiquadPair pair = BiquadPair::load(deEss_.detect[0], deEss_.detect[1]);
        for (int i = 0; i < n; ++i) {
            const simd::Float2 x{work[0][i], work[1][i]};
            const simd::Float2 b = pair.process(x);
            band_[0][i] = b[0];
            band_[1][i] = b[1];
            step(std::max(std::max(0.0f, std::fabs(b[0])), std::fabs(b[1])),
                 std::max(std::max(0.0f, std::fabs(x[0])), std::fabs(x[1])));
        }
        pair.storeStates(deEss_.detect[0], deEss_.detect[1]);
    } else {
        Biquad section = deEss_.detect[0];
        for (int i = 0; i < n; ++i) {
            const float b = channels == 1 ? section.process(work[0][i]) : 0.0f;
            if (channels == 1) band_[0][i] = b;
            step(std::max(0.0f, std::fabs(b)), channels == 1 ? std::max(0.0f, std::fabs(work[0][i])) : 0.0f);
        }
        deEss_.detect[0] = section;
    }
    deEss_.bandEnv = bandEnv;
    deEss_.fullEnv = fullEnv;
    deEss_.grDb = grDb;
}

// The cut law for one AMOUNT. Its logarithm only matters between the threshold and the ratio where
// the cut reaches its largest: below and above, the same target follows from comparing the ratio
// itself with those two points, moved outwards by a margin far beyond the logarithm's rounding.
GateDeEsser::Cut GateDeEsser::Cut::at(float amount) {
    Cut c;
    c.thresholdDb = kRelThresholdDb + kRelThresholdPerAmount * amount;
    c.maxCutDb = kMaxCutPerAmount * amount;
    c.belowRatio = static_cast<float>(std::pow(10.0, (c.thresholdDb - kCutMarginDb) / 20.0));
    c.aboveRatio = static_cast<float>(
        std::pow(10.0, (c.thresholdDb + c.maxCutDb / kCutPerDbOver + kCutMarginDb) / 20.0));
    return c;
}

float GateDeEsser::Cut::target(float bandEnv, float fullEnv) const {
    const float ratio = (bandEnv + kDbGuard) / (fullEnv + kDbGuard);
    float overDb = 0.0f;
    if (ratio > aboveRatio) return -maxCutDb;
    if (ratio > belowRatio) overDb = std::max(20.0f * std::log10(ratio) - thresholdDb, 0.0f);
    return -std::min(kCutPerDbOver * overDb, maxCutDb);
}

// The cut is a peaking section at the band with the gain reduction reached by the start of the
// stream's sub-block, designed once per sub-block before its first frame (or before the first frame the
// de-esser runs after being switched out): a call may end inside a sub-block, so its later frames
// cannot steer it, and the cut follows the stream whatever blocks the host calls with.
//
// When the cut ends, the bell cannot simply turn into a pass-through that keeps its state: in this
// form the state carries (1 − b0)·x of the last input, which a pass-through would add to the signal
// as a two-frame tick. Instead the last cut runs once more and fades out across the sub-block against
// the uncut input, the chain's crossfade law, and the sections are then cleared.
void GateDeEsser::runBell(Block& work, const Block& uncut, int channels, int n, int phase) {
    if (phase + n == kSubBlock) deEss_.planned = false;
    if (!deEss_.bellActive && !deEss_.handingOver) return;
    runBellSections(work, channels, n);
    if (!deEss_.handingOver) return;
    Ramp handOver;
    handOver.old = 1.0f;
    handOver.blendAcross(work, uncut, channels, phase, n, kSubBlock);
    if (phase + n < kSubBlock) return;
    clearBell();
    deEss_.handingOver = false;
}

void GateDeEsser::planBell(float hz) {
    if (deEss_.handingOver) clearBell();  // a fade-out cut short by the switch
    const bool cutting = deEss_.grDb < kBellOnDb;
    if (cutting) designBell(hz);
    deEss_.handingOver = !cutting && deEss_.bellActive;
    deEss_.bellActive = cutting;
    deEss_.planned = true;
}

void GateDeEsser::clearBell() {
    for (Biquad& bell : deEss_.bell) {
        bell.setPassThrough();
        bell.reset();
    }
}

void GateDeEsser::runBellSections(Block& work, int channels, int n) {
    if (channels != 2) {
        for (int c = 0; c < channels; ++c) deEss_.bell[c].process(work[c].data(), n);
        return;
    }
    BiquadPair pair = BiquadPair::load(deEss_.bell[0], deEss_.bell[1]);
    for (int i = 0; i < n; ++i) {
        const simd::Float2 y = pair.process(simd::Float2{work[0][i], work[1][i]});
        work[0][i] = y[0];
        work[1][i] = y[1];
    }
    pair.storeStates(deEss_.bell[0], deEss_.bell[1]);
}

// Peaking section with gain grDb at hz (kept below 0.49·fs), Q 0.6.
void GateDeEsser::designBell(float hz) {
    const double fs = sampleRate_;
    const double a = std::pow(10.0, deEss_.grDb / 40.0);
    const double w = 2.0 * kPi * std::min(kBellMaxShare * fs, static_cast<double>(hz)) / fs;
    const double alpha = std::sin(w) / (2.0 * kBellQ);
    const double a0 = 1.0 + alpha / a;
    const double b1 = -2.0 * std::cos(w) / a0;
    for (Biquad& bell : deEss_.bell)
        bell.setCoefficients((1.0 + alpha * a) / a0, b1, (1.0 - alpha * a) / a0, b1, (1.0 - alpha / a) / a0);
}

}  // namespace zur
