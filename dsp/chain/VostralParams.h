#pragma once

#include <cstddef>

namespace zur {

// The per-call snapshot of parameters 0..45 that the plug-in hands the chain, in parameter-ID order.
// Each field is in its parameter's own unit, except delayTimeMs, which the plug-in converts from the
// DELAY TIME note division to milliseconds at the host tempo. The chain reads it and never writes it.
struct VostralParams {
    float preampOn = 1, drive = 24, lowCut = 2, level = 0, phase = 0;
    float gateOn = 1, gateThreshold = -48, gateRange = 40, gateRelease = 63;
    float deEsserOn = 1, deEssAmount = 3.5f, deEssFreq = 5600, deEssListen = 0;
    float optoOn = 1, peakReduction = 4.2f, optoGain = 4, optoMix = 100, optoMode = 0;
    float eqOn = 1, eqLow = 2, eqMid = -1, eqHigh = 3, eqLowFreq = 86, eqMidFreq = 1340, eqHighFreq = 10000;
    float satOn = 1, satLow = 3, satMid = 5, satHigh = 6;
    float densityOn = 1, densityAmount = 3, densityMix = 100;
    float midSideOn = 0, width = 110, msMid = 0, msSide = 1;
    float reverbOn = 0, reverbDecay = 1.83f, reverbMix = 22;
    float delayOn = 0, delayTimeMs = 375, delayFeedback = 75;
    float output = 0, limiterOn = 1, bypass = 0, monitor = 1;

    static constexpr int kCount = 46;

    float& operator[](int id) { return reinterpret_cast<float*>(this)[id]; }
    float operator[](int id) const { return reinterpret_cast<const float*>(this)[id]; }
};

static_assert(sizeof(VostralParams) == VostralParams::kCount * sizeof(float));
static_assert(offsetof(VostralParams, delayTimeMs) == 40 * sizeof(float));
static_assert(offsetof(VostralParams, monitor) == 45 * sizeof(float));

// A field read as a switch is on at 0.5 or more.
inline bool isOn(float field) { return field >= 0.5f; }

}  // namespace zur
