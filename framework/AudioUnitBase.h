#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "framework/ParamDef.h"
#include "platform/au/AudioToolbox.h"
#include "platform/cf/CFPropertyList.h"

namespace zur {

// The host-facing component: parameter store, properties, saved state and presets, and the render
// cycle. It knows nothing of the plug-in's processing beyond the virtual operations below.
//
// Threads: "main" is any host thread other than the audio thread; "audio" is the host's render thread.
class AudioUnitBase {
public:
    struct Listener {
        AudioUnitPropertyID propertyID;
        AudioUnitPropertyListenerProc proc;
        void* userData;
    };

    // Main thread. Takes the definitions by value and keeps them for the life of the object.
    AudioUnitBase(AudioComponentInstance instance, const AudioComponentDescription& description,
                  std::vector<ParamDef> params, std::vector<PresetDef> presets,
                  std::vector<AUChannelInfo> channelInfos);
    virtual ~AudioUnitBase();

    AudioUnitBase(const AudioUnitBase&) = delete;
    AudioUnitBase& operator=(const AudioUnitBase&) = delete;

    // ---- Virtual operations, in slot order ----
    // Audio/initialize thread, never while rendering: size and design for this rate.
    virtual void prepare(double sampleRate, UInt32 maxFrames, UInt32 channels) = 0;
    // Audio/initialize thread, never while rendering: clear all signal state.
    virtual void reset() = 0;
    // Audio thread: process `frames` frames; allocates, locks and throws nothing.
    virtual void process(const float* const* inputs, float* const* outputs, UInt32 channels, UInt32 frames) = 0;
    // Audio thread: one queued MIDI event, at its place in the block.
    virtual void handleMIDI(const MIDIEvent&) {}
    // Any thread: seconds of tail after the input stops.
    virtual double tailTime() const { return 0.0; }
    // Any thread: processing latency in seconds.
    virtual double latencySeconds() const { return 0.0; }
    // Main thread: size of a custom property above 64000, 0 when there is none.
    virtual UInt32 customPropertySize(AudioUnitPropertyID) const { return 0; }
    // Main thread: fill a custom property; true when handled.
    virtual bool customProperty(AudioUnitPropertyID, void*) { return false; }
    // Main thread: add entries of the plug-in's own to a saved state.
    virtual void saveExtraState(CFMutableDictionaryRef) {}
    // Main thread: read the plug-in's own entries back.
    virtual void restoreExtraState(CFDictionaryRef) {}
    // Main thread: a factory preset was applied.
    virtual void factoryPresetApplied(UInt64) {}
    // Main thread: never called (the context-name property is not supported).
    virtual void contextNameChanged(const char*) {}

    // ---- Parameter store (any thread, lock-free) ----
    OSStatus getParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                          AudioUnitParameterValue* value) const;
    OSStatus setParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                          AudioUnitParameterValue value, UInt32 bufferOffset);
    OSStatus scheduleParameters(const AudioUnitParameterEvent* events, UInt32 count);
    // Main thread; the caller guarantees id < parameterCount().
    void fillParamInfo(AudioUnitParameterID id, AudioUnitParameterInfo& info) const;
    UInt32 parameterCount() const { return static_cast<UInt32>(paramDefs.size()); }
    const ParamDef& paramDef(AudioUnitParameterID id) const { return paramDefs[id]; }

    // ---- Saved state and presets (main thread) ----
    // A new class-info dictionary; the caller releases it.
    CFMutableDictionaryRef copyClassInfo() const;
    // Restores parameters and the present preset's name from a class-info dictionary. Does not notify
    // property listeners of the present preset: the caller does, after a successful restore.
    OSStatus restoreClassInfo(CFPropertyListRef state);
    // A new array of pointers to the base's own AUPreset records, or null without factory presets.
    CFArrayRef copyFactoryPresets() const;
    // The present preset, its name retained for the caller.
    AUPreset copyPresentPreset() const;
    // Chooses a factory preset (number >= 0) or records a user preset (number < 0).
    OSStatus choosePresentPreset(const AUPreset& preset);
    void applyPreset(size_t index);
    void setPresentPreset(const AUPreset& preset);
    size_t factoryPresetCount() const { return factoryPresetList.size(); }

protected:
    // The plug-in's own reads and meter writes: one atomic access, no notification.
    float value(AudioUnitParameterID id) const { return paramValues[id].load(std::memory_order_relaxed); }
    void storeMeter(AudioUnitParameterID id, float v) { paramValues[id].store(v, std::memory_order_relaxed); }
    // Tells every parameter listener that all parameters changed.
    void notifyAllParameters() const;
    void initPresets();
    void releasePresets();

    AudioComponentInstance componentInstance;
    AudioComponentDescription componentDescription;

    std::vector<ParamDef> paramDefs;
    std::unique_ptr<std::atomic<float>[]> paramValues;
    std::vector<CFStringRef> paramNames;
    std::vector<CFStringRef> unitNames;

    std::vector<PresetDef> presetDefs;
    std::vector<AUPreset> factoryPresetList;
    AUPreset presentPreset{};
    std::vector<AUChannelInfo> channelInfos;

    // ---- Properties (main thread; formats change only while uninitialized) ----
    AudioStreamBasicDescription inputFormat{};
    AudioStreamBasicDescription outputFormat{};
    UInt32 maxFramesPerSlice = 4096;
    std::atomic<bool> bypassed{false};
    UInt32 inPlace = 1;
    UInt32 offlineRender = 0;
    Float64 presentationLatency = 0.0;
    HostCallbackInfo hostCallbacks{};
    std::vector<Listener> listeners;
};

}  // namespace zur
