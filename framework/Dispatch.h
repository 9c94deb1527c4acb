#pragma once

#include <cstddef>
#include <new>

#include "framework/AudioUnitBase.h"

namespace zur {

// The switchboard between a host and one plug-in class: the factory's interface record, open, close,
// and one small adapter per selector. Instantiated once per plug-in class; the exported factory
// function of the bundle forwards to Factory.
template <class Unit>
class Dispatch {
  public:
    // What the factory hands out: the platform's interface record followed by our own two fields.
    struct Record {
        AudioComponentPlugInInterface interface;
        Unit* instance;
        AudioComponentDescription description;
    };
    // A host reads the record as the platform's interface; our fields follow it.
    static_assert(offsetof(Record, instance) == sizeof(AudioComponentPlugInInterface));

    // Any thread: a new record per instance; the description is not checked.
    static AudioComponentPlugInInterface* Factory(const AudioComponentDescription* description) {
        Record* record = new (std::nothrow) Record{{Open, Close, Lookup, nullptr}, nullptr, *description};
        return record ? &record->interface : nullptr;
    }

    // Main thread: builds the plug-in object; an allocation failure leaves the record empty.
    static OSStatus Open(void* self, AudioComponentInstance instance) {
        Record* record = static_cast<Record*>(self);
        try {
            record->instance = new Unit(instance, record->description);
        } catch (...) {
            return kAudio_MemFullError;
        }
        return noErr;
    }

    // Main thread: the record is gone afterwards.
    static OSStatus Close(void* self) {
        Record* record = static_cast<Record*>(self);
        delete record->instance;
        delete record;
        return noErr;
    }

    static AudioComponentMethod Lookup(SInt16 selector) {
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
            case kAudioUnitRemovePropertyListenerSelect:
                return method(RemovePropertyListener);
            case kAudioUnitRenderSelect:
                return method(Render);
            case kAudioUnitAddRenderNotifySelect:
                return method(AddRenderNotify);
            case kAudioUnitRemoveRenderNotifySelect:
                return method(RemoveRenderNotify);
            case kAudioUnitScheduleParametersSelect:
                return method(ScheduleParameters);
            case kAudioUnitRemovePropertyListenerWithUserDataSelect:
                return method(RemovePropertyListenerWithUserData);
            case kMusicDeviceMIDIEventSelect:
                return method(MIDIEvent);
            case kMusicDeviceSysExSelect:
                return method(SysEx);
            default:
                return nullptr;
        }
    }

    // ---- Adapters: the record first, then the selector's own arguments ----
    // Each runs its work through guarded(): no C++ exception crosses into the host.
    static OSStatus Initialize(void* self) {
        return guarded([&] { return unit(self).initialize(); });
    }
    static OSStatus Uninitialize(void* self) {
        return guarded([&] { return unit(self).uninitialize(); });
    }

    static OSStatus GetPropertyInfo(void* self, AudioUnitPropertyID id, AudioUnitScope scope,
                                    AudioUnitElement element, UInt32* outSize, Boolean* outWritable) {
        return guarded([&] {
            UInt32 size = 0;
            bool writable = false;
            const OSStatus status = unit(self).propertyInfo(id, scope, element, size, writable);
            if (status != noErr) return status;
            if (outSize) *outSize = size;
            if (outWritable) *outWritable = writable;
            return static_cast<OSStatus>(noErr);
        });
    }
    static OSStatus GetProperty(void* self, AudioUnitPropertyID id, AudioUnitScope scope,
                                AudioUnitElement element, void* data, UInt32* size) {
        return guarded([&] { return unit(self).getProperty(id, scope, element, data, size); });
    }
    static OSStatus SetProperty(void* self, AudioUnitPropertyID id, AudioUnitScope scope,
                                AudioUnitElement element, const void* data, UInt32 size) {
        return guarded([&] { return unit(self).setProperty(id, scope, element, data, size); });
    }
    static OSStatus GetParameter(void* self, AudioUnitParameterID id, AudioUnitScope scope,
                                 AudioUnitElement element, AudioUnitParameterValue* value) {
        return guarded([&] { return unit(self).getParameter(id, scope, element, value); });
    }
    static OSStatus SetParameter(void* self, AudioUnitParameterID id, AudioUnitScope scope,
                                 AudioUnitElement element, AudioUnitParameterValue value, UInt32 offset) {
        return guarded([&] { return unit(self).setParameter(id, scope, element, value, offset); });
    }
    static OSStatus Reset(void* self, AudioUnitScope, AudioUnitElement) {
        return guarded([&] { return unit(self).resetUnit(); });
    }
    static OSStatus AddPropertyListener(void* self, AudioUnitPropertyID id,
                                        AudioUnitPropertyListenerProc proc, void* userData) {
        return guarded([&] { return unit(self).addPropertyListener(id, proc, userData); });
    }
    static OSStatus RemovePropertyListener(void* self, AudioUnitPropertyID id,
                                           AudioUnitPropertyListenerProc proc) {
        return guarded([&] { return unit(self).removePropertyListener(id, proc); });
    }
    static OSStatus RemovePropertyListenerWithUserData(void* self, AudioUnitPropertyID id,
                                                       AudioUnitPropertyListenerProc proc, void* userData) {
        return guarded([&] { return unit(self).removePropertyListenerWithUserData(id, proc, userData); });
    }
    static OSStatus Render(void* self, AudioUnitRenderActionFlags* flags, const AudioTimeStamp* timeStamp,
                           UInt32 bus, UInt32 frames, AudioBufferList* data) {
        return guarded([&] { return unit(self).render(flags, timeStamp, bus, frames, data); });
    }
    static OSStatus AddRenderNotify(void* self, AURenderCallback proc, void* refCon) {
        return guarded([&] { return unit(self).addRenderNotify(proc, refCon); });
    }
    static OSStatus RemoveRenderNotify(void* self, AURenderCallback proc, void* refCon) {
        return guarded([&] { return unit(self).removeRenderNotify(proc, refCon); });
    }
    static OSStatus ScheduleParameters(void* self, const AudioUnitParameterEvent* events, UInt32 count) {
        return guarded([&] { return unit(self).scheduleParameters(events, count); });
    }
    static OSStatus MIDIEvent(void* self, UInt32 status, UInt32 data1, UInt32 data2, UInt32 offset) {
        return guarded([&] { return unit(self).midiEvent(status, data1, data2, offset); });
    }
    // System-exclusive messages mean nothing to this unit.
    static OSStatus SysEx(void*, const UInt8*, UInt32) { return noErr; }

  private:
    static AudioUnitBase& unit(void* self) { return *static_cast<Record*>(self)->instance; }

    // Running out of memory (the only exception the framework meets) becomes memFullErr; the unit
    // is left as it was before the call, or with the part of a change that completed.
    template <class Work>
    static OSStatus guarded(Work&& work) noexcept {
        try {
            return work();
        } catch (...) {
            return kAudio_MemFullError;
        }
    }

    template <class... Args>
    static AudioComponentMethod method(OSStatus (*adapter)(void*, Args...)) {
        return reinterpret_cast<AudioComponentMethod>(adapter);
    }
};

}  // namespace zur
