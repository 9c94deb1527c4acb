// The host's calls into a unit: every one goes through the unit's own Lookup, as on the real platform.
#include "platform/au/AUComponent.h"
#include "platform/au/ComponentRecords.h"
#include "platform/au/MusicDevice.h"

namespace {

// Looks the selector up and calls the answer as a function of exactly these argument types, with the
// interface record first. No allocation and no lock: render goes through here on the audio thread.
template <class... Args>
OSStatus call(AudioComponentInstance unit, SInt16 selector, Args... args) {
    // Tested first because the next line reads the interface record through the handle.
    if (unit == nullptr) return badComponentInstance;
    // The answer is looked up afresh on each call and not cached, so a unit's Lookup runs once per
    // render and must be fit for the audio thread.
    AudioComponentMethod method = unit->plugIn->Lookup(selector);
    if (method == nullptr) return badComponentSelector;
    using Function = OSStatus (*)(void*, Args...);
    // Method pointers are declared variadic, but calling one that way would promote Float32 to
    // double and, on some platforms, pass arguments in other places than a fixed function expects.
    // The cast restores the fixed signature. Args is deduced from the values passed, so wrappers
    // hand on their parameters unchanged: a literal 0 in place of a UInt32 would deduce int and
    // alter the signature.
    return reinterpret_cast<Function>(method)(unit->plugIn, args...);
}

}  // namespace

OSStatus AudioUnitInitialize(AudioUnit inUnit) {
    return call(inUnit, kAudioUnitInitializeSelect);
}

OSStatus AudioUnitUninitialize(AudioUnit inUnit) {
    return call(inUnit, kAudioUnitUninitializeSelect);
}

OSStatus AudioUnitGetPropertyInfo(AudioUnit inUnit, AudioUnitPropertyID inID, AudioUnitScope inScope,
                                  AudioUnitElement inElement, UInt32* outDataSize, Boolean* outWritable) {
    // The output pointers are passed on untested; whether one may be NULL is up to the unit.
    return call(inUnit, kAudioUnitGetPropertyInfoSelect, inID, inScope, inElement, outDataSize, outWritable);
}

OSStatus AudioUnitGetProperty(AudioUnit inUnit, AudioUnitPropertyID inID, AudioUnitScope inScope,
                              AudioUnitElement inElement, void* outData, UInt32* ioDataSize) {
    return call(inUnit, kAudioUnitGetPropertySelect, inID, inScope, inElement, outData, ioDataSize);
}

OSStatus AudioUnitSetProperty(AudioUnit inUnit, AudioUnitPropertyID inID, AudioUnitScope inScope,
                              AudioUnitElement inElement, const void* inData, UInt32 inDataSize) {
    // inDataSize is passed by value, unlike the pointer in AudioUnitGetProperty, since a set has
    // no size to report back.
    return call(inUnit, kAudioUnitSetPropertySelect, inID, inScope, inElement, inData, inDataSize);
}

OSStatus AudioUnitAddPropertyListener(AudioUnit inUnit, AudioUnitPropertyID inID,
                                      AudioUnitPropertyListenerProc inProc, void* inProcUserData) {
    return call(inUnit, kAudioUnitAddPropertyListenerSelect, inID, inProc, inProcUserData);
}

OSStatus AudioUnitRemovePropertyListener(AudioUnit inUnit, AudioUnitPropertyID inID,
                                         AudioUnitPropertyListenerProc inProc) {
    // Sends two arguments under its own selector. The variant with user data sends three under
    // another, so a unit that serves only one of them answers badComponentSelector for the other.
    return call(inUnit, kAudioUnitRemovePropertyListenerSelect, inID, inProc);
}

OSStatus AudioUnitRemovePropertyListenerWithUserData(AudioUnit inUnit, AudioUnitPropertyID inID,
                                                     AudioUnitPropertyListenerProc inProc,
                                                     void* inProcUserData) {
    return call(inUnit, kAudioUnitRemovePropertyListenerWithUserDataSelect, inID, inProc, inProcUserData);
}

OSStatus AudioUnitAddRenderNotify(AudioUnit inUnit, AURenderCallback inProc, void* inProcUserData) {
    return call(inUnit, kAudioUnitAddRenderNotifySelect, inProc, inProcUserData);
}

OSStatus AudioUnitRemoveRenderNotify(AudioUnit inUnit, AURenderCallback inProc, void* inProcUserData) {
    // The function and its user data must be the pair given to AudioUnitAddRenderNotify, as
    // together they name the registration.
    return call(inUnit, kAudioUnitRemoveRenderNotifySelect, inProc, inProcUserData);
}

OSStatus AudioUnitGetParameter(AudioUnit inUnit, AudioUnitParameterID inID, AudioUnitScope inScope,
                               AudioUnitElement inElement, AudioUnitParameterValue* outValue) {
    return call(inUnit, kAudioUnitGetParameterSelect, inID, inScope, inElement, outValue);
}

OSStatus AudioUnitSetParameter(AudioUnit inUnit, AudioUnitParameterID inID, AudioUnitScope inScope,
                               AudioUnitElement inElement, AudioUnitParameterValue inValue,
                               UInt32 inBufferOffsetInFrames) {
    // Here the exact signature matters most: inValue stays a 4-byte Float32 between integer
    // arguments, where a variadic call would send an 8-byte double.
    return call(inUnit, kAudioUnitSetParameterSelect, inID, inScope, inElement, inValue,
                inBufferOffsetInFrames);
}

OSStatus AudioUnitScheduleParameters(AudioUnit inUnit, const AudioUnitParameterEvent* inParameterEvent,
                                     UInt32 inNumParamEvents) {
    // Only the pointer and the count are passed, with no copy made here, so the events must stay
    // valid until the call returns.
    return call(inUnit, kAudioUnitScheduleParametersSelect, inParameterEvent, inNumParamEvents);
}

OSStatus AudioUnitRender(AudioUnit inUnit, AudioUnitRenderActionFlags* ioActionFlags,
                         const AudioTimeStamp* inTimeStamp, UInt32 inOutputBusNumber, UInt32 inNumberFrames,
                         AudioBufferList* ioData) {
    // ioActionFlags and ioData go through as pointers, so flags and buffer changes made by the
    // unit reach the host directly.
    return call(inUnit, kAudioUnitRenderSelect, ioActionFlags, inTimeStamp, inOutputBusNumber, inNumberFrames,
                ioData);
}

OSStatus AudioUnitReset(AudioUnit inUnit, AudioUnitScope inScope, AudioUnitElement inElement) {
    return call(inUnit, kAudioUnitResetSelect, inScope, inElement);
}

OSStatus MusicDeviceMIDIEvent(MusicDeviceComponent inUnit, UInt32 inStatus, UInt32 inData1, UInt32 inData2,
                              UInt32 inOffsetSampleFrame) {
    // A short MIDI message travels as separate integers: note-on for middle C at velocity 100 on
    // the first channel is inStatus 0x90, inData1 60, inData2 100. The offset places it within the
    // next rendered buffer.
    return call(inUnit, kMusicDeviceMIDIEventSelect, inStatus, inData1, inData2, inOffsetSampleFrame);
}

OSStatus MusicDeviceSysEx(MusicDeviceComponent inUnit, const UInt8* inData, UInt32 inLength) {
    // inLength counts bytes. Unlike MusicDeviceMIDIEvent, there is no frame offset, so the message
    // cannot be placed within a buffer.
    return call(inUnit, kMusicDeviceSysExSelect, inData, inLength);
}
