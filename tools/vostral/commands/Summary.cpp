/*
 * Turns a finished render and its meter into decibel and speed figures, then into one line of
 * text. The meter's linear peaks pass through toDb, so silence stays minus infinity until decibels
 * prints it.
 */
#include "commands/Summary.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace vostral {

namespace {

// 1.0 gives 0 dB and 0.5 about -6.02; zero or less gives minus infinity.
double toDb(double linear) {
    return linear > 0.0 ? 20.0 * std::log10(linear) : -std::numeric_limits<double>::infinity();
}

}  // namespace

Summary Summary::measure(const RenderResult& render, LoudnessMeter& meter, double sampleRate) {
    Summary s;
    s.seconds = static_cast<double>(render.outputFrames) / sampleRate;
    s.peakDbfs = toDb(meter.samplePeak());
    s.loudnessLufs = meter.loudness();
    s.truePeakDbtp = toDb(meter.truePeak());
    s.gainReductionDb = render.lowestGainReductionDb;
    // 10 s of audio in 0.5 CPU seconds gives 20; a CPU time of zero counts as infinitely fast
    // instead of dividing by it.
    s.realtime = render.cpuSeconds > 0.0 ? render.renderedSeconds / render.cpuSeconds
                                         : std::numeric_limits<double>::infinity();
    return s;
}

std::string Summary::decibels(double db) {
    if (!std::isfinite(db)) return db < 0 ? "-inf" : "inf";
    char text[32];
    // -0.04 rounds to -0.0, which compares equal to 0.0 and is replaced by it.
    const double tenths = std::round(db * 10.0) / 10.0;
    std::snprintf(text, sizeof text, "%.1f", tenths == 0.0 ? 0.0 : tenths);  // never "-0.0"
    return text;
}

std::string Summary::line() const {
    char text[256];
    std::snprintf(text, sizeof text,
                  "%.2f s, peak %s dBFS, true peak %s dBTP, %s LUFS, GR %s dB, %.0fx realtime", seconds,
                  decibels(peakDbfs).c_str(), decibels(truePeakDbtp).c_str(), decibels(loudnessLufs).c_str(),
                  decibels(gainReductionDb).c_str(), realtime);
    return text;
}

}  // namespace vostral
