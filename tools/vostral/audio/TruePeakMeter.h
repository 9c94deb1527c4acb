#pragma once

#include <cstddef>
#include <vector>

namespace vostral {

// Sample peak and true peak of a stream, measured as it goes by. The true peak comes from the polyphase
// interpolator libebur128 uses (a 49-tap Hann-windowed sinc, 4x oversampling below 96 kHz, 2x below
// 192 kHz, none from there up), reproduced sum for sum so the figures are libebur128's to the bit, but
// computed a tap at a time over a whole span of a linear history instead of a sample at a time
// through a ring.
class TruePeakMeter {
  public:
    TruePeakMeter(unsigned channels, double sampleRate);

    void add(const float* const* channels, size_t frames);

    // Linear full-scale figures of one channel. The true peak is never below the sample peak, as
    // libebur128 reports it.
    double samplePeak(unsigned channel) const { return samplePeak_[channel]; }
    double truePeak(unsigned channel) const;

  private:
    // The taps of one interpolation phase, in the order libebur128 sums them.
    struct Phase {
        std::vector<double> coefficients;
        std::vector<size_t> delays;  // in input samples back from the current one
    };

    void buildPhases(unsigned factor);
    void measure(unsigned channel, const float* samples, size_t frames);
    float interpolatedPeak(const double* samples, size_t frames);

    std::vector<Phase> phases_;
    size_t history_ = 0;                      // past input samples the longest tap reaches back
    std::vector<std::vector<double>> lines_;  // per channel: the history, then the samples being measured
    std::vector<double> sums_;                // one phase's outputs over a pass, as they are summed
    std::vector<float> samplePeak_;
    std::vector<float> interpolatedPeak_;
};

}  // namespace vostral
