// Property values: what a get writes and what a set changes, once propertyInfo and the size checks
// have passed. Values are copied with memcpy because a host's buffer need not be aligned.
#include <algorithm>
#include <cstring>

#include "framework/AudioUnitBase.h"
#include "framework/BundleLocation.h"
#include "framework/CFOwned.h"

namespace zur {

namespace {

// The number of bytes written follows from the type of v, so the argument must have exactly the
// type the property promises; that is why callers spell out Float64 or UInt32. T must be a type
// that can be copied byte by byte.
template <class T>
OSStatus put(void* data, const T& v) {
    std::memcpy(data, &v, sizeof v);
    return noErr;
}

// Reads sizeof(T) bytes unconditionally. The caller relies on setProperty having compared the
// host's size with the minimum for the property.
template <class T>
T take(const void* data) {
    T v;
    std::memcpy(&v, data, sizeof v);
    return v;
}

// Turns a bool into the 4-byte value that boolean properties use; passing the bool itself to put
// would write fewer bytes than propertyInfo reported.
UInt32 flag(bool on) {
    return on ? 1u : 0u;
}

}  // namespace

OSStatus AudioUnitBase::readProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                     void* data) {
    // Scopes other than input fall to the output format, but it is used only for the sample rate
    // and stream format, where propertyInfo has let through only input and output.
    const AudioStreamBasicDescription& format = scope == kAudioUnitScope_Input ? inputFormat : outputFormat;
    switch (id) {
        case kAudioUnitProperty_ClassInfo:
            // What is copied out is the reference, 8 bytes, not the contents of the property list.
            return put(data, static_cast<CFPropertyListRef>(copyClassInfo()));
        case kAudioUnitProperty_SampleRate:
            return put(data, format.mSampleRate);
        case kAudioUnitProperty_StreamFormat:
            return put(data, format);
        case kAudioUnitProperty_ParameterList: {
            // propertyInfo reported 0 bytes for this scope, so nothing may be written.
            if (scope != kAudioUnitScope_Global) return noErr;
            // Stepping by bytes keeps the writes valid in an unaligned buffer. With parameters 0
            // to 3 and number 1 hidden, the ids 0, 2 and 3 land at offsets 0, 4 and 8, filling the
            // 12 bytes reported.
            auto* ids = static_cast<Byte*>(data);
            for (AudioUnitParameterID p = 0; p < parameterCount(); ++p) {
                if (paramDefs[p].hidden) continue;
                put(ids, p);
                ids += sizeof p;
            }
            return noErr;
        }
        case kAudioUnitProperty_ParameterInfo: {
            AudioUnitParameterInfo info;
            fillParamInfo(element, info);
            return put(data, info);
        }
        case kAudioUnitProperty_ParameterValueStrings:
            return copyValueStrings(element, static_cast<CFArrayRef*>(data));
        case kAudioUnitProperty_ElementCount: {
            // The count is 1 or 0: a scope the unit does not use, and an instrument's input,
            // answer 0 rather than an error.
            const bool hasElement = scope == kAudioUnitScope_Global || scope == kAudioUnitScope_Output ||
                                    (scope == kAudioUnitScope_Input && !isInstrument);
            return put(data, flag(hasElement));
        }
        case kAudioUnitProperty_Latency:
            return put(data, Float64{latencySeconds()});
        case kAudioUnitProperty_SupportedNumChannels:
            std::memcpy(data, channelInfos.data(), channelInfos.size() * sizeof(AUChannelInfo));
            return noErr;
        case kAudioUnitProperty_MaximumFramesPerSlice:
            return put(data, maxFramesPerSlice.load());
        case kAudioUnitProperty_TailTime:
            return put(data, Float64{tailTime()});
        case kAudioUnitProperty_BypassEffect:
            return put(data, flag(bypassed.load()));
        case kAudioUnitProperty_LastRenderError:
            return put(data, UInt32{0});
        case kAudioUnitProperty_FactoryPresets:
            return put(data, copyFactoryPresets());
        case kAudioUnitProperty_HostCallbacks:
            return put(data, hostCallbacks.load());
        case kAudioUnitProperty_InPlaceProcessing:
            return put(data, inPlace.load());
        case kAudioUnitProperty_CocoaUI:
            return copyCocoaViewInfo(static_cast<AudioUnitCocoaViewInfo*>(data));
        case kAudioUnitProperty_PresentPreset:
            return put(data, copyPresentPreset());
        case kAudioUnitProperty_OfflineRender:
            return put(data, offlineRender.load());
        case kAudioUnitProperty_PresentationLatency:
            return put(data, presentationLatency);
        case kAudioUnitProperty_ShouldAllocateBuffer:
            return put(data, UInt32{1});
        case kRenderStatusProperty: {
            // put receives the array by reference, so both values are copied, 8 bytes in all.
            // After 120 counted renders with bypass on, the host reads 120 and 1.
            const UInt32 status[2] = {renderCount.load(), flag(bypassed.load())};
            return put(data, status);
        }
        case kPresetBaselineProperty:
            std::memcpy(data, baseline.data(), sizeof(Float32) * baseline.size());
            return noErr;
        // These can be set but not read. propertyInfo accepts them because a set needs its answer
        // too, so a get is turned away only here.
        case kAudioUnitProperty_MakeConnection:
        case kAudioUnitProperty_SetRenderCallback:
            return kAudioUnitErr_InvalidProperty;
        default:
            return customProperty(id, data) ? noErr : static_cast<OSStatus>(kAudioUnitErr_InvalidProperty);
    }
}

OSStatus AudioUnitBase::writeProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                      const void* data, UInt32 size) {
    switch (id) {
        case kAudioUnitProperty_ClassInfo:
            return notifyPresetOnSuccess(restoreClassInfo(take<CFPropertyListRef>(data)));
        case kAudioUnitProperty_MakeConnection:
            return setInputConnection(take<AudioUnitConnection>(data));
        case kAudioUnitProperty_SetRenderCallback:
            return setInputCallback(take<AURenderCallbackStruct>(data));
        case kAudioUnitProperty_SampleRate: {
            // Starts from the stored format and changes only the rate, so a new rate passes the
            // same range, channel and initialized checks as a full format. Going from 44100 to
            // 48000 in stereo becomes a request for 48000 with two channels.
            AudioStreamBasicDescription format = scope == kAudioUnitScope_Input ? inputFormat : outputFormat;
            format.mSampleRate = take<Float64>(data);
            return setFormat(scope, element, format);
        }
        case kAudioUnitProperty_StreamFormat:
            return setFormat(scope, element, take<AudioStreamBasicDescription>(data));
        case kAudioUnitProperty_MaximumFramesPerSlice:
            return setMaxFramesPerSlice(take<UInt32>(data));
        case kAudioUnitProperty_BypassEffect:
            // Any nonzero value means on. The same holds for the in-place and offline settings,
            // which are stored as 0 or 1, so a host that sets 7 reads back 1.
            setBypass(take<UInt32>(data) != 0);
            return noErr;
        case kAudioUnitProperty_HostCallbacks:
            // Passed on raw with its size, not through take: the host's structure may be shorter
            // than HostCallbackInfo, and take would read past its end.
            return setHostCallbacks(data, size);
        case kAudioUnitProperty_InPlaceProcessing:
            inPlace.store(flag(take<UInt32>(data) != 0));
            return noErr;
        case kAudioUnitProperty_PresentPreset:
            return notifyPresetOnSuccess(choosePresentPreset(take<AUPreset>(data)));
        case kAudioUnitProperty_OfflineRender:
            offlineRender.store(flag(take<UInt32>(data) != 0));
            return noErr;
        case kAudioUnitProperty_PresentationLatency:
            presentationLatency = take<Float64>(data);
            return noErr;
        case kAudioUnitProperty_ShouldAllocateBuffer:
            return noErr;
        default:
            return kAudioUnitErr_PropertyNotWritable;
    }
}

// Restoring state and choosing a preset both change the present preset.
OSStatus AudioUnitBase::notifyPresetOnSuccess(OSStatus status) {
    // A failed restore or choice is handed back without a notification, so listeners do not reread
    // a preset that was never reported as changed.
    if (status == noErr) notify(kAudioUnitProperty_PresentPreset, kAudioUnitScope_Global, 0);
    return status;
}

// A new array of new strings on every request: the host releases it.
OSStatus AudioUnitBase::copyValueStrings(AudioUnitParameterID id, CFArrayRef* out) const {
    // The index needs no check here: propertyInfo has already refused ids out of range and
    // parameters without value strings.
    const std::vector<const char*>& texts = paramDefs[id].valueStrings;
    CFOwned<CFMutableArrayRef> array(CFArrayCreateMutable(
        kCFAllocatorDefault, static_cast<CFIndex>(texts.size()), &kCFTypeArrayCallBacks));
    for (const char* text : texts) {
        const CFOwned<CFStringRef> s(
            CFStringCreateWithCString(kCFAllocatorDefault, text, kCFStringEncodingUTF8));
        // With kCFTypeArrayCallBacks the array retains each string, so the string lives on after s
        // gives up its own reference at the end of the pass.
        CFArrayAppendValue(array.get(), s.get());
    }
    // release hands the array over to the host; were it still owned here, it would be freed on
    // return and the host would hold a dead reference.
    return put(out, static_cast<CFArrayRef>(array.release()));
}

// The host finds the view factory in the bundle and releases both references.
OSStatus AudioUnitBase::copyCocoaViewInfo(AudioUnitCocoaViewInfo* out) const {
    CFURLRef bundle = copyBundleURL();
    // Checked before anything is created or written, so without a bundle location the host's
    // buffer stays untouched.
    if (!bundle) return kAudioUnitErr_InvalidProperty;
    CFOwned<CFURLRef> location(bundle);
    CFOwned<CFStringRef> name(
        CFStringCreateWithCString(kCFAllocatorDefault, viewFactoryClass, kCFStringEncodingUTF8));
    AudioUnitCocoaViewInfo info{};
    // Both references leave their owners only now, when the structure is about to be handed over.
    // One class name is filled in, which matches the single-entry structure size that propertyInfo
    // reports.
    info.mCocoaAUViewBundleLocation = location.release();
    info.mCocoaAUViewClass[0] = name.release();
    return put(out, info);
}

}  // namespace zur
