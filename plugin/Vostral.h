#pragma once

#include <atomic>
#include <vector>

#include "dsp/chain/VostralDSP.h"
#include "framework/AudioUnitBase.h"
#include "plugin/VostralParam.h"

// The channel strip: its parameter set, its factory presets, and the glue between a render call and
// the signal chain. Everything host-facing is the framework's.
class Vostral : public zur::AudioUnitBase {
  public:
    // Parameter IDs by name: Vostral::kDrive and VostralParam::kDrive are the same.
    using enum VostralParam::Id;
    static constexpr int kProcessedParams = VostralParam::kProcessed;  // the rest are meters
    // Read-only, global: a UInt64, the input samples that entered the strip as silence (non-finite, or
    // beyond ±1e6, 120 dB above full scale) since the unit was last initialized or reset.
    static constexpr AudioUnitPropertyID kReplacedInputProperty = 64001;

    Vostral(AudioComponentInstance instance, const AudioComponentDescription& description);
    ~Vostral() override;

    void prepare(double sampleRate, UInt32 maxFrames, UInt32 channels) override;
    void reset() override;
    void process(const float* const* inputs, float* const* outputs, UInt32 channels, UInt32 frames) override;
    double tailTime() const override;
    double latencySeconds() const override;
    UInt32 customPropertySize(AudioUnitPropertyID id) const override;
    bool customProperty(AudioUnitPropertyID id, void* data) override;

    static std::vector<zur::ParamDef> parameterTable();
    static std::vector<zur::PresetDef> factoryPresets();
    static std::vector<AUChannelInfo> channelConfigurations();

    const zur::VostralDSP& chain() const { return dsp; }

  private:
    double delayTimeMs(double bpm) const;
    void writeMeters(bool mono);

    zur::VostralDSP dsp;
    std::atomic<UInt64> replacedInputs{0};  // the chain's count, published for the main thread
};
