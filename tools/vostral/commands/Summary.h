#pragma once

#include <string>

#include "audio/LoudnessMeter.h"
#include "commands/Renderer.h"

namespace vostral {

// The figures printed after a render: peak and true peak (libebur128's 4x oversampling), integrated
// loudness (libebur128, EBU R128), the deepest gain reduction the unit's GR METER showed, and how many
// seconds of audio the unit rendered per CPU second.
struct Summary {
    double seconds = 0.0;
    double peakDbfs = 0.0;
    double truePeakDbtp = 0.0;
    double loudnessLufs = 0.0;
    double gainReductionDb = 0.0;
    double realtime = 0.0;

    // From a render and the meter that saw its output go by.
    static Summary measure(const RenderResult& render, LoudnessMeter& meter, double sampleRate);
    // "10.00 s, peak -1.2 dBFS, true peak -0.9 dBTP, -16.3 LUFS, GR -4.5 dB, 85x realtime"
    std::string line() const;
    // A decibel figure as printed: one decimal, or "-inf".
    static std::string decibels(double db);
};

}  // namespace vostral
