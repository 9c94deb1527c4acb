// Initialize, uninitialize and reset, and the registrations a render call serves: render notifies
// and queued MIDI events.
#include <algorithm>
#include <new>

#include "framework/AudioUnitBase.h"

namespace zur {

namespace {

constexpr UInt32 kDataByteMask = 0x7F;

// {in, out}: a negative count allows any; {-1, -1} asks for as many outputs as inputs (an instrument,
// having no inputs, may have any number).
bool configurationMatches(const AUChannelInfo& info, UInt32 in, UInt32 out, bool instrument) {
    if (info.inChannels >= 0 && static_cast<UInt32>(info.inChannels) != in) return false;
    if (info.inChannels == -1 && info.outChannels == -1) return instrument || out == in;
    return info.outChannels < 0 || static_cast<UInt32>(info.outChannels) == out;
}

}  // namespace

OSStatus AudioUnitBase::initialize() {
    // Compared as doubles: any difference, or a NaN on either side, is a mismatch.
    if (!isInstrument && !(inputFormat.mSampleRate == outputFormat.mSampleRate))
        return kAudioUnitErr_FormatNotSupported;
    const bool supported =
        std::any_of(channelInfos.begin(), channelInfos.end(), [&](const AUChannelInfo& info) {
            return configurationMatches(info, inputChannels(), outputChannels(), isInstrument);
        });
    if (!supported) return kAudioUnitErr_FormatNotSupported;
    try {
        allocateAndPrepare();
    } catch (const std::bad_alloc&) {
        initialized = false;
        return kAudio_MemFullError;
    }
    initialized = true;
    return noErr;
}

// The buffers stay: a later Initialize reuses what it can.
OSStatus AudioUnitBase::uninitialize() {
    initialized = false;
    return noErr;
}

void AudioUnitBase::allocateAndPrepare() {
    const size_t samples = size_t{std::max(inputChannels(), outputChannels())} * maxFramesPerSlice;
    inputStorage.assign(samples, 0.0f);
    outputStorage.assign(samples, 0.0f);
    prepare(outputFormat.mSampleRate, maxFramesPerSlice, outputChannels());
    reset();
}

OSStatus AudioUnitBase::resetUnit() {
    if (initialized) reset();
    midiEventCount = 0;
    return noErr;
}

// The reference value is in place before the function becomes visible to the audio thread.
OSStatus AudioUnitBase::addRenderNotify(AURenderCallback proc, void* refCon) {
    for (RenderNotify& slot : renderNotifies) {
        if (slot.proc.load() != nullptr) continue;
        slot.refCon.store(refCon);
        slot.proc.store(proc);
        return noErr;
    }
    return kAudio_MemFullError;
}

OSStatus AudioUnitBase::removeRenderNotify(AURenderCallback proc, void* refCon) {
    for (RenderNotify& slot : renderNotifies) {
        if (slot.proc.load() != proc || slot.refCon.load() != refCon) continue;
        slot.proc.store(nullptr);
        slot.refCon.store(nullptr);
    }
    return noErr;
}

// Events beyond the queue's size are dropped without an error, as a full MIDI pipe would drop them.
OSStatus AudioUnitBase::midiEvent(UInt32 status, UInt32 data1, UInt32 data2, UInt32 offsetSampleFrame) {
    if (!acceptsMIDI) return kAudioUnitErr_InvalidProperty;
    if (midiEventCount >= kMIDIQueueSize) return noErr;
    midiEvents[midiEventCount++] = {offsetSampleFrame, static_cast<UInt8>(status),
                                    static_cast<UInt8>(data1 & kDataByteMask),
                                    static_cast<UInt8>(data2 & kDataByteMask)};
    return noErr;
}

}  // namespace zur
