/*
 * Applies polarity and level to the block, then blends it with a dry copy by the on/off mix.
 * process() steps its ramps, fills pre through dryDelay_, and then either hands that copy back or
 * lets runCore() rework the block. Both delays are set to kLatency in reset(), so the two sides of
 * the blend line up.
 */
#include "dsp/Preamp.h"

#include <cmath>

namespace zur {

namespace {
float dbToGain(float db) { return std::pow(10.0f, db / 20.0f); }
float mixTarget(const VostralParams& p) { return isOn(p.preampOn) ? 1.0f : 0.0f; }
float polarityTarget(const VostralParams& p) { return isOn(p.phase) ? -1.0f : 1.0f; }
float driveTarget(const VostralParams& p) { return clampf(p.drive, 0.0f, 60.0f) / 60.0f; }
}  // namespace

void Preamp::prepare(float sampleRate) { blockCoef_ = blockCoefficient(sampleRate); }

void Preamp::reset() {
    for (int c = 0; c < kMaxChannels; ++c) {
        dryDelay_[c].setLength(kLatency);
        zeroDriveDelay_[c].setLength(kLatency);
    }
}

void Preamp::prime(const VostralParams& params) {
    mix_.prime(mixTarget(params));
    polarity_.prime(polarityTarget(params));
    levelDb_.prime(params.level);
    driveNorm_.prime(driveTarget(params));
}

float Preamp::process(Block& work, Block& pre, int channels, int n, const VostralParams& params) {
    mix_.step(mixTarget(params), blockCoef_);
    polarity_.step(polarityTarget(params), blockCoef_);
    levelDb_.step(clampf(params.level, -12.0f, 12.0f), blockCoef_);
    driveNorm_.step(driveTarget(params), blockCoef_);

    // Runs before the silent check, so the dry path is delayed whether the stage is on or off.
    delayBlock(dryDelay_, work, pre, channels, n);
    if (mix_.silent()) {
        copyBlock(work, pre, channels, n);
        return 0.0f;
    }
    const float peak = runCore(work, channels, n);
    mix_.blend(work, pre, channels, n);
    return peak;
}

// Polarity and level ramp linearly across the sub-block; the signal is delayed by the same four
// frames as the oversampled drive path so the stage's latency never depends on DRIVE.
float Preamp::runCore(Block& work, int channels, int n) {
    const float g0 = dbToGain(levelDb_.old), g1 = dbToGain(levelDb_.value);
    float peak = 0.0f;
    for (int i = 0; i < n; ++i) {
        const float p = polarity_.at(i, n);
        // Starts at g0 and ends one step short of g1: for n = 4, from 1 to 2, the gains are 1,
        // 1.25, 1.5 and 1.75.
        const float g = g0 + static_cast<float>(i) * (g1 - g0) / static_cast<float>(n);
        for (int c = 0; c < channels; ++c) {
            const float x = work[c][i] * p;
            // Measured ahead of the delay and the level gain, so the returned peak describes this
            // call's input.
            peak = std::fmax(peak, std::fabs(x));
            work[c][i] = zeroDriveDelay_[c].tick(x) * g;
        }
    }
    return peak;
}

}  // namespace zur
