/*
 * Builds the unit's parameter tables and owns their Core Foundation strings, and carries the
 * parameter store that hosts read and write. The constructor fills the values and both name lists
 * in parameter order, so an id indexes all of them alike. Writes from a host, single or scheduled,
 * go through setParameter, which checks the id and bounds the value before one atomic store;
 * getParameter loads from the same array. No call here notifies listeners of a changed value.
 */
#include "framework/AudioUnitBase.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

namespace zur {

namespace {

// The caller owns the returned string and must release it; null text gives null, which callers
// have to allow for.
CFStringRef makeString(const char* text) {
    return text ? CFStringCreateWithCString(kCFAllocatorDefault, text, kCFStringEncodingUTF8) : nullptr;
}

// Packet and frame sizes count one channel because the format is non-interleaved: 4 bytes even
// with two channels.
AudioStreamBasicDescription defaultFormat() {
    AudioStreamBasicDescription f{};
    f.mSampleRate = 44100.0;
    f.mFormatID = kAudioFormatLinearPCM;
    f.mFormatFlags = kAudioFormatFlagsNativeFloatPacked | kAudioFormatFlagIsNonInterleaved;
    f.mBytesPerPacket = 4;
    f.mFramesPerPacket = 1;
    f.mBytesPerFrame = 4;
    f.mChannelsPerFrame = 2;
    f.mBitsPerChannel = 32;
    return f;
}

// NaN and the infinities: every exponent bit set.
bool isFiniteBits(float v) {
    // Works on the bit pattern, so it holds even if the compiler may assume there are no NaNs.
    // With the sign masked off, 1.0f is 0x3F800000 and passes, while infinity is 0x7F800000 and
    // fails.
    UInt32 bits;
    std::memcpy(&bits, &v, sizeof bits);
    return (bits & 0x7FFFFFFFu) < 0x7F800000u;
}

}  // namespace

// Members initialize in declaration order, so paramDefs already holds the moved definitions when
// paramValues is sized from it. The buffer list is allocated by hand because AudioBufferList
// declares room for one buffer only, and kMaxChannels are needed.
AudioUnitBase::AudioUnitBase(AudioComponentInstance instance, const AudioComponentDescription& description,
                             std::vector<ParamDef> params, std::vector<PresetDef> presets,
                             std::vector<AUChannelInfo> channels, const char* viewFactory)
    : componentInstance(instance),
      componentDescription(description),
      paramDefs(std::move(params)),
      paramValues(new std::atomic<float>[paramDefs.size()]),
      presetDefs(std::move(presets)),
      channelInfos(std::move(channels)),
      viewFactoryClass(viewFactory),
      inputFormat(defaultFormat()),
      outputFormat(defaultFormat()),
      listeners(std::make_shared<std::vector<Listener>>()),
      isInstrument(description.componentType == kAudioUnitType_MusicDevice),
      acceptsMIDI(description.componentType == kAudioUnitType_MusicDevice ||
                  description.componentType == kAudioUnitType_MusicEffect),
      inputBufferList(static_cast<AudioBufferList*>(
          std::calloc(1, offsetof(AudioBufferList, mBuffers) + kMaxChannels * sizeof(AudioBuffer)))) {
    if (!inputBufferList) throw std::bad_alloc();
    try {
        // With the room reserved, push_back cannot throw and lose a string that was just created.
        paramNames.reserve(paramDefs.size());
        unitNames.reserve(paramDefs.size());
        for (size_t i = 0; i < paramDefs.size(); ++i) {
            paramValues[i].exchange(paramDefs[i].defaultValue);
            paramNames.push_back(makeString(paramDefs[i].name));
            unitNames.push_back(makeString(paramDefs[i].unitName));
        }
        initPresets();
    } catch (...) {  // the destructor will not run: give back what was made
        releaseNames();
        releasePresets();
        throw;
    }
}

// The list comes from calloc, so it must go back through free, not delete.
void AudioUnitBase::FreeDeleter::operator()(void* p) const {
    std::free(p);
}

AudioUnitBase::~AudioUnitBase() {
    releasePresets();
    releaseNames();
}

// Null entries stay in the lists to keep the indices aligned with the ids, hence the checks.
// Clearing afterwards leaves no released pointer behind.
void AudioUnitBase::releaseNames() {
    for (CFStringRef s : paramNames)
        if (s) CFRelease(s);
    for (CFStringRef s : unitNames)
        if (s) CFRelease(s);
    paramNames.clear();
    unitNames.clear();
}

double AudioUnitBase::hostTempo() const {
    // Works on one loaded copy, so the procedure and its user data belong together even if the
    // host sets new callbacks meanwhile.
    const HostCallbackInfo callbacks = hostCallbacks.load();
    if (!callbacks.beatAndTempoProc) return 0.0;
    Float64 beat = 0.0, tempo = 0.0;
    if (callbacks.beatAndTempoProc(callbacks.hostUserData, &beat, &tempo) != noErr) return 0.0;
    return std::max(tempo, 0.0);
}

OSStatus AudioUnitBase::getParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement,
                                     AudioUnitParameterValue* result) const {
    if (scope != kAudioUnitScope_Global) return kAudioUnitErr_InvalidScope;
    if (id >= parameterCount()) return kAudioUnitErr_InvalidParameter;
    if (!result) return kAudio_ParamError;
    *result = paramValues[id].load();
    return noErr;
}

// The element and buffer offset are ignored: a change applies to the whole of the next render call.
OSStatus AudioUnitBase::setParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement,
                                     AudioUnitParameterValue v, UInt32) {
    if (scope != kAudioUnitScope_Global) return kAudioUnitErr_InvalidScope;
    if (id >= parameterCount()) return kAudioUnitErr_InvalidParameter;
    const ParamDef& def = paramDefs[id];
    // A write to a read-only parameter reports success but leaves the value alone.
    if (def.readOnly) return noErr;
    // Must come before the clamp: a NaN fails both comparisons and would pass through it.
    // Infinities also become the default, not the nearer bound.
    if (!isFiniteBits(v)) v = def.defaultValue;
    v = std::min(std::max(v, def.minValue), def.maxValue);
    paramValues[id].store(v);
    return noErr;
}

// Ramps jump to their end value: nothing is interpolated inside a render call.
OSStatus AudioUnitBase::scheduleParameters(const AudioUnitParameterEvent* events, UInt32 count) {
    // Events apply in order, so the last one for a parameter wins. The first failure ends the
    // loop, and the events before it stay applied.
    for (UInt32 k = 0; k < count; ++k) {
        const AudioUnitParameterEvent& e = events[k];
        const AudioUnitParameterValue v = e.eventType == kParameterEvent_Immediate
                                              ? e.eventValues.immediate.value
                                              : e.eventValues.ramp.endValue;
        const OSStatus status = setParameter(e.parameter, e.scope, e.element, v, 0);
        if (status != noErr) return status;
    }
    return noErr;
}

void AudioUnitBase::fillParamInfo(AudioUnitParameterID id, AudioUnitParameterInfo& info) const {
    std::memset(&info, 0, sizeof info);
    const ParamDef& def = paramDefs[id];
    // Copies at most one byte less than the field holds; the memset above supplies the terminator
    // for a longer name.
    std::strncpy(info.name, def.name, sizeof info.name - 1);
    // Lent without a retain: this object keeps ownership, and the flags below do not ask the host
    // to release it.
    info.cfNameString = paramNames[id];
    info.unit = def.unit;
    info.minValue = def.minValue;
    info.maxValue = def.maxValue;
    info.defaultValue = def.defaultValue;
    info.unitName = unitNames[id];
    info.clumpID = 0;
    info.flags = def.readOnly
                     ? (kAudioUnitParameterFlag_IsReadable | kAudioUnitParameterFlag_HasCFNameString |
                        kAudioUnitParameterFlag_MeterReadOnly)
                     : (kAudioUnitParameterFlag_IsReadable | kAudioUnitParameterFlag_IsWritable |
                        kAudioUnitParameterFlag_HasCFNameString);
}

}  // namespace zur
