/*
 * Turns the stage's switch into a mix target of 1 or 0, which prime() and process() both hand to
 * the same ramp.
 */
#include "dsp/Equaliser.h"

namespace zur {

namespace {
float mixTarget(const VostralParams& p) { return isOn(p.eqOn) ? 1.0f : 0.0f; }
}  // namespace

void Equaliser::prepare(float sampleRate) { blockCoef_ = blockCoefficient(sampleRate); }

void Equaliser::reset() {}

void Equaliser::prime(const VostralParams& params) { mix_.prime(mixTarget(params)); }

void Equaliser::update(const VostralParams&) {}

void Equaliser::process(Block& work, Block& pre, int channels, int n, const VostralParams& params) {
    // Comes ahead of the early return, so the mix follows the switch even in calls that leave work
    // untouched.
    mix_.step(mixTarget(params), blockCoef_);
    if (mix_.silent() || channels == 0 || bands_ == 0) return;
    copyBlock(pre, work, channels, n);
    mix_.blend(work, pre, channels, n);
}

}  // namespace zur
