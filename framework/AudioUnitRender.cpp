// One render call: argument checks, notifications around the block, the input pull, the host's
// buffers, bypass, and the split of the block at queued MIDI events. Audio thread: nothing here
// allocates, locks or throws; the pointer arrays live on the stack.
#include <cstring>

#include "framework/AudioUnitBase.h"
#include "framework/ScopedFlushToZero.h"

namespace zur {

namespace {

constexpr UInt32 kSampleBytes = sizeof(float);

// Stable and in place: a std::stable_sort would ask the heap for a temporary buffer. Events nearly
// always arrive in order, so this is one pass.
void sortByOffset(MIDIEvent* events, UInt32 count) {
    for (UInt32 i = 1; i < count; ++i) {
        const MIDIEvent e = events[i];
        UInt32 j = i;
        for (; j > 0 && events[j - 1].offsetSampleFrame > e.offsetSampleFrame; --j) events[j] = events[j - 1];
        events[j] = e;
    }
}

}  // namespace

// While a host thread replaces the buffers (a new maximum frame count), a render is refused.
OSStatus AudioUnitBase::render(AudioUnitRenderActionFlags* ioFlags, const AudioTimeStamp* timeStamp,
                               UInt32 bus, UInt32 frames, AudioBufferList* outputs) {
    if (!renderGate.enter()) return kAudioUnitErr_CannotDoInCurrentContext;
    const OSStatus status = renderBlock(ioFlags, timeStamp, bus, frames, outputs);
    renderGate.leave();
    return status;
}

OSStatus AudioUnitBase::renderBlock(AudioUnitRenderActionFlags* ioFlags, const AudioTimeStamp* timeStamp,
                                    UInt32 bus, UInt32 frames, AudioBufferList* outputs) {
    if (!initialized.load()) return kAudioUnitErr_Uninitialized;
    if (bus != 0) return kAudioUnitErr_InvalidElement;
    const UInt32 stride = maxFramesPerSlice.load();
    if (frames > stride) return kAudioUnitErr_TooManyFramesToProcess;
    if (!timeStamp || !outputs) return kAudio_ParamError;
    const UInt32 channels = outputChannels();
    if (outputs->mNumberBuffers != channels) return kAudioUnitErr_FormatNotSupported;

    const AudioUnitRenderActionFlags flags = ioFlags ? *ioFlags : 0;
    callNotify(flags | kAudioUnitRenderAction_PreRender, timeStamp, 0, frames, outputs);
    ScopedFlushToZero flushToZero;

    float* in[kMaxChannels] = {};
    float* out[kMaxChannels] = {};
    const UInt32 inChannels = inputChannels();
    if (!isInstrument) {
        const OSStatus pulled = pullInput(timeStamp, frames, stride);
        if (pulled != noErr) {
            assignOutputs(outputs, frames, stride, in, 0);
            callNotify(flags | kAudioUnitRenderAction_PostRender | kAudioUnitRenderAction_PostRenderError,
                       timeStamp, 0, frames, outputs);
            return pulled;
        }
        // A source may have substituted buffers of its own.
        for (UInt32 c = 0; c < inChannels; ++c)
            in[c] = static_cast<float*>(inputBufferList->mBuffers[c].mData);
    }
    assignOutputs(outputs, frames, stride, in, inChannels);
    for (UInt32 c = 0; c < channels; ++c) out[c] = static_cast<float*>(outputs->mBuffers[c].mData);

    if (bypassed.load()) {
        copyBypassed(in, inChannels, out, channels, frames);
    } else {
        // A reset asked for by the host (or by leaving bypass) runs here, where no render can overlap it.
        if (resetPending.exchange(false)) reset();
        if (isInstrument)
            renderInstrument(out, channels, frames);
        else if (midiEventCount.load() > 0)
            renderEffectMIDI(in, out, channels, frames);
        else
            process(in, out, channels, frames);
        renderCount.fetch_add(1);
    }
    midiEventCount.store(0);
    callNotify(flags | kAudioUnitRenderAction_PostRender, timeStamp, 0, frames, outputs);
    return noErr;
}

// Each callback gets a copy of the flags: what it writes there reaches nobody.
void AudioUnitBase::callNotify(AudioUnitRenderActionFlags flags, const AudioTimeStamp* timeStamp, UInt32 bus,
                               UInt32 frames, AudioBufferList* outputs) {
    for (const PublishedRecord<RenderNotify>& slot : renderNotifies) {
        const RenderNotify pair = slot.load();
        if (!pair.proc) continue;
        AudioUnitRenderActionFlags copy = flags;
        pair.proc(pair.refCon, &copy, timeStamp, bus, frames, outputs);
    }
}

OSStatus AudioUnitBase::pullInput(const AudioTimeStamp* timeStamp, UInt32 frames, UInt32 stride) {
    AudioBufferList& list = *inputBufferList;
    list.mNumberBuffers = inputChannels();
    for (UInt32 c = 0; c < list.mNumberBuffers; ++c)
        list.mBuffers[c] = {1, frames * kSampleBytes, inputStorage.data() + size_t{c} * stride};

    const InputSource source = inputSource.load();
    AudioUnitRenderActionFlags pullFlags = 0;
    if (source.callback.inputProc)
        return source.callback.inputProc(source.callback.inputProcRefCon, &pullFlags, timeStamp, 0, frames,
                                         &list);
    if (source.connection.sourceAudioUnit)
        return AudioUnitRender(source.connection.sourceAudioUnit, &pullFlags, timeStamp,
                               source.connection.sourceOutputNumber, frames, &list);
    return kAudioUnitErr_NoConnection;
}

// A host that passes null data pointers gets the input's buffer (in place) or our own storage.
void AudioUnitBase::assignOutputs(AudioBufferList* outputs, UInt32 frames, UInt32 stride,
                                  float* const* inputs, UInt32 inputCount) {
    const bool useInput = inPlace.load() != 0;
    for (UInt32 c = 0; c < outputs->mNumberBuffers; ++c) {
        AudioBuffer& buffer = outputs->mBuffers[c];
        if (!buffer.mData)
            buffer.mData = c < inputCount && useInput ? inputs[c] : outputStorage.data() + size_t{c} * stride;
        buffer.mNumberChannels = 1;
        buffer.mDataByteSize = frames * kSampleBytes;
    }
}

// A mono input reaches every output. memmove: a host may hand overlapping buffers.
void AudioUnitBase::copyBypassed(const float* const* inputs, UInt32 inputCount, float* const* outputs,
                                 UInt32 channels, UInt32 frames) {
    if (inputCount == 0) return;
    for (UInt32 c = 0; c < channels; ++c) {
        const float* source = inputs[c < inputCount ? c : inputCount - 1];
        if (source != outputs[c]) std::memmove(outputs[c], source, size_t{frames} * kSampleBytes);
    }
}

void AudioUnitBase::renderEffectMIDI(const float* const* inputs, float* const* outputs, UInt32 channels,
                                     UInt32 frames) {
    splitAtEvents(inputs, outputs, channels, frames);
}

void AudioUnitBase::renderInstrument(float* const* outputs, UInt32 channels, UInt32 frames) {
    splitAtEvents(nullptr, outputs, channels, frames);
}

// Events are handled at their place in the block: process runs up to the next event's offset, the
// events at that offset are handed over in arrival order, and so on. Events past the block's end
// are handled after it.
void AudioUnitBase::splitAtEvents(const float* const* inputs, float* const* outputs, UInt32 channels,
                                  UInt32 frames) {
    const UInt32 count = midiEventCount.load();
    sortByOffset(midiEvents, count);
    const UInt32 inChannels = inputs ? inputChannels() : 0;
    UInt32 k = 0;
    for (UInt32 p = 0; p < frames;) {
        while (k < count && midiEvents[k].offsetSampleFrame <= p) handleMIDI(midiEvents[k++]);
        const UInt32 split =
            k < count && midiEvents[k].offsetSampleFrame < frames ? midiEvents[k].offsetSampleFrame : frames;
        const UInt32 end = split > p ? split : p + 1;
        const float* in[kMaxChannels] = {};
        float* out[kMaxChannels] = {};
        for (UInt32 c = 0; c < inChannels && c < kMaxChannels; ++c) in[c] = inputs[c] + p;
        for (UInt32 c = 0; c < channels && c < kMaxChannels; ++c) out[c] = outputs[c] + p;
        process(inputs ? in : nullptr, out, channels, end - p);
        p = end;
    }
    while (k < count) handleMIDI(midiEvents[k++]);
    midiEventCount.store(0);
}

}  // namespace zur
