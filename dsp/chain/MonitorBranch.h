#pragma once

#include "dsp/chain/Block.h"
#include "dsp/chain/Ramp.h"
#include "dsp/chain/VostralParams.h"
#include "dsp/core/KernelPath.h"
#include "dsp/modules/DelzurDSP.h"
#include "dsp/modules/RevzurDSP.h"

namespace zur {

// The monitor-only returns: the finished record signal feeds a plate reverb and a ping-pong delay,
// whose outputs, each with its own fading level, are summed into wet(). The chain adds wet() to its
// output only while rendering live with MONITOR on; the record signal itself is never changed here.
//
// A return fades in from 0 when switched on and out to 0 when switched off or when `active` drops;
// its module keeps running through the fade-out and is stopped once the level reaches 0, which cuts
// the tail. A module started from rest is cleared first, so no old tail is ever heard.
class MonitorBranch {
  public:
    // Main thread: sizes the reverb, then the delay, for the rate, then reset().
    void prepare(float sampleRate, kernel::Path path = kernel::select());
    // Clears both modules, levels 0, both stopped. No allocation.
    void reset();

    // Audio thread, once per sub-block after the output stage: `work` is the finished record signal.
    // `phase` is the frame of the stream's 32-frame sub-block at which these n frames begin; the return
    // levels step once per such sub-block, on its first frame.
    void process(const Block& work, int channels, int n, const VostralParams& params, bool active,
                 int phase = 0);

    const Block& wet() const { return wet_; }

    float reverbLevel() const { return reverbLevel_.value; }
    float delayLevel() const { return delayLevel_.value; }
    bool reverbRunning() const { return reverbRunning_; }
    bool delayRunning() const { return delayRunning_; }

  private:
    void runReverb(const Block& work, int channels, int n, const VostralParams& params, bool active);
    void runDelay(const Block& work, int channels, int n, const VostralParams& params, bool active);
    void addReturn(const Block& out, const Ramp& level, int channels, int n);
    void glide(Ramp& level, float target);

    static RevzurParams reverbParams(const VostralParams& params);
    static DelzurParams delayParams(const VostralParams& params);

    StepCoefficients blockCoef_ = blockCoefficients(48000.0f);

    RevzurDSP reverb_;
    DelzurDSP delay_;
    Ramp reverbLevel_, delayLevel_;
    bool reverbRunning_ = false, delayRunning_ = false;
    int phase_ = 0;

    Block wet_{}, reverbOut_{}, delayOut_{};
};

}  // namespace zur
