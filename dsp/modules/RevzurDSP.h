#pragma once

#include <array>

#include "dsp/core/DelayLine.h"
#include "dsp/core/KernelPath.h"
#include "dsp/core/Phasor.h"
#include "dsp/core/Simd.h"
#include "dsp/core/StepCoefficients.h"
#include "dsp/filters/OnePoleLowpass.h"
#include "dsp/filters/SvfSection.h"

namespace zur {

// The reverb's per-call controls, eleven floats in this order.
struct RevzurParams {
    float preDelayMs = 20.0f;    // 0..2000
    float decaySeconds = 1.83f;  // RT60, at least 0.4
    float damping = 40.0f;       // percent: tank high-frequency loss, 20 kHz at 0 down to 1.5 kHz at 100
    float lowCutHz = 120.0f;     // input highpass, 20..1000
    float highCutHz = 9000.0f;   // output lowpass, 1000..20000
    float width = 100.0f;        // percent, 0..150
    float mix = 100.0f;          // percent wet, 0..100
    float trimDb = 0.0f;         // -12..12
    float spare = 0.0f;          // not read
    float modDepth = 50.0f;      // percent of the tank allpasses' largest excursion
    float freeze = 0.0f;         // 0.5 or more holds the tank
};

static_assert(sizeof(RevzurParams) == 11 * sizeof(float));

// A figure-eight plate: mono pre-delay, input highpass and four diffusers feeding two cross-coupled tank
// halves (modulated allpass, delay, damping, decay allpass, delay). Its lengths and output taps are
// those of the classic plate at 29761 Hz, scaled to the running rate, so it sounds the same at any rate.
class RevzurDSP {
  public:
    static constexpr int kLineCount = 12;

    // Sizes every line for the rate, then reset(). Main thread.
    void prepare(float sampleRate, kernel::Path path = kernel::select());
    // Clears every line and state so a restart never replays an old tail; lengths survive. No allocation.
    void reset();
    // Audio thread. Reads one or two inputs, writes one or two outputs; further channels pass through.
    // In place allowed.
    void process(const float* const* inputs, float* const* outputs, int channels, int frames,
                 const RevzurParams& params);

    // Line lengths in samples: the four input diffusers, then per half (left, right) the tank allpass,
    // delay 1, decay allpass and delay 2.
    std::array<int, kLineCount> lineLengths() const;
    // Room the tank allpasses keep beyond their length for the modulated read.
    int excursionCapacity() const { return excursionCapacity_; }

  private:
    struct Half {
        DelayLine tankAllpass;
        float tankState = 0.0f;  // the allpass interpolator's previous output
        DelayLine delay1;
        DelayLine decayAllpass;
        DelayLine delay2;
    };

    // Smoothed controls; the frequencies glide geometrically, the rest linearly.
    struct Controls {
        double preDelay = 0.0;  // samples, glides per sample
        float freeze = 0.0f, decay = 0.0f, width = 1.0f, mix = 1.0f, trimDb = 0.0f, excursion = 0.0f;
        double dampingHz = 20000.0, lowCutHz = 20.0, highCutHz = 20000.0;
        bool operator==(const Controls&) const = default;
    };

    // What one block of up to kBlock samples runs with, derived from the smoothed controls.
    struct BlockState {
        float dampingG = 0.0f;
        SvfSection::Coefs lowCut, highCut;
        float wetGain = 0.0f, dryGain = 1.0f, trimGain = 1.0f;
        float loss = 0.0f;  // per-pass tank gain E, 1 while frozen
        float decayDiffusion = 0.5f;
        float inputGain = 1.0f;
        float freeze = 0.0f, width = 1.0f, excursion = 0.0f;
    };

    static constexpr int kBlock = 32;

    void setTargets(const RevzurParams& params);
    BlockState stepControls(int n);
    void renderBlock(const float* const* inputs, float* const* outputs, int channels, int offset, int n,
                     const BlockState& b);
    void sweepLfo(int n, float halfExcursion, float* modL, float* modR);
    // Where a block's output comes from and goes: its input, its summed taps and the output channels
    // (outR null for mono).
    struct OutputMix {
        const float* inL;
        const float* inR;
        const float* tapL;
        const float* tapR;
        float* outL;
        float* outR;
    };
    // The output lowpasses on the taps, then width, the dry and wet gains and trim; a mono output takes
    // the mid alone. Both lowpasses share their design and run side by side on the lanes {left, right};
    // the gains are held by value, so that the output's stores cannot make the loop read them again.
    struct OutputMixer {
        SvfSectionT<simd::Double2> lowpass;
        SvfCoefs highCut;
        float dryGain, wetGain, trimGain, width;
        OutputMixer(const SvfSectionT<simd::Double2>& state, const BlockState& b)
            : lowpass(state),
              highCut(b.highCut),
              dryGain(b.dryGain),
              wetGain(b.wetGain),
              trimGain(b.trimGain),
              width(b.width) {}
        void mix(const OutputMix& m, int i) {
            const float xL = m.inL[i], xR = m.inR[i];
            const simd::Float2 wet =
                simd::toFloat(lowpass.lowpass(simd::Double2{m.tapL[i], m.tapR[i]}, highCut));
            const float mid = 0.5f * (wet[0] + wet[1]);
            const float side = 0.5f * (wet[0] - wet[1]) * width;
            if (m.outR != nullptr) {
                m.outL[i] = (dryGain * xL + wetGain * (mid + side)) * trimGain;
                m.outR[i] = (dryGain * xR + wetGain * (mid - side)) * trimGain;
            } else {
                m.outL[i] = (dryGain * xL + wetGain * mid) * trimGain;
            }
        }
    };
    template <bool kWithMix>
    void filterInput(const float* inL, const float* inR, int n, const BlockState& b, float* out,
                     const OutputMix& mix);
    void diffuse(float* signal, int n);
    void runTank(const float* diffused, const float* modL, const float* modR, int n, const BlockState& b);
    // One chunk of a signal per tank half, {left, right}.
    using HalfPair = std::array<std::array<float, kBlock>, 2>;
    using HalfView = std::array<const float*, 2>;
    void runRecursions(const HalfPair& input, const float* modL, const float* modR, const HalfView& delayed,
                       int n, float dampingG, HalfPair& toDelay1, HalfPair& low);
    void runDecayAllpasses(const HalfView& delayed, const HalfPair& low, int n, const BlockState& b);
    int chunkLength() const;
    void tapOutputs(int n, int pending, float* left, float* right) const;
    void mixOutput(int n, const BlockState& b, const OutputMix& mix);
    int scaled(int lengthAtReference) const;

    kernel::Path path_ = kernel::Path::baseline;
    double sampleRate_ = 48000.0;
    double scale_ = 1.0;
    StepCoefficients smoothing_;  // per block length
    double lfoIncrement_ = 0.0;
    int excursionCapacity_ = 0;
    int chunk_ = kBlock;  // samples the diffusers and tank run at once: a block, or the shortest line

    DelayLine preDelay_;
    SvfSection inputHighpass_[2];
    DelayLine diffusers_[4];
    Half left_, right_;
    SvfSectionT<simd::Double2> outputLowpass_;  // lanes {left, right}
    simd::Float2 dampingState_{};               // the halves' damping lowpasses, lanes {left, right}
    std::array<int, 14> taps_{};
    int shortestTap_ = 1;

    float feedback_ = 0.0f;
    double lfoPhase_ = 0.0;
    Phasor leftLfo_, rightLfo_;  // turn by the halves' LFO steps; anchored afresh at every block
    Controls current_, target_;
    bool primed_ = false;
    // Set once a full block's glide leaves the controls where they were: every further full block would
    // derive the same block state, so it is kept rather than designed again. A new target clears it.
    bool settled_ = false;
    BlockState settledState_;
    // The decay and damping laws' last inputs and results, so that unchanged controls cost no power.
    float decayFor_ = -1.0f, dampingFor_ = -1.0f;
    float decayGain_ = 0.0f;
    double dampingHz_ = 20000.0;
};

}  // namespace zur
