// The rules behind the settable properties that change how the unit renders: stream formats, the
// maximum frames per call and the host's bypass switch.
#include <new>

#include "framework/AudioUnitBase.h"

namespace zur {

namespace {

constexpr Float64 kMinSampleRate = 8000.0;
constexpr Float64 kMaxSampleRate = 768000.0;
constexpr UInt32 kMaxFramesLimit = 65536;

// What the render path can carry: non-interleaved 32-bit float, one frame per packet. Other flag bits
// (packed, endianness) do not change how we read the buffers, so they are not examined.
bool isRenderableFormat(const AudioStreamBasicDescription& f, UInt32 maxChannels) {
    const UInt32 required = kAudioFormatFlagIsFloat | kAudioFormatFlagIsNonInterleaved;
    return f.mFormatID == kAudioFormatLinearPCM && f.mFramesPerPacket == 1 && f.mBytesPerFrame == 4 &&
           f.mBitsPerChannel == 32 && (f.mFormatFlags & required) == required && f.mChannelsPerFrame >= 1 &&
           f.mChannelsPerFrame <= maxChannels && f.mSampleRate >= kMinSampleRate &&
           f.mSampleRate <= kMaxSampleRate;
}

}  // namespace

// Each side is checked on its own; whether the pair fits a configuration is Initialize's question.
bool AudioUnitBase::channelCountAllowed(AudioUnitScope scope, UInt32 channels) const {
    for (const AUChannelInfo& info : channelInfos) {
        const SInt16 count = scope == kAudioUnitScope_Input ? info.inChannels : info.outChannels;
        if (count < 0 || static_cast<UInt32>(count) == channels) return true;
    }
    return false;
}

OSStatus AudioUnitBase::setFormat(AudioUnitScope scope, AudioUnitElement element,
                                  const AudioStreamBasicDescription& request) {
    if (!isRenderableFormat(request, kMaxChannels) || !channelCountAllowed(scope, request.mChannelsPerFrame))
        return kAudioUnitErr_FormatNotSupported;
    AudioStreamBasicDescription& stored = scope == kAudioUnitScope_Input ? inputFormat : outputFormat;
    if (request.mSampleRate == stored.mSampleRate && request.mChannelsPerFrame == stored.mChannelsPerFrame)
        return noErr;
    if (initialized) return kAudioUnitErr_Initialized;

    stored = request;
    stored.mFormatID = kAudioFormatLinearPCM;
    stored.mFormatFlags = kAudioFormatFlagsNativeFloatPacked | kAudioFormatFlagIsNonInterleaved;
    stored.mBytesPerPacket = 4;
    stored.mFramesPerPacket = 1;
    stored.mBytesPerFrame = 4;
    stored.mBitsPerChannel = 32;
    notify(kAudioUnitProperty_StreamFormat, scope, element);
    notify(kAudioUnitProperty_SampleRate, scope, element);
    return noErr;
}

// Host thread, never while rendering: an initialized unit re-makes its buffers for the new size.
OSStatus AudioUnitBase::setMaxFramesPerSlice(UInt32 frames) {
    if (frames == maxFramesPerSlice) return noErr;
    if (frames < 1 || frames > kMaxFramesLimit) return kAudioUnitErr_InvalidPropertyValue;
    maxFramesPerSlice = frames;
    if (initialized) {
        try {
            allocateAndPrepare();
        } catch (const std::bad_alloc&) {
            initialized = false;  // no buffers of the new size: the host must initialize again
            return kAudio_MemFullError;
        }
    }
    notify(kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0);
    return noErr;
}

// Leaving bypass resets the plug-in first, so it does not resume from the state it had when bypass
// began. Listeners hear every set, changed or not.
void AudioUnitBase::setBypass(bool on) {
    if (on != bypassed.load()) {
        if (!on && initialized) reset();
        bypassed.exchange(on);
    }
    notify(kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global, 0);
}

OSStatus AudioUnitBase::addPropertyListener(AudioUnitPropertyID id, AudioUnitPropertyListenerProc proc,
                                            void* userData) {
    listeners.push_back({id, proc, userData});
    return noErr;
}

OSStatus AudioUnitBase::removePropertyListener(AudioUnitPropertyID id, AudioUnitPropertyListenerProc proc) {
    std::erase_if(listeners, [&](const Listener& l) { return l.propertyID == id && l.proc == proc; });
    return noErr;
}

OSStatus AudioUnitBase::removePropertyListenerWithUserData(AudioUnitPropertyID id,
                                                           AudioUnitPropertyListenerProc proc,
                                                           void* userData) {
    std::erase_if(listeners, [&](const Listener& l) {
        return l.propertyID == id && l.proc == proc && l.userData == userData;
    });
    return noErr;
}

// Walks a copy, so a listener may add or remove listeners (itself included) while being called.
void AudioUnitBase::notify(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element) {
    const std::vector<Listener> snapshot = listeners;
    for (const Listener& l : snapshot)
        if (l.propertyID == id) l.proc(l.userData, componentInstance, id, scope, element);
}

}  // namespace zur
