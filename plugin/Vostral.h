#pragma once

#include <vector>

#include "dsp/VostralDSP.h"
#include "framework/AudioUnitBase.h"

// The channel strip: its parameter set, its factory presets, and the glue between a render call and
// the signal chain. Everything host-facing is the framework's.
class Vostral : public zur::AudioUnitBase {
public:
    // Parameter IDs the glue reads or writes itself.
    enum ParamId : AudioUnitParameterID {
        kDelayTime = 40,
        kBypass = 44,
        kMonitor = 45,
        kInputMeter = 46,
        kGrMeter = 47,
        kVuMeter = 48,
        kMonoSource = 49,
        kReverb = 36,
        kReverbDecay = 37,
        kDelay = 39,
        kDelayFeedback = 41,
    };
    static constexpr int kProcessedParams = 46;  // IDs 0..45 reach the chain; the rest are meters

    Vostral(AudioComponentInstance instance, const AudioComponentDescription& description);
    ~Vostral() override;

    void prepare(double sampleRate, UInt32 maxFrames, UInt32 channels) override;
    void reset() override;
    void process(const float* const* inputs, float* const* outputs, UInt32 channels, UInt32 frames) override;
    double tailTime() const override;
    double latencySeconds() const override;

    static std::vector<zur::ParamDef> parameterTable();
    static std::vector<zur::PresetDef> factoryPresets();
    static std::vector<AUChannelInfo> channelConfigurations();

    const zur::VostralDSP& chain() const { return dsp; }

private:
    double delayTimeMs(double bpm) const;
    void writeMeters(bool mono);

    zur::VostralDSP dsp;
};
