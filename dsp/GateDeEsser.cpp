/*
 * Fades two stages in and out, each through its own mix, with the incoming block copied to pre for
 * the blend. Each process method steps its mix once per call before deciding whether to return
 * early.
 */
#include "dsp/GateDeEsser.h"

namespace zur {

namespace {
// The threshold can switch the gate off by itself: with gateOn set, -79 gives 1 but -80 gives 0.
float gateTarget(const VostralParams& p) { return isOn(p.gateOn) && p.gateThreshold > -79.5f ? 1.0f : 0.0f; }
float deEssTarget(const VostralParams& p) { return isOn(p.deEsserOn) ? 1.0f : 0.0f; }
float listenTarget(const VostralParams& p) { return isOn(p.deEsserOn) && isOn(p.deEssListen) ? 1.0f : 0.0f; }
}  // namespace

void GateDeEsser::prepare(float sampleRate) { blockCoef_ = blockCoefficient(sampleRate); }

void GateDeEsser::reset() { band_ = Block{}; }

void GateDeEsser::prime(const VostralParams& params) {
    gateMix_.prime(gateTarget(params));
    deEssMix_.prime(deEssTarget(params));
    listenMix_.prime(listenTarget(params));
}

void GateDeEsser::processGate(Block& work, Block& pre, int channels, int n, const VostralParams& params) {
    gateMix_.step(gateTarget(params), blockCoef_);
    if (gateMix_.silent()) return;
    copyBlock(pre, work, channels, n);
    gateMix_.blend(work, pre, channels, n);
}

void GateDeEsser::processDeEsser(Block& work, Block& pre, int channels, int n, const VostralParams& params) {
    deEssMix_.step(deEssTarget(params), blockCoef_);
    // Moved before the silent check, so the listen mix still reaches its target in calls that
    // return early.
    listenMix_.step(listenTarget(params), blockCoef_);
    if (deEssMix_.silent()) return;
    copyBlock(pre, work, channels, n);
    deEssMix_.blend(work, pre, channels, n);
}

}  // namespace zur
