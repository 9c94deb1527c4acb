// The property surface: which property lives in which scope, its size and whether it can be set
// (propertyInfo), and the generic checks that guard every get and set before the value is touched.
#include <cstring>

#include "framework/AudioUnitBase.h"

namespace zur {

namespace {

// Scope rule for properties that belong to the unit as a whole. It does not look at the element,
// so in global scope this check passes whatever element number the host sends.
OSStatus requireGlobal(AudioUnitScope scope) {
    return scope == kAudioUnitScope_Global ? noErr : static_cast<OSStatus>(kAudioUnitErr_InvalidScope);
}

// The smallest buffer a set accepts; properties missing here cannot be set at all.
bool minimumSetSize(AudioUnitPropertyID id, UInt32& minimum) {
    switch (id) {
        // No minimum: setHostCallbacks copies only the bytes the host gave into a zeroed struct,
        // so a shorter structure leaves the remaining callbacks null. A set of
        // ShouldAllocateBuffer never reads its data.
        case kAudioUnitProperty_HostCallbacks:
        case kAudioUnitProperty_ShouldAllocateBuffer:
            minimum = 0;
            return true;
        // From here on a minimum must not be smaller than the type writeProperty takes for the
        // property, because take copies that many bytes without seeing the size. These four are
        // taken as UInt32.
        case kAudioUnitProperty_MaximumFramesPerSlice:
        case kAudioUnitProperty_BypassEffect:
        case kAudioUnitProperty_InPlaceProcessing:
        case kAudioUnitProperty_OfflineRender:
            minimum = 4;
            return true;
        // A reference or a Float64, 8 bytes each with 64-bit pointers.
        case kAudioUnitProperty_ClassInfo:
        case kAudioUnitProperty_SampleRate:
        case kAudioUnitProperty_PresentationLatency:
            minimum = 8;
            return true;
        // Each of these structures fills 16 bytes with 64-bit pointers: a connection is a pointer
        // and two UInt32s, a render callback is two pointers, and a preset is a 4-byte number, 4
        // bytes of padding and a string reference.
        case kAudioUnitProperty_MakeConnection:
        case kAudioUnitProperty_SetRenderCallback:
        case kAudioUnitProperty_PresentPreset:
            minimum = 16;
            return true;
        case kAudioUnitProperty_StreamFormat:
            minimum = sizeof(AudioStreamBasicDescription);
            return true;
        default:
            return false;
    }
}

}  // namespace

// The scope is judged before the element, so a wrong scope is reported as such whatever the
// element. An instrument's input scope is valid but holds no element: asking for input element 0
// there gives kAudioUnitErr_InvalidElement.
OSStatus AudioUnitBase::requireInOut(AudioUnitScope scope, AudioUnitElement element) const {
    if (scope != kAudioUnitScope_Input && scope != kAudioUnitScope_Output) return kAudioUnitErr_InvalidScope;
    if (element != 0 || (scope == kAudioUnitScope_Input && isInstrument)) return kAudioUnitErr_InvalidElement;
    return noErr;
}

// Stricter than requireInOut: for an instrument even the input scope is refused, with
// kAudioUnitErr_InvalidScope, because it has no input to connect or to feed from a callback.
OSStatus AudioUnitBase::requireEffectInput(AudioUnitScope scope, AudioUnitElement element) const {
    if (scope != kAudioUnitScope_Input || isInstrument) return kAudioUnitErr_InvalidScope;
    return element == 0 ? noErr : static_cast<OSStatus>(kAudioUnitErr_InvalidElement);
}

// Both getProperty and setProperty start here, so this is where an unknown property or a wrong
// scope is refused. The size reported must equal the bytes readProperty writes for the same
// property, since getProperty checks the host's buffer against it and nothing later does. On an
// error size keeps the caller's value and writable is false.
OSStatus AudioUnitBase::propertyInfo(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                     UInt32& size, bool& writable) const {
    writable = false;
    // Sets the answer of a property that passed its scope rule.
    const auto answer = [&](OSStatus status, UInt32 bytes, bool canSet) {
        if (status != noErr) return status;
        size = bytes;
        writable = canSet;
        return static_cast<OSStatus>(noErr);
    };
    switch (id) {
        case kAudioUnitProperty_ClassInfo:
            return answer(requireGlobal(scope), 8, true);
        case kAudioUnitProperty_MakeConnection:
        case kAudioUnitProperty_SetRenderCallback:
            return answer(requireEffectInput(scope, element), 16, true);
        case kAudioUnitProperty_SampleRate:
            return answer(requireInOut(scope, element), 8, !initialized);
        case kAudioUnitProperty_StreamFormat:
            return answer(requireInOut(scope, element), sizeof(AudioStreamBasicDescription), !initialized);
        case kAudioUnitProperty_ParameterList: {
            UInt32 visible = 0;
            // Must skip the same parameters as the loop in readProperty. With five parameters, two
            // of them hidden, the size is 4 * 3 = 12 bytes. Other scopes succeed with an empty
            // list instead of failing.
            for (const ParamDef& def : paramDefs) visible += def.hidden ? 0 : 1;
            return answer(noErr, scope == kAudioUnitScope_Global ? 4 * visible : 0, false);
        }
        case kAudioUnitProperty_ParameterInfo:
            if (scope != kAudioUnitScope_Global) return kAudioUnitErr_InvalidScope;
            // For the parameter properties the element carries the parameter's index, so it is
            // checked against the parameter count and not against 0.
            if (element >= parameterCount()) return kAudioUnitErr_InvalidParameter;
            return answer(noErr, sizeof(AudioUnitParameterInfo), false);
        case kAudioUnitProperty_ParameterValueStrings:
            if (scope != kAudioUnitScope_Global) return kAudioUnitErr_InvalidScope;
            // The range test has to come first: it keeps paramDefs from being indexed past its
            // end.
            if (element >= parameterCount() || paramDefs[element].valueStrings.empty())
                return kAudioUnitErr_InvalidProperty;
            return answer(noErr, 8, false);
        case kAudioUnitProperty_ElementCount:
            return answer(noErr, 4, false);
        case kAudioUnitProperty_Latency:
        case kAudioUnitProperty_TailTime:
            return answer(requireGlobal(scope), 8, false);
        case kAudioUnitProperty_SupportedNumChannels:
            // An AUChannelInfo is two SInt16 counts, 4 bytes, so three configurations make 12
            // bytes.
            return answer(requireGlobal(scope), static_cast<UInt32>(4 * channelInfos.size()), false);
        case kAudioUnitProperty_MaximumFramesPerSlice:
        case kAudioUnitProperty_OfflineRender:
            return answer(requireGlobal(scope), 4, true);
        case kAudioUnitProperty_BypassEffect:
        case kAudioUnitProperty_InPlaceProcessing:
            // Asked before the scope, so an instrument answers that the property does not exist,
            // even when the scope is wrong too.
            if (isInstrument) return kAudioUnitErr_InvalidProperty;
            return answer(requireGlobal(scope), 4, true);
        case kAudioUnitProperty_LastRenderError:
            return answer(requireGlobal(scope), 4, false);
        case kAudioUnitProperty_FactoryPresets:
            if (presetDefs.empty()) return kAudioUnitErr_InvalidProperty;
            return answer(requireGlobal(scope), 8, false);
        case kAudioUnitProperty_HostCallbacks:
            return answer(requireGlobal(scope), sizeof(HostCallbackInfo), true);
        case kAudioUnitProperty_CocoaUI:
            if (!viewFactoryClass) return kAudioUnitErr_InvalidProperty;
            return answer(requireGlobal(scope), sizeof(AudioUnitCocoaViewInfo), false);
        case kAudioUnitProperty_PresentPreset:
            return answer(requireGlobal(scope), sizeof(AUPreset), true);
        case kAudioUnitProperty_PresentationLatency:
            return answer(requireInOut(scope, element), 8, true);
        case kAudioUnitProperty_ShouldAllocateBuffer:
            return answer(requireInOut(scope, element), 4, true);
        case kRenderStatusProperty:
            return answer(requireGlobal(scope), 8, false);
        case kPresetBaselineProperty:
            return answer(requireGlobal(scope), static_cast<UInt32>(sizeof(Float32) * baseline.size()),
                          false);
        default: {
            // A custom size of 0 means the id is unknown. Custom properties are global and
            // read-only; minimumSetSize does not list them, so a set is refused as not writable.
            const UInt32 custom = customPropertySize(id);
            if (custom == 0) return kAudioUnitErr_InvalidProperty;
            return answer(requireGlobal(scope), custom, false);
        }
    }
}

// On entry *size is the room in the host's buffer; on success it is the number of bytes written. A
// buffer that is too small is refused before anything is written, and *size then stays as it was.
OSStatus AudioUnitBase::getProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                    void* data, UInt32* size) {
    UInt32 propertySize = 0;
    bool writable = false;
    const OSStatus status = propertyInfo(id, scope, element, propertySize, writable);
    if (status != noErr) return status;
    if (!data || !size) return kAudio_ParamError;
    if (*size < propertySize) return kAudioUnitErr_InvalidPropertyValue;
    *size = propertySize;
    return readProperty(id, scope, element, data);
}

// The writable flag is not consulted: minimumSetSize decides what can be set at all. A stream
// format sent to an initialized unit therefore still reaches setFormat, which accepts it when the
// rate and channel count are unchanged and otherwise refuses it.
OSStatus AudioUnitBase::setProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                    const void* data, UInt32 size) {
    UInt32 propertySize = 0;
    bool writable = false;
    const OSStatus status = propertyInfo(id, scope, element, propertySize, writable);
    if (status != noErr) return status;
    if (!data) return kAudio_ParamError;
    UInt32 minimum = 0;
    if (!minimumSetSize(id, minimum)) return kAudioUnitErr_PropertyNotWritable;
    if (size < minimum) return kAudioUnitErr_InvalidPropertyValue;
    return writeProperty(id, scope, element, data, size);
}

}  // namespace zur
