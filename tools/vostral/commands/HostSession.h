#pragma once

#include <string>
#include <vector>

#include "platform/au/AudioToolbox.h"
#include "platform/cf/CFPropertyList.h"
#include "platform/cf/CFRef.h"

namespace vostral {

using zur::CFRef;
using zur::toStdString;

// One parameter as the unit describes it through its parameter properties.
struct ParameterInfo {
    AudioUnitParameterID id = 0;
    std::string name;
    float minValue = 0.0f;
    float maxValue = 0.0f;
    float defaultValue = 0.0f;
    AudioUnitParameterUnit unit = kAudioUnitParameterUnit_Generic;
    bool readOnly = false;
    std::vector<std::string> valueStrings;  // one per integer step from minValue, or none
};

struct PresetInfo {
    SInt32 number = 0;
    std::string name;
};

// How a render session feeds the unit.
struct StreamSetup {
    double sampleRate = 48000.0;
    UInt32 channels = 2;
    UInt32 maxFrames = 512;
    bool offline = true;
    double tempo = 120.0;
};

// One instance of the component loaded from a bundle, driven the way a host drives it: every call goes
// through the component interface (properties, parameters, render), never into the plug-in's code.
// Main thread only; render is called from the same thread here, between the other calls.
class HostSession {
  public:
    // Vostral.component beside the running executable, or installed in ../lib/vostral/.
    static std::string defaultBundlePath();

    // Loads the bundle (once per process) and opens a new instance. Throws UserError.
    explicit HostSession(const std::string& bundlePath);
    ~HostSession();
    HostSession(const HostSession&) = delete;
    HostSession& operator=(const HostSession&) = delete;

    const AudioComponentDescription& description() const { return description_; }
    const std::vector<ParameterInfo>& parameters() const { return parameters_; }
    const std::vector<PresetInfo>& presets() const { return presets_; }

    // The instance itself, for code that talks to it through the host calls (the editor's panel).
    AudioComponentInstance unit() const { return unit_; }

    void choosePreset(SInt32 number);
    // The unit's status: 0, or why it refused the dictionary.
    OSStatus restoreState(CFPropertyListRef state);
    CFRef<CFPropertyListRef> copyState() const;
    void setParameter(AudioUnitParameterID id, float value);
    float parameter(AudioUnitParameterID id) const;

    // Formats, maximum frames, render mode, tempo and the input callback; then Initialize. Throws a
    // UserError naming the rates the unit takes when it refuses the sample rate.
    void start(const StreamSetup& setup, AURenderCallback input, void* inputRefCon);
    double latencySeconds() const;
    double tailSeconds() const;
    // Non-finite input samples the unit replaced with silence since Initialize; 0 when it does not say.
    UInt64 replacedInputSamples() const;
    OSStatus render(const AudioTimeStamp& time, UInt32 frames, AudioBufferList* output);

  private:
    struct Tempo {
        double bpm = 120.0;
        double sampleRate = 48000.0;
        double sampleTime = 0.0;
    };
    static OSStatus beatAndTempo(void* userData, Float64* beat, Float64* tempo);

    void readParameters();
    void readPresets();
    std::vector<std::string> valueStrings(AudioUnitParameterID id) const;
    void setFormat(AudioUnitScope scope, double sampleRate, UInt32 channels);
    std::string acceptedRates();
    double doubleProperty(AudioUnitPropertyID id) const;
    [[noreturn]] void failed(const std::string& what, OSStatus status) const;

    AudioComponentInstance unit_ = nullptr;
    AudioComponentDescription description_{};
    std::vector<ParameterInfo> parameters_;
    std::vector<PresetInfo> presets_;
    Tempo tempo_;
};

}  // namespace vostral
