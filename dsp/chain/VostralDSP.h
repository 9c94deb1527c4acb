#pragma once

#include "dsp/chain/Block.h"
#include "dsp/chain/Density.h"
#include "dsp/chain/Equaliser.h"
#include "dsp/chain/GateDeEsser.h"
#include "dsp/chain/MonitorBranch.h"
#include "dsp/chain/OutputStage.h"
#include "dsp/chain/Preamp.h"
#include "dsp/chain/Ramp.h"
#include "dsp/chain/VostralParams.h"
#include "dsp/core/DelayLine.h"
#include "dsp/core/KernelPath.h"
#include "dsp/modules/OptzurDSP.h"
#include "dsp/modules/VostralSat.h"

namespace zur {

// The channel strip's signal chain. Works in sub-blocks of 32 frames of the stream (split where a call
// begins or ends inside one) through a fixed order of stages, each fading in and out with a 12 ms ramp
// when switched, with a latency that never depends on what is switched on; BYPASS crossfades to the
// input delayed by exactly that latency.
class VostralDSP {
  public:
    VostralDSP();

    // Main thread, not while processing: picks the kernel path every stage runs on, designs, sizes and
    // allocates everything, then resets.
    void prepare(float sampleRate);
    // Clears all signal state (sizing rings may allocate); the next process() primes the ramps.
    void reset();
    // Audio thread: never allocates, locks or throws. inputs[1] may be null (a mono source).
    void process(const float* const* inputs, float* const* outputs, int channels, int frames, bool realtime,
                 const VostralParams& params);

    // Meter levels, read right after process().
    float inputPeak() const { return inputPeak_; }
    float inputMeterOffsetDb() const { return preamp_.inputMeterOffsetDb(); }
    // The compressor's gain factor; 1 while the OPTO stage is switched out, so that the meter shows no
    // reduction for a stage that is not running.
    float compressorGain() const { return compMix_.silent() ? 1.0f : opto_.gain; }
    float vuPosition() const { return output_.vuPosition(); }
    float limiterMix() const { return output_.limiterMix(); }

    // The monitor returns' levels and running flags, for inspection.
    const MonitorBranch& monitor() const { return monitor_; }

    // Input samples beyond this magnitude (+120 dBFS), like non-finite ones, enter as 0.
    static constexpr float kInputBound = 1e6f;
    // Non-finite or out-of-bound input samples that entered as 0 since the last reset.
    unsigned long long replacedInputs() const { return replacedInputs_; }

    int latencySamples() const { return latencySamples_; }
    // What latencySamples() will be once prepared for `sampleRate`.
    static int latencyAt(float sampleRate);
    float sampleRate() const { return sampleRate_; }

  private:
    void prime(const VostralParams& params, bool mono);
    void processSubBlock(const float* const* inputs, float* const* outputs, int offset, int n, int channels,
                         bool realtime, const VostralParams& params);
    void admit(const float* in, std::array<float, kSubBlock>& to, int n);
    void runCompressor(int channels, int n, const VostralParams& params);
    void runSaturation(int channels, int n, const VostralParams& params);
    void finalMix(float* const* outputs, int offset, int n, int channels);
    void mixOut(float* const* outputs, int offset, int n, int channels);

    // The compressor and saturation modules delay their signal by this many frames (the halfband pair).
    static constexpr int kModuleLatency = 4;

    kernel::Path path_ = kernel::Path::baseline;
    float sampleRate_ = 48000.0f;
    StepCoefficients blockCoef_ = blockCoefficients(48000.0f);
    // The input peak's fall over a sub-block of n frames, decay^n, at index n: a power per block is
    // too dear for the audio thread, and the table holds the same bits std::pow gives.
    std::array<float, kSubBlock + 1> inputPeakFall_{};
    float inputPeak_ = 0.0f;
    int latencySamples_ = 1;
    unsigned long long replacedInputs_ = 0;
    int gridPhase_ = 0;  // frames of the stream's current sub-block already processed
    bool primed_ = false;

    Block work_{}, pre_{}, dryAligned_{};
    DelayLine dryDelay_[kMaxChannels];
    DelayLine optoDelay_[kMaxChannels];
    DelayLine satDelay_[kMaxChannels];

    Preamp preamp_;
    GateDeEsser gateDeEsser_;
    Ramp compMix_;
    OptzurDSP opto_;
    Equaliser equaliser_;
    Ramp satMix_;
    VostralSat sat_;
    Density density_;
    OutputStage output_;
    MonitorBranch monitor_;
    Ramp bypassMix_;
};

}  // namespace zur
