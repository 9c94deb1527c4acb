#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <vector>

#include "framework/ParamDef.h"
#include "framework/PresetBaseline.h"
#include "framework/PublishedRecord.h"
#include "framework/RenderGate.h"
#include "framework/RenderStatus.h"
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
    // `viewFactoryClass` names the editor's view factory from the plug-in's registration (static text);
    // without one the unit offers no editor.
    AudioUnitBase(AudioComponentInstance instance, const AudioComponentDescription& description,
                  std::vector<ParamDef> params, std::vector<PresetDef> presets,
                  std::vector<AUChannelInfo> channelInfos, const char* viewFactoryClass = nullptr);
    virtual ~AudioUnitBase();

    AudioUnitBase(const AudioUnitBase&) = delete;
    AudioUnitBase& operator=(const AudioUnitBase&) = delete;

    // ---- Virtual operations, in slot order ----
    // Audio/initialize thread, never while rendering: size and design for this rate.
    virtual void prepare(double sampleRate, UInt32 maxFrames, UInt32 channels) = 0;
    // Audio/initialize thread, never while rendering: clear all signal state.
    virtual void reset() = 0;
    // Audio thread: process `frames` frames; allocates, locks and throws nothing.
    virtual void process(const float* const* inputs, float* const* outputs, UInt32 channels,
                         UInt32 frames) = 0;
    // Audio thread: one queued MIDI event, at its place in the block.
    virtual void handleMIDI(const MIDIEvent&) {}
    // Any thread: seconds of tail after the input stops.
    virtual double tailTime() const { return 0.0; }
    // Any thread: processing latency in seconds.
    virtual double latencySeconds() const { return 0.0; }
    // Main thread: size of a plug-in's own property (above kRenderStatusProperty, other than the framework's
    // own), 0 when there is none.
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
    // Whether `bytes` are a parameter block as the class info's "data" holds it: the magic word and
    // whole entries. Wrappers that store the block alone check it before restoring.
    static bool isParameterBlock(const UInt8* bytes, size_t length);
    // A new array of pointers to the base's own AUPreset records, or null without factory presets.
    CFArrayRef copyFactoryPresets() const;
    // The present preset, its name retained for the caller.
    AUPreset copyPresentPreset() const;
    // Chooses a factory preset (number >= 0) or records a user preset (number < 0).
    OSStatus choosePresentPreset(const AUPreset& preset);
    void applyPreset(size_t index);
    void setPresentPreset(const AUPreset& preset);

    // ---- Properties (main thread, possibly while the audio thread renders) ----
    // Validates scope and element and gives the size and whether the property can be set.
    OSStatus propertyInfo(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                          UInt32& size, bool& writable) const;
    OSStatus getProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, void* data,
                         UInt32* size);
    OSStatus setProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                         const void* data, UInt32 size);
    OSStatus addPropertyListener(AudioUnitPropertyID id, AudioUnitPropertyListenerProc proc, void* userData);
    OSStatus removePropertyListener(AudioUnitPropertyID id, AudioUnitPropertyListenerProc proc);
    OSStatus removePropertyListenerWithUserData(AudioUnitPropertyID id, AudioUnitPropertyListenerProc proc,
                                                void* userData);
    // Calls the listeners of `id` in registration order; they may (un)register listeners meanwhile.
    // Allocates nothing and throws nothing.
    void notify(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element);

    // ---- Render cycle ----
    // Main thread, never while rendering.
    OSStatus initialize();
    // For hosts built on this object (the LV2 and CLAP adapters): the scope's stream format with this
    // rate and channel count, through the same rules as the property.
    OSStatus setStreamFormat(AudioUnitScope scope, double sampleRate, UInt32 channels);
    OSStatus uninitialize();
    // Any thread: the host's reset. The plug-in's reset runs at the start of the next processed render,
    // on the audio thread, so it never meets a render in progress.
    OSStatus resetUnit();
    // Audio thread, for hosts built on this object that call process() themselves (the LV2, CLAP and
    // VST3 adapters): runs the reset asked for since the last block, as a render would before processing.
    void takePendingReset() {
        if (resetPending.exchange(false)) reset();
    }
    // Audio thread: allocates, locks and throws nothing.
    OSStatus render(AudioUnitRenderActionFlags* flags, const AudioTimeStamp* timeStamp, UInt32 bus,
                    UInt32 frames, AudioBufferList* outputs);
    // Main thread: lock-free against a running render, which sees each callback and its reference value
    // as one pair.
    OSStatus addRenderNotify(AURenderCallback proc, void* refCon);
    OSStatus removeRenderNotify(AURenderCallback proc, void* refCon);
    // Audio thread, between render calls.
    OSStatus midiEvent(UInt32 status, UInt32 data1, UInt32 data2, UInt32 offsetSampleFrame);

  protected:
    // The plug-in's own reads and meter writes: one atomic access, no notification.
    float value(AudioUnitParameterID id) const { return paramValues[id].load(std::memory_order_relaxed); }
    void storeMeter(AudioUnitParameterID id, float v) { paramValues[id].store(v, std::memory_order_relaxed); }
    // Any thread: the host's tempo in beats per minute, or 0 when it has no beat-and-tempo callback or
    // the callback fails.
    double hostTempo() const;
    // Any thread: whether the host renders offline (faster or slower than real time).
    bool isOfflineRender() const { return offlineRender.load() != 0; }
    // Channel counts of the current formats; an instrument has no input.
    UInt32 inputChannels() const { return isInstrument ? 0 : inputFormat.mChannelsPerFrame; }
    UInt32 outputChannels() const { return outputFormat.mChannelsPerFrame; }
    // The output format's sample rate, the one the plug-in is prepared for.
    double sampleRate() const { return outputFormat.mSampleRate; }

  private:
    // Tells every parameter listener that all parameters changed.
    void notifyAllParameters() const;
    void initPresets();
    void releasePresets();
    void releaseNames();
    // The present values become the baseline, a factory preset's own values (when given) over them.
    void takeBaseline(const PresetDef* factory);
    // The factory preset listed under `name`, or null.
    const PresetDef* factoryPresetNamed(CFStringRef name) const;

    AudioComponentInstance componentInstance;
    AudioComponentDescription componentDescription;

    std::vector<ParamDef> paramDefs;
    std::unique_ptr<std::atomic<float>[]> paramValues;
    std::vector<CFStringRef> paramNames;
    std::vector<CFStringRef> unitNames;

    std::vector<PresetDef> presetDefs;
    std::vector<AUPreset> factoryPresetList;
    AUPreset presentPreset{};
    std::vector<float> baseline;  // one per parameter, as kPresetBaselineProperty hands it out
    std::vector<AUChannelInfo> channelInfos;
    const char* viewFactoryClass;

    // ---- Properties (main thread; formats change only while uninitialized) ----
    // What the render thread reads while a host may set it is one atomic word or one published record.
    struct InputSource {
        AudioUnitConnection connection;
        AURenderCallbackStruct callback;
    };
    AudioStreamBasicDescription inputFormat{};
    AudioStreamBasicDescription outputFormat{};
    std::atomic<UInt32> maxFramesPerSlice{4096};
    std::atomic<bool> bypassed{false};
    std::atomic<bool> resetPending{false};  // the plug-in's reset waits for the next processed render
    std::atomic<UInt32> inPlace{1};
    std::atomic<UInt32> offlineRender{0};
    Float64 presentationLatency = 0.0;
    PublishedRecord<HostCallbackInfo> hostCallbacks;
    PublishedRecord<InputSource> inputSource;
    // Copied on write: a notification walks the list it started with, without copying it.
    std::shared_ptr<std::vector<Listener>> listeners;

    // ---- Render members ----
    static constexpr UInt32 kMaxChannels = 8;  // the most a stream format may carry
    static constexpr int kRenderNotifySlots = 16;
    static constexpr UInt32 kMIDIQueueSize = 512;

    struct RenderNotify {
        AURenderCallback proc;
        void* refCon;
    };
    struct FreeDeleter {
        void operator()(void* p) const;
    };

    std::atomic<bool> initialized{false};
    bool isInstrument = false;
    bool acceptsMIDI = false;
    std::unique_ptr<AudioBufferList, FreeDeleter> inputBufferList;
    // Replaced only while the gate keeps renders out.
    std::vector<float> inputStorage;
    std::vector<float> outputStorage;
    // Storage replaced by a change of the maximum frames. A host that rendered with null data pointers
    // reads the samples from our storage after the render returns, so replaced storage is kept until a
    // render that began after the change has finished: by then the host has moved on to the new one.
    struct RetiredStorage {
        std::uint64_t renders;
        std::vector<float> input, output;
    };
    std::vector<RetiredStorage> retiredStorage;
    PublishedRecord<RenderNotify> renderNotifies[kRenderNotifySlots];
    MIDIEvent midiEvents[kMIDIQueueSize]{};
    std::atomic<UInt32> midiEventCount{0};
    std::atomic<UInt32> renderCount{0};
    RenderGate renderGate;

    // Properties: the shape of each property and the work behind reads and writes.
    OSStatus requireInOut(AudioUnitScope scope, AudioUnitElement element) const;
    OSStatus requireEffectInput(AudioUnitScope scope, AudioUnitElement element) const;
    OSStatus readProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, void* data);
    OSStatus writeProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                           const void* data, UInt32 size);
    OSStatus setFormat(AudioUnitScope scope, AudioUnitElement element, const AudioStreamBasicDescription& f);
    bool channelCountAllowed(AudioUnitScope scope, UInt32 channels) const;
    OSStatus setMaxFramesPerSlice(UInt32 frames);
    void setBypass(bool on);
    OSStatus setHostCallbacks(const void* data, UInt32 size);
    OSStatus setInputConnection(const AudioUnitConnection& connection);
    OSStatus setInputCallback(const AURenderCallbackStruct& callback);
    void notifyLatencyIfChanged(double before);
    OSStatus notifyPresetOnSuccess(OSStatus status);
    OSStatus copyValueStrings(AudioUnitParameterID id, CFArrayRef* out) const;
    OSStatus copyCocoaViewInfo(AudioUnitCocoaViewInfo* out) const;

    // Render cycle.
    // Makes buffers for `frames` frames and prepares the plug-in, with renders kept out meanwhile;
    // on failure (-108) the unit keeps its old buffers and frame count.
    OSStatus allocateAndPrepare(UInt32 frames);
    void reclaimStorage();
    OSStatus renderBlock(AudioUnitRenderActionFlags* flags, const AudioTimeStamp* timeStamp, UInt32 bus,
                         UInt32 frames, AudioBufferList* outputs);
    void callNotify(AudioUnitRenderActionFlags flags, const AudioTimeStamp* timeStamp, UInt32 bus,
                    UInt32 frames, AudioBufferList* outputs);
    OSStatus pullInput(const AudioTimeStamp* timeStamp, UInt32 frames, UInt32 stride);
    void assignOutputs(AudioBufferList* outputs, UInt32 frames, UInt32 stride, float* const* inputs,
                       UInt32 inputChannels);
    void copyBypassed(const float* const* inputs, UInt32 inputChannels, float* const* outputs,
                      UInt32 channels, UInt32 frames);
    void renderEffectMIDI(const float* const* inputs, float* const* outputs, UInt32 channels, UInt32 frames);
    void renderInstrument(float* const* outputs, UInt32 channels, UInt32 frames);
    void splitAtEvents(const float* const* inputs, float* const* outputs, UInt32 channels, UInt32 frames);
};

}  // namespace zur
