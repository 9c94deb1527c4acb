// The rules behind the settable properties that change how the unit renders: stream formats, the
// maximum frames per call and the host's bypass switch.
#include <algorithm>
#include <cstring>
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
    if (initialized.load()) return kAudioUnitErr_Initialized;

    const double latencyBefore = latencySeconds();
    stored = request;
    stored.mFormatID = kAudioFormatLinearPCM;
    stored.mFormatFlags = kAudioFormatFlagsNativeFloatPacked | kAudioFormatFlagIsNonInterleaved;
    stored.mBytesPerPacket = 4;
    stored.mFramesPerPacket = 1;
    stored.mBytesPerFrame = 4;
    stored.mBitsPerChannel = 32;
    notify(kAudioUnitProperty_StreamFormat, scope, element);
    notify(kAudioUnitProperty_SampleRate, scope, element);
    notifyLatencyIfChanged(latencyBefore);
    return noErr;
}

void AudioUnitBase::notifyLatencyIfChanged(double before) {
    if (latencySeconds() != before) notify(kAudioUnitProperty_Latency, kAudioUnitScope_Global, 0);
}

// An initialized unit gets buffers of the new size first; if they cannot be had, it keeps the old size
// and stays initialized.
OSStatus AudioUnitBase::setMaxFramesPerSlice(UInt32 frames) {
    if (frames == maxFramesPerSlice.load()) return noErr;
    if (frames < 1 || frames > kMaxFramesLimit) return kAudioUnitErr_InvalidPropertyValue;
    if (initialized.load()) {
        const OSStatus status = allocateAndPrepare(frames);
        if (status != noErr) return status;
    } else {
        maxFramesPerSlice.store(frames);
    }
    notify(kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0);
    return noErr;
}

// Leaving bypass resets the plug-in, so it does not resume from the state it had when bypass began.
// The reset runs at the start of the next processed render, on the audio thread: here a render that
// began earlier may still be inside the chain. Listeners hear every set, changed or not.
void AudioUnitBase::setBypass(bool on) {
    if (on != bypassed.load()) {
        if (!on && initialized.load()) resetPending.store(true);
        bypassed.exchange(on);
    }
    notify(kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global, 0);
}

OSStatus AudioUnitBase::setHostCallbacks(const void* data, UInt32 size) {
    HostCallbackInfo callbacks{};
    std::memcpy(&callbacks, data, std::min<size_t>(size, sizeof callbacks));
    return hostCallbacks.publish(callbacks, renderGate) ? noErr : static_cast<OSStatus>(kAudio_MemFullError);
}

// A connection with a source replaces the render callback, and the other way round.
OSStatus AudioUnitBase::setInputConnection(const AudioUnitConnection& connection) {
    InputSource source = inputSource.load();
    source.connection = connection;
    if (connection.sourceAudioUnit) source.callback.inputProc = nullptr;
    return inputSource.publish(source, renderGate) ? noErr : static_cast<OSStatus>(kAudio_MemFullError);
}

OSStatus AudioUnitBase::setInputCallback(const AURenderCallbackStruct& callback) {
    InputSource source = inputSource.load();
    source.callback = callback;
    if (callback.inputProc) source.connection.sourceAudioUnit = nullptr;
    return inputSource.publish(source, renderGate) ? noErr : static_cast<OSStatus>(kAudio_MemFullError);
}

// A list a notification is walking is shared: it is copied before the change, never changed under it.
OSStatus AudioUnitBase::addPropertyListener(AudioUnitPropertyID id, AudioUnitPropertyListenerProc proc,
                                            void* userData) {
    if (listeners.use_count() > 1) listeners = std::make_shared<std::vector<Listener>>(*listeners);
    listeners->push_back({id, proc, userData});
    return noErr;
}

OSStatus AudioUnitBase::removePropertyListener(AudioUnitPropertyID id, AudioUnitPropertyListenerProc proc) {
    if (listeners.use_count() > 1) listeners = std::make_shared<std::vector<Listener>>(*listeners);
    std::erase_if(*listeners, [&](const Listener& l) { return l.propertyID == id && l.proc == proc; });
    return noErr;
}

OSStatus AudioUnitBase::removePropertyListenerWithUserData(AudioUnitPropertyID id,
                                                           AudioUnitPropertyListenerProc proc,
                                                           void* userData) {
    if (listeners.use_count() > 1) listeners = std::make_shared<std::vector<Listener>>(*listeners);
    std::erase_if(*listeners, [&](const Listener& l) {
        return l.propertyID == id && l.proc == proc && l.userData == userData;
    });
    return noErr;
}

// Holds the list as it was, so a listener may add or remove listeners (itself included) while being
// called; taking the hold copies nothing.
void AudioUnitBase::notify(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element) {
    const std::shared_ptr<const std::vector<Listener>> snapshot = listeners;
    for (const Listener& l : *snapshot)
        if (l.propertyID == id) l.proc(l.userData, componentInstance, id, scope, element);
}

OSStatus AudioUnitBase::setStreamFormat(AudioUnitScope scope, double sampleRate, UInt32 channels) {
    AudioStreamBasicDescription format{};
    UInt32 size = sizeof format;
    if (OSStatus status = getProperty(kAudioUnitProperty_StreamFormat, scope, 0, &format, &size))
        return status;
    format.mSampleRate = sampleRate;
    format.mChannelsPerFrame = channels;
    return setProperty(kAudioUnitProperty_StreamFormat, scope, 0, &format, sizeof format);
}

}  // namespace zur
