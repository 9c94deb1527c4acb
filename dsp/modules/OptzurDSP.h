#pragma once

#include "dsp/chain/Ramp.h"
#include "dsp/core/KernelPath.h"
#include "dsp/core/Simd.h"
#include "dsp/filters/DcBlockerLanes.h"
#include "dsp/filters/OnePoleLowpassLanes.h"
#include "dsp/modules/OptzurParams.h"
#include "dsp/resampling/QuadHalfband.h"

namespace zur {

// The channel strip's compressor: a feedback compressor modelled on an optical gain cell. The cell's
// reduction has a fast and a slow release part, and the slow part lengthens the longer the stage has
// been compressing. Around the cell sits a light colouring: a low-band soft shaper before and after
// it and a twice-oversampled, slightly biased soft saturator after the make-up gain. The mix blends
// with a dry copy run through the same linear filters, so partial mixes do not comb. The wet and the
// dry path both delay by the halfband pair's 4 frames.
class OptzurDSP {
  public:
    static constexpr int kMaxChannels = 2;

    // Designs every coefficient for the rate and clears the state. Main thread, before any process.
    void prepare(float sampleRate, kernel::Path path = kernel::select());

    // Clears all signal state and keeps the coefficients; the next process primes the smoothers.
    // Never allocates.
    void reset();

    // Processes `frames` samples of up to two channels (more are ignored); inputs and outputs may be
    // the same buffers. The block is read once, as targets. Audio thread; never allocates.
    void process(const float* const* inputs, float* const* outputs, int channels, int frames,
                 const OptzurParams& params);

    // The cell's current gain factor (1 = no reduction). Read by the owner after process, on the
    // audio thread.
    float gain = 1.0f;

  private:
    // The colouring filters on one side of the gain cell for both channels and the dry path, on the
    // lanes {left, right, dry left, dry right}: the dry lanes run the same linear filters without the
    // shaper, so a partial mix does not comb. In signal order: low-band shaper (its 90 Hz lowpass
    // splits off the band it shapes), 7 Hz DC blocker, and a top lowpass that only runs at rates where
    // its corner lies well inside the band.
    struct Side {
        OnePoleLowpassLanes<simd::Float4> lowBand;
        DcBlockerLanes<simd::Float4> dc;
        OnePoleLowpassLanes<simd::Float4> top;
        bool topOn = false;

        void prepare(float topHz, bool on, float sampleRate);
        void reset();
        simd::Float4 tick(simd::Float4 x, float k, float invK);
    };

    // Smoothed controls; each glides per sample towards its target with a 20 ms time constant and
    // lands on it exactly once within 1e-4, so a settled mix of 0 or 1 is exact.
    struct Controls {
        Ramp makeupDb, mix, law, detectorGain, emphasis, shaperK;
    };

    struct Targets {
        float makeupDb, mix, law, detectorGain, emphasis, shaperK;
        float drive;  // saturator headroom, taken at once
    };

    // The cell's memory of the program: env follows the detector, fast and slow are the two release
    // parts of the reduction, memory rises with sustained compression and lengthens the slow release.
    // On the x86-64-v3 path env is held times √kLawScale.
    struct Envelope {
        float env = 0.0f, fast = 0.0f, slow = 0.0f, memory = 0.0f;
    };

    struct Coefficients {
        float envAttack = 0.0f, envRelease = 0.0f;
        float fastRise = 0.0f, fastFall = 0.0f, slowRise = 0.0f;
        float memoryRise = 0.0f, memoryFall = 0.0f;
        float smooth = 0.0f;
    };

    // Only the gain cell's feedback has to go sample by sample; everything before it and everything
    // after it runs over a chunk of frames at a time, both channels on lanes. A chunk hands its
    // per-frame values from one pass to the next.
    static constexpr int kChunk = 32;
    struct Chunk {
        float shaperK[kChunk], invK[kChunk], emphasis[kChunk], detectorGain[kChunk], law[kChunk];
        float makeup[kChunk], mix[kChunk];
        simd::Float4 front[kChunk];        // the input side's lanes, the cell's input on the first two
        float cell[kMaxChannels][kChunk];  // the cell's output
    };

    Targets targetsFor(const OptzurParams& params) const;
    void prime(const Targets& t);
    static bool settled(const Controls& s, const Targets& t);
    static void stepControls(Controls& s, const Targets& t, float coef);
    template <bool Blend>
    float reduce(Envelope& e, float detected, float lawBlend) const;
    template <kernel::Path P, int N>
    void run(const float* const* inputs, float* const* outputs, int frames, const Targets& t);
    void glide(Chunk& c, int n, const Targets& t);
    template <int N>
    void enter(const float* const* inputs, int first, int n, Chunk& c);
    template <int N, bool Blend>
    void compress(Chunk& c, int n);
    template <int N, bool Blend>
    void compressFolded(Chunk& c, int n);
    template <int N, class V8>
    void leave(float* const* outputs, int first, int n, const Chunk& c, const Targets& t);

    kernel::Path path_ = kernel::Path::baseline;
    float sampleRate_ = 48000.0f;
    Side in_, out_;
    DcBlockerLanes<simd::Float4> saturatorDc_;           // 5 Hz, after the saturator
    OnePoleLowpassLanes<float> detector_[kMaxChannels];  // 1800 Hz, splits off the emphasised highs
    // the saturator's oversampling pair and its dry twin, {wet, dry} × channels
    QuadHalfbandInterpolator<> up_;
    QuadHalfbandDecimator<> down_;
    Controls controls_;
    Envelope envelope_;
    Coefficients coef_;
    float makeupDb_ = 0.0f;  // the make-up value `makeup_` was last computed for
    float makeup_ = 1.0f;
    bool primed_ = false;
};

}  // namespace zur
