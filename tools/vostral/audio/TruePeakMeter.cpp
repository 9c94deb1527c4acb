#include "audio/TruePeakMeter.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

namespace vostral {

namespace {

constexpr unsigned kTaps = 49;
// libebur128 leaves coefficients this small out of its sums, so they are left out here too: the
// figures must come out of the same sums.
constexpr double kAlmostZero = 0.000001;
constexpr unsigned long kTwiceOversampledFrom = 96000;
constexpr unsigned long kNotOversampledFrom = 192000;
// Frames converted to double and interpolated per pass; small enough to stay in the first-level cache.
constexpr size_t kSpanFrames = 2048;
constexpr size_t kLanes = 4;
constexpr size_t kTapsPerPass = 4;

using Doubles = double __attribute__((vector_size(kLanes * sizeof(double))));
using Floats = float __attribute__((vector_size(kLanes * sizeof(float))));
using Pair = double __attribute__((vector_size(2 * sizeof(double))));

Pair loadPair(const double* from) {
    Pair v;
    std::memcpy(&v, from, sizeof v);
    return v;
}

// Adds `count` taps to each sum, in their order, two sums at a time.
template <size_t count>
void addTaps(double* sums, const double* samples, const size_t* delays, const double* coefficients,
             size_t frames) {
    const double* tapped[count];
    Pair weight[count];
    for (size_t t = 0; t < count; ++t) {
        tapped[t] = samples - delays[t];
        weight[t] = Pair{coefficients[t], coefficients[t]};
    }
    size_t i = 0;
    for (; i + 2 <= frames; i += 2) {
        Pair sum = loadPair(sums + i);
#pragma GCC unroll 8
        for (size_t t = 0; t < count; ++t) sum += loadPair(tapped[t] + i) * weight[t];
        std::memcpy(sums + i, &sum, sizeof sum);
    }
    for (; i < frames; ++i)
        for (size_t t = 0; t < count; ++t) sums[i] += tapped[t][i] * coefficients[t];
}

unsigned oversamplingFor(double sampleRate) {
    const auto rate = static_cast<unsigned long>(sampleRate);
    if (rate < kTwiceOversampledFrom) return 4;
    if (rate < kNotOversampledFrom) return 2;
    return 1;
}

Floats loadFloats(const float* from) {
    Floats v;
    std::memcpy(&v, from, sizeof v);
    return v;
}

// A NaN never raises a peak, as in libebur128, whose comparisons are written the same way.
float largerMagnitude(float peak, float sample) {
    const float magnitude = std::fabs(sample);
    return magnitude > peak ? magnitude : peak;
}

Floats largerMagnitudes(Floats peaks, Floats samples) {
    const Floats magnitudes = samples < 0.0f ? -samples : samples;
    return magnitudes > peaks ? magnitudes : peaks;
}

float largestLane(Floats peaks, float peak) {
    for (size_t lane = 0; lane < kLanes; ++lane) peak = largerMagnitude(peak, peaks[lane]);
    return peak;
}

// libebur128 runs its interpolator with denormal results flushed to zero, so an interpolated value
// that rounds to a denormal float counts as silence there.
float flushedToZero(float peak) {
    return peak < FLT_MIN ? 0.0f : peak;
}

}  // namespace

TruePeakMeter::TruePeakMeter(unsigned channels, double sampleRate)
    : samplePeak_(channels, 0.0f), interpolatedPeak_(channels, 0.0f) {
    const unsigned factor = oversamplingFor(sampleRate);
    if (factor > 1) buildPhases(factor);
    lines_.assign(channels, std::vector<double>(history_ + kSpanFrames, 0.0));
    sums_.resize(kSpanFrames);
}

// Coefficient j of the windowed sinc goes to phase j % factor, delayed j / factor input samples; the
// expressions are libebur128's, so the coefficients are the same doubles.
void TruePeakMeter::buildPhases(unsigned factor) {
    phases_.assign(factor, {});
    for (unsigned j = 0; j < kTaps; ++j) {
        const double m = static_cast<double>(j) - static_cast<double>(kTaps - 1) / 2.0;
        double c = 1.0;
        if (std::fabs(m) > kAlmostZero) c = std::sin(m * M_PI / factor) / (m * M_PI / factor);
        c *= 0.5 * (1 - std::cos(2 * M_PI * j / (kTaps - 1)));
        if (!(std::fabs(c) > kAlmostZero)) continue;
        Phase& phase = phases_[j % factor];
        phase.coefficients.push_back(c);
        phase.delays.push_back(j / factor);
        history_ = std::max<size_t>(history_, j / factor);
    }
}

double TruePeakMeter::truePeak(unsigned channel) const {
    return std::max(flushedToZero(interpolatedPeak_[channel]), samplePeak_[channel]);
}

void TruePeakMeter::add(const float* const* channels, size_t frames) {
    for (unsigned c = 0; c < samplePeak_.size(); ++c)
        for (size_t done = 0; done < frames; done += kSpanFrames)
            measure(c, channels[c] + done, std::min(kSpanFrames, frames - done));
}

// Sample peak and conversion in one pass, then the interpolation over the converted samples, which
// follow the last `history_` samples of the previous pass.
void TruePeakMeter::measure(unsigned channel, const float* samples, size_t frames) {
    double* line = lines_[channel].data();
    double* converted = line + history_;
    Floats peaks{};
    size_t i = 0;
    for (; i + kLanes <= frames; i += kLanes) {
        const Floats v = loadFloats(samples + i);
        peaks = largerMagnitudes(peaks, v);
        const Doubles d = __builtin_convertvector(v, Doubles);
        std::memcpy(converted + i, &d, sizeof d);
    }
    float peak = largestLane(peaks, samplePeak_[channel]);
    for (; i < frames; ++i) {
        peak = largerMagnitude(peak, samples[i]);
        converted[i] = samples[i];
    }
    samplePeak_[channel] = peak;
    if (phases_.empty()) return;
    interpolatedPeak_[channel] = std::max(interpolatedPeak_[channel], interpolatedPeak(converted, frames));
    std::copy(converted + frames - history_, converted + frames, line);
}

// Each output sample is the phase's taps summed in order from nought, in double, then rounded to
// float, exactly as libebur128 forms it. The sums of a whole span are built a few taps at a time, so
// the sums of neighbouring outputs never wait on each other.
float TruePeakMeter::interpolatedPeak(const double* samples, size_t frames) {
    Floats peaks{};
    float peak = 0.0f;
    double* sums = sums_.data();
    for (const Phase& phase : phases_) {
        std::fill_n(sums, frames, 0.0);
        const size_t taps = phase.coefficients.size();
        size_t t = 0;
        for (; t + kTapsPerPass <= taps; t += kTapsPerPass)
            addTaps<kTapsPerPass>(sums, samples, &phase.delays[t], &phase.coefficients[t], frames);
        for (; t < taps; ++t) addTaps<1>(sums, samples, &phase.delays[t], &phase.coefficients[t], frames);
        size_t i = 0;
        for (; i + kLanes <= frames; i += kLanes) {
            Doubles sum;  // copied, not returned: a 32-byte vector has no return convention here
            std::memcpy(&sum, sums + i, sizeof sum);
            peaks = largerMagnitudes(peaks, __builtin_convertvector(sum, Floats));
        }
        for (; i < frames; ++i) peak = largerMagnitude(peak, static_cast<float>(sums[i]));
    }
    return largestLane(peaks, peak);
}

}  // namespace vostral
