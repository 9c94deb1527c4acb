#pragma once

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

    // Field of a parameter ID, through the table below rather than by address arithmetic.
    float& operator[](int id);
    float operator[](int id) const;
};

// The fields in parameter-ID order.
// clang-format off
inline constexpr float VostralParams::* kVostralParamsFields[VostralParams::kCount] = {
    &VostralParams::preampOn, &VostralParams::drive, &VostralParams::lowCut, &VostralParams::level,
    &VostralParams::phase,
    &VostralParams::gateOn, &VostralParams::gateThreshold, &VostralParams::gateRange, &VostralParams::gateRelease,
    &VostralParams::deEsserOn, &VostralParams::deEssAmount, &VostralParams::deEssFreq, &VostralParams::deEssListen,
    &VostralParams::optoOn, &VostralParams::peakReduction, &VostralParams::optoGain, &VostralParams::optoMix,
    &VostralParams::optoMode,
    &VostralParams::eqOn, &VostralParams::eqLow, &VostralParams::eqMid, &VostralParams::eqHigh,
    &VostralParams::eqLowFreq, &VostralParams::eqMidFreq, &VostralParams::eqHighFreq,
    &VostralParams::satOn, &VostralParams::satLow, &VostralParams::satMid, &VostralParams::satHigh,
    &VostralParams::densityOn, &VostralParams::densityAmount, &VostralParams::densityMix,
    &VostralParams::midSideOn, &VostralParams::width, &VostralParams::msMid, &VostralParams::msSide,
    &VostralParams::reverbOn, &VostralParams::reverbDecay, &VostralParams::reverbMix,
    &VostralParams::delayOn, &VostralParams::delayTimeMs, &VostralParams::delayFeedback,
    &VostralParams::output, &VostralParams::limiterOn, &VostralParams::bypass, &VostralParams::monitor,
};
// clang-format on

inline float& VostralParams::operator[](int id) {
    return this->*kVostralParamsFields[id];
}
inline float VostralParams::operator[](int id) const {
    return this->*kVostralParamsFields[id];
}

// A field read as a switch is on at 0.5 or more.
inline bool isOn(float field) {
    return field >= 0.5f;
}

}  // namespace zur
