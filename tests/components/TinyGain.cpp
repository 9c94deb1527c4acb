// A minimal component for the platform host tests: a gain on a render-callback input, a few parameters
// that record what reached it, one settable property. Every selector but RemovePropertyListener (11) is
// served, so the tests can check that each host call arrives with its arguments intact.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <vector>

#include "platform/au/AudioToolbox.h"

namespace {

// The ids double as indices into TinyGain::values, and kParameterCount sizes that array and bounds
// GetParameter, so it has to stay last. A host can set kGain alone; the component writes the
// others itself.
enum TinyParameter : AudioUnitParameterID {
    kGain,
    kLastMIDI,
    kSysExLength,
    kResets,
    kLastOffset,
    kParameterCount
};
constexpr AudioUnitPropertyID kDescriptionProperty = 64001;  // the description the factory was given
constexpr AudioUnitPropertyID kInstanceProperty = 64002;     // the handle passed to open
// Open refuses this subtype with memFullErr, which gives a test an instance whose opening fails on
// demand.
constexpr OSType kFailingSubtype = ZUR_FOURCC('f', 'a', 'i', 'l');

// Counts records whose Open succeeded and that have not been closed yet. One that was created but
// never opened is not counted.
std::atomic<int> liveInstances{0};

struct PropertyListener {
    AudioUnitPropertyID id;
    AudioUnitPropertyListenerProc proc;
    void* userData;
};

struct TinyGain {
    AudioComponentPlugInInterface plugIn;  // first, so the record is the interface
    AudioComponentDescription description;
    AudioComponentInstance instance = nullptr;
    bool open = false;
    bool initialized = false;
    float values[kParameterCount] = {1, 0, 0, 0, 0};
    UInt32 maxFrames = 4096;
    // Until a host sets a callback, inputProc is null and Render answers
    // kAudioUnitErr_NoConnection.
    AURenderCallbackStruct input{};
    AURenderCallback renderNotify = nullptr;
    void* renderNotifyRef = nullptr;
    std::vector<PropertyListener> listeners;
};

// The host holds a pointer to plugIn, as returned by the factory. The cast back to the whole
// record works only while plugIn is the first member.
TinyGain& self(void* record) {
    return *static_cast<TinyGain*>(record);
}

// The failing subtype returns before open is set and before the count goes up, so a later Close of
// that record leaves the count alone.
OSStatus Open(void* record, AudioComponentInstance instance) {
    TinyGain& t = self(record);
    if (t.description.componentSubType == kFailingSubtype) return memFullErr;
    t.instance = instance;
    t.open = true;
    ++liveInstances;
    return noErr;
}

// Frees the record that the factory allocated, so the host's interface pointer is dead after this
// call. The count drops only for a record that really opened.
OSStatus Close(void* record) {
    if (self(record).open) --liveInstances;
    delete &self(record);
    return noErr;
}

OSStatus Initialize(void* record) {
    self(record).initialized = true;
    return noErr;
}

OSStatus Uninitialize(void* record) {
    self(record).initialized = false;
    return noErr;
}

// The shared gate of the three property calls: it checks the scope first, then the id, and gives
// the exact byte size. An unknown id outside the global scope therefore reports the scope error,
// not the property error.
OSStatus propertySize(AudioUnitPropertyID id, AudioUnitScope scope, UInt32& size) {
    if (scope != kAudioUnitScope_Global) return kAudioUnitErr_InvalidScope;
    switch (id) {
        case kAudioUnitProperty_MaximumFramesPerSlice:
            size = sizeof(UInt32);
            return noErr;
        case kDescriptionProperty:
            size = sizeof(AudioComponentDescription);
            return noErr;
        case kInstanceProperty:
            size = sizeof(AudioComponentInstance);
            return noErr;
        default:
            return kAudioUnitErr_InvalidProperty;
    }
}

OSStatus GetPropertyInfo(void*, AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement, UInt32* size,
                         Boolean* writable) {
    UInt32 n = 0;
    if (OSStatus status = propertySize(id, scope, n)) return status;
    // Both outputs are optional; a host may pass null for whichever it does not want.
    if (size) *size = n;
    if (writable) *writable = id == kAudioUnitProperty_MaximumFramesPerSlice;
    return noErr;
}

OSStatus GetProperty(void* record, AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement, void* data,
                     UInt32* size) {
    TinyGain& t = self(record);
    UInt32 n = 0;
    if (OSStatus status = propertySize(id, scope, n)) return status;
    if (data == nullptr || size == nullptr) return paramErr;
    // A larger buffer is fine, and size then shrinks to the bytes written: 16 offered for the
    // frame limit come back as 4. A smaller one is refused with nothing written.
    if (*size < n) return kAudioUnitErr_InvalidPropertyValue;
    *size = n;
    if (id == kAudioUnitProperty_MaximumFramesPerSlice) std::memcpy(data, &t.maxFrames, n);
    if (id == kDescriptionProperty) std::memcpy(data, &t.description, n);
    if (id == kInstanceProperty) std::memcpy(data, &t.instance, n);
    return noErr;
}

OSStatus SetProperty(void* record, AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                     const void* data, UInt32 size) {
    TinyGain& t = self(record);
    // This has to come before propertySize, which knows neither this id nor the input scope and
    // would turn the call away.
    if (id == kAudioUnitProperty_SetRenderCallback && scope == kAudioUnitScope_Input) {
        if (data == nullptr || size < sizeof t.input) return kAudioUnitErr_InvalidPropertyValue;
        std::memcpy(&t.input, data, sizeof t.input);
        return noErr;
    }
    UInt32 n = 0;
    if (OSStatus status = propertySize(id, scope, n)) return status;
    // The description and instance properties pass propertySize because they can be read, so
    // writing them is refused here.
    if (id != kAudioUnitProperty_MaximumFramesPerSlice) return kAudioUnitErr_PropertyNotWritable;
    if (data == nullptr || size < n) return kAudioUnitErr_InvalidPropertyValue;
    std::memcpy(&t.maxFrames, data, n);
    // Iterates over a copy, so a callback may add or remove listeners without invalidating the
    // loop. One removed during the round is still called in that round.
    const auto listeners = t.listeners;
    for (const PropertyListener& l : listeners)
        if (l.id == id) l.proc(l.userData, t.instance, id, scope, element);
    return noErr;
}

OSStatus GetParameter(void* record, AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement,
                      AudioUnitParameterValue* value) {
    if (scope != kAudioUnitScope_Global) return kAudioUnitErr_InvalidScope;
    if (id >= kParameterCount) return kAudioUnitErr_InvalidParameter;
    if (value == nullptr) return paramErr;
    *value = self(record).values[id];
    return noErr;
}

// Stores the gain clamped to 0..2, so 3.0 reads back as 2.0. The offset is only recorded: the new
// gain applies to the whole of the next render, not from that frame on.
OSStatus SetParameter(void* record, AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement,
                      AudioUnitParameterValue value, UInt32 bufferOffset) {
    if (scope != kAudioUnitScope_Global) return kAudioUnitErr_InvalidScope;
    if (id != kGain) return kAudioUnitErr_InvalidParameter;
    TinyGain& t = self(record);
    t.values[kGain] = std::clamp(value, 0.0f, 2.0f);
    t.values[kLastOffset] = float(bufferOffset);
    return noErr;
}

// Feeds the events one by one through SetParameter and stops at the first error, leaving the
// earlier events applied.
OSStatus ScheduleParameters(void* record, const AudioUnitParameterEvent* events, UInt32 count) {
    for (UInt32 i = 0; i < count; ++i) {
        const AudioUnitParameterEvent& e = events[i];
        const bool immediate = e.eventType == kParameterEvent_Immediate;
        // eventValues is a union, so only the member that eventType names may be read. A ramp is
        // reduced to its end value, recorded with its start offset; nothing is interpolated.
        const float value = immediate ? e.eventValues.immediate.value : e.eventValues.ramp.endValue;
        const UInt32 offset =
            immediate ? e.eventValues.immediate.bufferOffset : UInt32(e.eventValues.ramp.startBufferOffset);
        if (OSStatus status = SetParameter(record, e.parameter, e.scope, e.element, value, offset))
            return status;
    }
    return noErr;
}

// Counts resets and tells every parameter listener, from inside the component as a plug-in would.
OSStatus Reset(void* record, AudioUnitScope, AudioUnitElement) {
    TinyGain& t = self(record);
    t.values[kResets] += 1;
    // One notification with the any-parameter id stands for all parameters of this instance,
    // sparing a call for each.
    const AudioUnitParameter any{t.instance, kAUParameterListener_AnyParameter, kAudioUnitScope_Global, 0};
    AUParameterListenerNotify(nullptr, nullptr, &any);
    return noErr;
}

// Duplicates are kept: a listener added twice is called twice for each change.
OSStatus AddPropertyListener(void* record, AudioUnitPropertyID id, AudioUnitPropertyListenerProc proc,
                             void* userData) {
    self(record).listeners.push_back({id, proc, userData});
    return noErr;
}

OSStatus RemovePropertyListenerWithUserData(void* record, AudioUnitPropertyID id,
                                            AudioUnitPropertyListenerProc proc, void* userData) {
    // Id, callback and user data must all match. Every matching entry goes, duplicates included,
    // and finding none is still noErr.
    std::erase_if(self(record).listeners, [&](const PropertyListener& l) {
        return l.id == id && l.proc == proc && l.userData == userData;
    });
    return noErr;
}

OSStatus AddRenderNotify(void* record, AURenderCallback proc, void* ref) {
    TinyGain& t = self(record);
    // There is a single slot, so a second callback is refused until the first has been removed.
    if (t.renderNotify != nullptr) return memFullErr;
    t.renderNotifyRef = ref;
    t.renderNotify = proc;
    return noErr;
}

OSStatus RemoveRenderNotify(void* record, AURenderCallback proc, void* ref) {
    TinyGain& t = self(record);
    // A pair that does not match leaves the slot as it is, still with noErr. Clearing the callback
    // is enough, since the reference is used only together with it.
    if (t.renderNotify == proc && t.renderNotifyRef == ref) t.renderNotify = nullptr;
    return noErr;
}

// The flags arrive by value, so whatever the callback writes to them reaches neither the host nor
// the later notification.
void notifyRender(TinyGain& t, AudioUnitRenderActionFlags flags, const AudioTimeStamp* time, UInt32 frames,
                  AudioBufferList* io) {
    if (t.renderNotify != nullptr) t.renderNotify(t.renderNotifyRef, &flags, time, 0, frames, io);
}

// Output = input × gain, the input pulled through the host's render callback into the output buffers.
OSStatus Render(void* record, AudioUnitRenderActionFlags* flags, const AudioTimeStamp* time, UInt32 bus,
                UInt32 frames, AudioBufferList* io) {
    TinyGain& t = self(record);
    if (!t.initialized) return kAudioUnitErr_Uninitialized;
    if (bus != 0) return kAudioUnitErr_InvalidElement;
    // The limit itself is allowed: with the default of 4096, a call for 4096 frames renders and
    // one for 4097 is refused.
    if (frames > t.maxFrames) return kAudioUnitErr_TooManyFramesToProcess;
    if (time == nullptr || io == nullptr) return paramErr;
    if (t.input.inputProc == nullptr) return kAudioUnitErr_NoConnection;
    const AudioUnitRenderActionFlags callerFlags = flags ? *flags : 0;
    notifyRender(t, callerFlags | kAudioUnitRenderAction_PreRender, time, frames, io);
    // The input callback gets its own cleared flags, so it sees no pre-render mark, and what it
    // sets there is dropped. If it fails, its status goes to the host and the post-render
    // notification is skipped.
    AudioUnitRenderActionFlags pullFlags = 0;
    if (OSStatus status = t.input.inputProc(t.input.inputProcRefCon, &pullFlags, time, 0, frames, io))
        return status;
    for (UInt32 b = 0; b < io->mNumberBuffers; ++b) {
        // mData is read after the pull, so a callback that swaps the buffer pointer is still
        // honoured. Each buffer is taken as one channel of frames floats.
        auto* samples = static_cast<float*>(io->mBuffers[b].mData);
        for (UInt32 i = 0; i < frames; ++i) samples[i] *= t.values[kGain];
    }
    notifyRender(t, callerFlags | kAudioUnitRenderAction_PostRender, time, frames, io);
    return noErr;
}

OSStatus MIDIEvent(void* record, UInt32 status, UInt32 data1, UInt32 data2, UInt32 offset) {
    // Packs the three bytes into one number: 0x90, 60, 100 becomes 0x903C64, or 9452644. Three
    // bytes fit in 24 bits, which a float holds exactly.
    self(record).values[kLastMIDI] = float((status << 16) | (data1 << 8) | data2);
    self(record).values[kLastOffset] = float(offset);
    return noErr;
}

// Keeps only the length; the bytes are not looked at.
OSStatus SysEx(void* record, const UInt8*, UInt32 length) {
    self(record).values[kSysExLength] = float(length);
    return noErr;
}

// Erases the signature so that Lookup can return every handler as one type. The caller must cast
// back to the selector's own signature, and the compiler no longer notices if a handler's
// parameters drift from it.
template <class F>
AudioComponentMethod method(F f) {
    return reinterpret_cast<AudioComponentMethod>(f);
}

// Null tells the host that a selector is not served.
AudioComponentMethod Lookup(SInt16 selector) {
    switch (selector) {
        case kAudioUnitInitializeSelect:
            return method(Initialize);
        case kAudioUnitUninitializeSelect:
            return method(Uninitialize);
        case kAudioUnitGetPropertyInfoSelect:
            return method(GetPropertyInfo);
        case kAudioUnitGetPropertySelect:
            return method(GetProperty);
        case kAudioUnitSetPropertySelect:
            return method(SetProperty);
        case kAudioUnitGetParameterSelect:
            return method(GetParameter);
        case kAudioUnitSetParameterSelect:
            return method(SetParameter);
        case kAudioUnitResetSelect:
            return method(Reset);
        case kAudioUnitAddPropertyListenerSelect:
            return method(AddPropertyListener);
        case kAudioUnitRemovePropertyListenerWithUserDataSelect:
            return method(RemovePropertyListenerWithUserData);
        case kAudioUnitRenderSelect:
            return method(Render);
        case kAudioUnitAddRenderNotifySelect:
            return method(AddRenderNotify);
        case kAudioUnitRemoveRenderNotifySelect:
            return method(RemoveRenderNotify);
        case kAudioUnitScheduleParametersSelect:
            return method(ScheduleParameters);
        case kMusicDeviceMIDIEventSelect:
            return method(MIDIEvent);
        case kMusicDeviceSysExSelect:
            return method(SysEx);
        default:
            return nullptr;
    }
}

}  // namespace

// The caller owns the returned record and gives it back through Close. The description is copied,
// so it need not outlive this call, but it must not be null. Failed allocation returns null
// instead of throwing.
extern "C" ZUR_EXPORT AudioComponentPlugInInterface* TinyGainFactory(
    const AudioComponentDescription* description) {
    auto* t = new (std::nothrow) TinyGain;
    if (t == nullptr) return nullptr;
    t->plugIn = {Open, Close, Lookup, nullptr};
    t->description = *description;
    return &t->plugIn;
}

// Has C linkage, like the factory, so a test can look it up by its plain name and check that every
// opened instance was closed.
extern "C" ZUR_EXPORT int TinyGainLiveInstances() {
    return liveInstances.load();
}
