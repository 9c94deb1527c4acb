#pragma once

#include <cstdint>

#include "dsp/core/DelayLine.h"
#include "dsp/core/KernelPath.h"
#include "dsp/core/Phasor.h"
#include "dsp/core/Simd.h"
#include "dsp/core/StepCoefficients.h"
#include "dsp/filters/SvfSection.h"

namespace zur {

// The delay's per-call controls: twelve floats and the ping-pong switch, in this order.
struct DelzurParams {
    float timeLeftMs = 375.0f;   // 1..4100
    float timeRightMs = 375.0f;  // 1..4100
    float feedback = 75.0f;      // percent
    float lowCutHz = 200.0f;     // loop highpass, 20..1000
    float highCutHz = 3500.0f;   // loop lowpass, 1000..20000
    float width = 120.0f;        // percent, 0..150
    float mix = 100.0f;          // percent: dry alone at 0, equal at 50, wet alone at 100
    float trimDb = 0.0f;         // -12..12
    float spare = 0.0f;          // not read
    float modDepth = 20.0f;      // percent: 100 swings the reads 0..4 ms behind the set time
    float duck = 20.0f;          // percent: wet ducking under the input
    float freeze = 0.0f;         // 0.5 or more loops the lines unchanged
    std::int32_t pingPong = 1;   // 1: mono sum into the left line, feedback crossed
};

static_assert(sizeof(DelzurParams) == 13 * 4);

// A two-line stereo delay: cubic reads swung by a slow quadrature LFO, crossfaded time changes, a
// band-limited and softly saturated feedback loop, optional ping-pong routing, and ducking under the input.
class DelzurDSP {
  public:
    // Allocates both lines for 4.16 s, computes the coefficients, then reset(). Main thread.
    void prepare(float sampleRate, kernel::Path path = kernel::select());
    // Clears the lines, filters, crossfades, LFO and duck envelope, so a restart replays nothing; the
    // next process() takes its times and controls straight from its parameters. No allocation.
    void reset();
    // Audio thread. Reads one or two inputs, writes one or two outputs; further channels pass through.
    // In place allowed.
    void process(const float* const* inputs, float* const* outputs, int channels, int frames,
                 const DelzurParams& params);

    // Samples each line can hold.
    int lineCapacity() const { return lines_[0].ring.capacity(); }

  private:
    struct Line {
        DelayLine ring;
        double time = 1.0;     // samples, the read in use
        double pending = 1.0;  // samples, the read being faded in
        double fade = 0.0;     // crossfade position 0..1
        bool crossfading = false;
    };

    // Smoothed controls; the loop filter frequencies glide geometrically, the rest linearly.
    struct Controls {
        float freeze = 0.0f, feedback = 0.0f, width = 1.0f, mix = 1.0f, trimDb = 0.0f;
        float depth = 0.0f, duck = 0.0f, pingPong = 0.0f;
        double lowCutHz = 20.0, highCutHz = 20000.0;
        bool operator==(const Controls&) const = default;
    };

    // What one block of up to kBlock samples runs with.
    struct BlockState {
        SvfSection::Coefs lowCut, highCut;
        float dry = 1.0f, wet = 1.0f, inputGain = 1.0f, loopGain = 0.0f, trimGain = 1.0f;
        float freeze = 0.0f, width = 1.0f, depth = 0.0f, duck = 0.0f, pingPong = 0.0f;
    };

    static constexpr int kBlock = 32;

    void setTargets(const DelzurParams& params);
    BlockState stepControls(int n);
    void startCrossfades();
    template <class V>
    void renderBlock(const float* const* inputs, float* const* outputs, int channels, int offset, int n,
                     const BlockState& b);
    int chunkLength(int n) const;
    float rawTap(Line& line, float modulation, Phasor& fade, int ahead) const;
    void steadyTaps(const Line& line, const float* modulation, int m, float* raw) const;
    float crossfade(Line& line, float raw, float modulation, Phasor& fade, int ahead) const;
    void filteredTaps(const float* modL, const float* modR, int m, const BlockState& b, Phasor& fadeL,
                      Phasor& fadeR, float* tapL, float* tapR);
    void feedAndMix(const float* inL, const float* inR, const float* tapL, const float* tapR,
                    const float* duck, int m, const BlockState& b, float* outL, float* outR);
    void sweepLfo(int n, float depth, float* modL, float* modR);
    template <class V>
    void duckGains(const float* inL, const float* inR, int n, float duck, float* gains);

    kernel::Path path_ = kernel::Path::baseline;
    double sampleRate_ = 48000.0;
    StepCoefficients smoothing_;  // per block length
    double lfoIncrement_ = 0.0;
    double fadeIncrement_ = 0.0;
    float attack_ = 0.0f, release_ = 0.0f;

    Line lines_[2];
    SvfSectionT<simd::Double2> loopHighpass_, loopLowpass_;  // lanes {left line, right line}
    double targetTime_[2] = {1.0, 1.0};
    double lfoPhase_ = 0.0;
    Phasor lfo_;       // turns by the LFO's step; anchored afresh at every block
    Phasor fadeTurn_;  // turns by the crossfade's step; anchored afresh at every block
    float envelope_ = 0.0f;
    Controls current_, target_;
    bool primed_ = false;
    // Set once a full block's glide leaves the controls where they were: every further full block would
    // derive the same block state, so it is kept rather than designed again. A new target clears it.
    bool settled_ = false;
    BlockState settledState_;
};

}  // namespace zur
