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
    const double latencyBefore = latencySeconds();
    const OSStatus status = allocateAndPrepare(maxFramesPerSlice.load());
    if (status != noErr) return status;
    initialized.store(true);
    notifyLatencyIfChanged(latencyBefore);
    return noErr;
}

// The buffers stay: a later Initialize reuses what it can.
OSStatus AudioUnitBase::uninitialize() {
    initialized.store(false);
    return noErr;
}

// The new buffers are made before anything changes. The plug-in is prepared with renders kept out
// (a host may render on while it changes the maximum frames): a render meanwhile is refused, not
// run against half-replaced buffers. If the plug-in cannot be prepared for the new size, it is
// prepared for the old one again; only when that fails too is the unit left uninitialized.
OSStatus AudioUnitBase::allocateAndPrepare(UInt32 frames) {
    const size_t samples = size_t{std::max(inputChannels(), outputChannels())} * frames;
    std::vector<float> in, out;
    try {
        reclaimStorage();
        retiredStorage.reserve(retiredStorage.size() + 1);
        in.assign(samples, 0.0f);
        out.assign(samples, 0.0f);
    } catch (const std::bad_alloc&) {
        return kAudio_MemFullError;
    }
    const bool wasInitialized = initialized.load();
    const UInt32 oldFrames = maxFramesPerSlice.load();
    renderGate.close();
    OSStatus status = noErr;
    try {
        prepare(outputFormat.mSampleRate, frames, outputChannels());
        inputStorage.swap(in);
        outputStorage.swap(out);
        maxFramesPerSlice.store(frames);
        // Room was reserved above, so keeping the old storage allocates nothing.
        retiredStorage.push_back({renderGate.startedCount() + 1, std::move(in), std::move(out)});
    } catch (const std::bad_alloc&) {
        status = kAudio_MemFullError;
        try {
            if (wasInitialized) prepare(outputFormat.mSampleRate, oldFrames, outputChannels());
        } catch (const std::bad_alloc&) {
            initialized.store(false);
        }
    }
    if (initialized.load() || status == noErr) {
        resetPending.store(false);
        reset();
    }
    renderGate.open();
    return status;
}

void AudioUnitBase::reclaimStorage() {
    std::erase_if(retiredStorage,
                  [&](const RetiredStorage& r) { return renderGate.finishedThrough(r.renders); });
}

OSStatus AudioUnitBase::resetUnit() {
    if (initialized.load()) resetPending.store(true);
    midiEventCount.store(0);
    return noErr;
}

// Each slot is one published pair, so a render never calls a function with another's reference value.
OSStatus AudioUnitBase::addRenderNotify(AURenderCallback proc, void* refCon) {
    for (PublishedRecord<RenderNotify>& slot : renderNotifies) {
        if (slot.load().proc != nullptr) continue;
        return slot.publish({proc, refCon}, renderGate) ? noErr : static_cast<OSStatus>(kAudio_MemFullError);
    }
    return kAudio_MemFullError;
}

OSStatus AudioUnitBase::removeRenderNotify(AURenderCallback proc, void* refCon) {
    for (PublishedRecord<RenderNotify>& slot : renderNotifies) {
        const RenderNotify pair = slot.load();
        if (pair.proc == proc && pair.refCon == refCon) slot.clear(renderGate);
    }
    return noErr;
}

// Events beyond the queue's size are dropped without an error, as a full MIDI pipe would drop them.
OSStatus AudioUnitBase::midiEvent(UInt32 status, UInt32 data1, UInt32 data2, UInt32 offsetSampleFrame) {
    if (!acceptsMIDI) return kAudioUnitErr_InvalidProperty;
    const UInt32 count = midiEventCount.load();
    if (count >= kMIDIQueueSize) return noErr;
    midiEvents[count] = {offsetSampleFrame, static_cast<UInt8>(status),
                         static_cast<UInt8>(data1 & kDataByteMask),
                         static_cast<UInt8>(data2 & kDataByteMask)};
    midiEventCount.store(count + 1);
    return noErr;
}

}  // namespace zur
