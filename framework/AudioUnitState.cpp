// Saved state (the class-info dictionary and its "ZURp" parameter block) and factory presets.
#include <cmath>
#include <cstring>

#include "framework/AudioUnitBase.h"
#include "framework/CFOwned.h"

namespace zur {

namespace {

constexpr UInt32 kBlockMagic = 0x5A555270;  // "ZURp"
constexpr CFIndex kEntrySize = 8;
constexpr CFIndex kMinimumBlock = 4 + kEntrySize;

void putBigEndian(UInt8* out, UInt32 v) {
    out[0] = static_cast<UInt8>(v >> 24);
    out[1] = static_cast<UInt8>(v >> 16);
    out[2] = static_cast<UInt8>(v >> 8);
    out[3] = static_cast<UInt8>(v);
}

UInt32 getBigEndian(const UInt8* in) {
    return (UInt32{in[0]} << 24) | (UInt32{in[1]} << 16) | (UInt32{in[2]} << 8) | UInt32{in[3]};
}

UInt32 floatBits(float v) {
    UInt32 bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

float bitsFloat(UInt32 bits) {
    float v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

CFOwned<CFStringRef> makeKey(const char* key) {
    return CFOwned<CFStringRef>(CFStringCreateWithCString(kCFAllocatorDefault, key, kCFStringEncodingUTF8));
}

void setValue(CFMutableDictionaryRef dict, const char* key, CFTypeRef value) {
    CFDictionarySetValue(dict, makeKey(key).get(), value);
}

void setInt(CFMutableDictionaryRef dict, const char* key, SInt32 value) {
    const CFOwned<CFNumberRef> n(CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt32Type, &value));
    setValue(dict, key, n.get());
}

const void* lookUp(CFDictionaryRef dict, const char* key) {
    return CFDictionaryGetValue(dict, makeKey(key).get());
}

// True when `key` holds a number that converts exactly to a 32-bit signed integer.
bool readInt(CFDictionaryRef dict, const char* key, SInt32& out) {
    const void* value = lookUp(dict, key);
    if (!value || CFGetTypeID(value) != CFNumberGetTypeID()) return false;
    return CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberSInt32Type, &out);
}

bool isFiniteBits(UInt32 bits) {
    return (bits & 0x7FFFFFFFu) < 0x7F800000u;
}

}  // namespace

// On running out of memory, releasePresets() gives back what was made.
void AudioUnitBase::initPresets() {
    factoryPresetList.reserve(presetDefs.size());
    for (size_t i = 0; i < presetDefs.size(); ++i) {
        AUPreset p{};
        p.presetNumber = static_cast<SInt32>(i);
        p.presetName =
            CFStringCreateWithCString(kCFAllocatorDefault, presetDefs[i].name, kCFStringEncodingUTF8);
        factoryPresetList.push_back(p);
    }
    presentPreset.presetNumber = factoryPresetList.empty() ? -1 : 0;
    presentPreset.presetName =
        factoryPresetList.empty()
            ? CFStringCreateWithCString(kCFAllocatorDefault, "Untitled", kCFStringEncodingUTF8)
            : static_cast<CFStringRef>(CFRetain(factoryPresetList[0].presetName));
}

void AudioUnitBase::releasePresets() {
    for (AUPreset& p : factoryPresetList) CFRelease(p.presetName);
    factoryPresetList.clear();
    if (presentPreset.presetName) CFRelease(presentPreset.presetName);
    presentPreset.presetName = nullptr;
}

// Magic, then (ID, value) pairs for every writable parameter, big-endian.
CFMutableDictionaryRef AudioUnitBase::copyClassInfo() const {
    CFOwned<CFMutableDictionaryRef> owned(CFDictionaryCreateMutable(
        kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
    CFMutableDictionaryRef dict = owned.get();
    setInt(dict, "version", 0);
    setInt(dict, "type", static_cast<SInt32>(componentDescription.componentType));
    setInt(dict, "subtype", static_cast<SInt32>(componentDescription.componentSubType));
    setInt(dict, "manufacturer", static_cast<SInt32>(componentDescription.componentManufacturer));

    const CFOwned<CFMutableDataRef> ownedBlock(CFDataCreateMutable(kCFAllocatorDefault, 0));
    CFMutableDataRef block = ownedBlock.get();
    UInt8 word[4];
    putBigEndian(word, kBlockMagic);
    CFDataAppendBytes(block, word, 4);
    for (UInt32 id = 0; id < parameterCount(); ++id) {
        if (paramDefs[id].readOnly) continue;
        UInt8 entry[kEntrySize];
        putBigEndian(entry, id);
        putBigEndian(entry + 4, floatBits(paramValues[id].load()));
        CFDataAppendBytes(block, entry, kEntrySize);
    }
    setValue(dict, "data", block);
    setValue(dict, "name", presentPreset.presetName);

    const_cast<AudioUnitBase*>(this)->saveExtraState(dict);
    return owned.release();
}

// Identity checks refuse the whole dictionary before anything changes; inside an accepted block each
// bad entry is skipped on its own and the rest still apply.
bool AudioUnitBase::isParameterBlock(const UInt8* bytes, size_t length) {
    const auto size = static_cast<CFIndex>(length);
    return bytes != nullptr && size >= kMinimumBlock && (size - 4) % kEntrySize == 0 &&
           getBigEndian(bytes) == kBlockMagic;
}

OSStatus AudioUnitBase::restoreClassInfo(CFPropertyListRef state) {
    if (!state || CFGetTypeID(state) != CFDictionaryGetTypeID()) return kAudioUnitErr_InvalidPropertyValue;
    const auto dict = static_cast<CFDictionaryRef>(state);

    SInt32 version, type, subtype, manufacturer;
    if (!readInt(dict, "version", version) || version != 0) return kAudioUnitErr_InvalidPropertyValue;
    if (!readInt(dict, "type", type) || !readInt(dict, "subtype", subtype) ||
        !readInt(dict, "manufacturer", manufacturer))
        return kAudioUnitErr_InvalidPropertyValue;
    if (static_cast<UInt32>(type) != componentDescription.componentType ||
        static_cast<UInt32>(subtype) != componentDescription.componentSubType ||
        static_cast<UInt32>(manufacturer) != componentDescription.componentManufacturer)
        return kAudioUnitErr_InvalidPropertyValue;

    const void* data = lookUp(dict, "data");
    if (data && CFGetTypeID(data) == CFDataGetTypeID()) {
        const auto block = static_cast<CFDataRef>(data);
        const CFIndex length = CFDataGetLength(block);
        const UInt8* bytes = CFDataGetBytePtr(block);
        if (length >= kMinimumBlock && getBigEndian(bytes) == kBlockMagic) {
            for (CFIndex at = 4; at + kEntrySize <= length; at += kEntrySize) {
                const UInt32 id = getBigEndian(bytes + at);
                const UInt32 bits = getBigEndian(bytes + at + 4);
                if (id >= parameterCount() || paramDefs[id].readOnly || !isFiniteBits(bits)) continue;
                const ParamDef& def = paramDefs[id];
                paramValues[id].exchange(std::min(std::max(bitsFloat(bits), def.minValue), def.maxValue));
            }
        }
    }

    restoreExtraState(dict);

    const void* name = lookUp(dict, "name");
    if (name && CFGetTypeID(name) == CFStringGetTypeID())
        setPresentPreset(AUPreset{-1, static_cast<CFStringRef>(name)});
    notifyAllParameters();
    return noErr;
}

CFArrayRef AudioUnitBase::copyFactoryPresets() const {
    if (factoryPresetList.empty()) return nullptr;
    std::vector<const void*> records;
    records.reserve(factoryPresetList.size());
    for (const AUPreset& p : factoryPresetList) records.push_back(&p);
    return CFOwned<CFArrayRef>(CFArrayCreate(kCFAllocatorDefault, records.data(),
                                             static_cast<CFIndex>(records.size()), nullptr))
        .release();
}

AUPreset AudioUnitBase::copyPresentPreset() const {
    AUPreset p = presentPreset;
    if (p.presetName) CFRetain(p.presetName);
    return p;
}

OSStatus AudioUnitBase::choosePresentPreset(const AUPreset& preset) {
    if (preset.presetNumber < 0) {
        if (!preset.presetName) return kAudioUnitErr_InvalidPropertyValue;
        setPresentPreset(preset);
        return noErr;
    }
    const auto index = static_cast<size_t>(preset.presetNumber);
    if (index >= factoryPresetList.size()) return kAudioUnitErr_InvalidPropertyValue;
    applyPreset(index);
    setPresentPreset(factoryPresetList[index]);
    factoryPresetApplied(index);
    return noErr;
}

void AudioUnitBase::applyPreset(size_t index) {
    const std::vector<float>& values = presetDefs[index].values;
    for (size_t i = 0; i < values.size() && i < paramDefs.size(); ++i) {
        const ParamDef& def = paramDefs[i];
        if (def.readOnly || def.omitFromPresets) continue;
        paramValues[i].exchange(std::min(std::max(values[i], def.minValue), def.maxValue));
    }
    notifyAllParameters();
}

// Retain the new name before releasing the old, so setting the same name again is safe.
void AudioUnitBase::setPresentPreset(const AUPreset& preset) {
    CFStringRef old = presentPreset.presetName;
    presentPreset.presetNumber = preset.presetNumber;
    presentPreset.presetName =
        preset.presetName ? static_cast<CFStringRef>(CFRetain(preset.presetName)) : nullptr;
    if (old) CFRelease(old);
}

void AudioUnitBase::notifyAllParameters() const {
    AudioUnitParameter any{};
    any.mAudioUnit = componentInstance;
    any.mParameterID = kAUParameterListener_AnyParameter;
    any.mScope = kAudioUnitScope_Global;
    any.mElement = 0;
    AUParameterListenerNotify(nullptr, nullptr, &any);
}

}  // namespace zur
