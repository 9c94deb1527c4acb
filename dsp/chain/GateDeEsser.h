#pragma once

#include "dsp/chain/Block.h"
#include "dsp/chain/Ramp.h"
#include "dsp/chain/VostralParams.h"
#include "dsp/core/KernelPath.h"
#include "dsp/filters/Biquad.h"
#include "dsp/filters/BiquadPair.h"

namespace zur {

// Second and third stages: the gate and the de-esser. Neither delays the signal. The de-esser's
// detection band is kept in `band()` for the listen mode, which the chain's final mix plays.
class GateDeEsser {
  public:
    // Main thread: the rate-dependent time constants.
    void prepare(float sampleRate, kernel::Path path = kernel::select());
    // Clears every envelope and section state, opens the gate and idles the bell. Never allocates.
    void reset();
    // Lands the switches on their targets and marks the detection band-pass for a fresh design.
    void prime(const VostralParams& params);

    // Audio thread: one sub-block of `work` in place; `pre` is scratch for the crossfade.
    void processGate(Block& work, Block& pre, int channels, int n, const VostralParams& params);
    // `phase` is the frame of the stream's 32-frame sub-block at which these n frames begin: the bell is
    // designed once per such sub-block, on its first frame.
    void processDeEsser(Block& work, Block& pre, int channels, int n, int phase, const VostralParams& params);

    const Block& band() const { return band_; }
    const Ramp& listenMix() const { return listenMix_; }

  private:
    // Opens on a peak envelope above the threshold, closes only below threshold − 4 dB and only once
    // the hold count has run out; the gain moves in dB, fast when opening, with GATE RELEASE when closing.
    struct Gate {
        float env = 0.0f;
        float gainDb = 0.0f;  // 0 = open, down to −range
        int hold = 0;         // frames left before a quiet gate may close
        bool open = true;
        // From prepare.
        float attackCoef = 0.0f;
        float envRelease = 0.0f;
        int holdFrames = 0;
    };

    // Compares the band's peak envelope with the full signal's and cuts a bell at the band when the
    // band stands out by more than the relative threshold; the cut glides in dB.
    struct DeEsser {
        Biquad detect[kMaxChannels];
        Biquad bell[kMaxChannels];
        float designedHz = -1.0f;  // what `detect` was designed for; −1 forces a design
        bool bellActive = false;   // the bell cuts in this sub-block
        bool handingOver = false;  // the bell fades out across this sub-block
        bool planned = false;      // this sub-block's bell is designed
        float bandEnv = 0.0f, fullEnv = 0.0f;
        float grDb = 0.0f;  // smoothed gain reduction, 0 or negative
        // From prepare.
        float envAttack = 0.0f, envRelease = 0.0f, grAttack = 0.0f, grRelease = 0.0f;
    };

    // The de-esser's target cut (dB, 0 or negative) from the band's and the full signal's envelopes.
    struct Cut {
        float thresholdDb, maxCutDb;
        float belowRatio, aboveRatio;  // band-to-full ratios that surely cut nothing or the most

        static Cut at(float amount);
        float target(float bandEnv, float fullEnv) const;
    };

    void runGate(Block& work, int channels, int n, const VostralParams& params);
    void designDetector(float hz);
    void detect(const Block& work, int channels, int n, float amount);
    void runBell(Block& work, const Block& uncut, int channels, int n, int phase);
    void planBell(float hz);
    void clearBell();
    void runBellSections(Block& work, int channels, int n);
    void designBell(float hz);

    void renderDeEsser(Block& work, Block& pre, int channels, int n, const VostralParams& params);

    kernel::Path path_ = kernel::Path::baseline;
    float sampleRate_ = 48000.0f;
    StepCoefficients blockCoef_ = blockCoefficients(48000.0f);
    Ramp gateMix_, deEssMix_, listenMix_;
    Gate gate_;
    DeEsser deEss_;
    Block band_{};
    int phase_ = 0;  // where in the stream's sub-block the frames being processed begin
};

}  // namespace zur
