// Saved state (the class-info dictionary and its "ZURp" parameter block) and factory presets.
#include <algorithm>
#include <optional>
#include <vector>

#include "framework/AudioUnitBase.h"
#include "framework/CFOwned.h"
#include "framework/ClassInfo.h"

namespace zur {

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
    takeBaseline(presetDefs.empty() ? nullptr : &presetDefs[0]);
}

void AudioUnitBase::releasePresets() {
    for (AUPreset& p : factoryPresetList) CFRelease(p.presetName);
    factoryPresetList.clear();
    // This reference is presentPreset's own, apart from the one the list gave up above. Clearing
    // the list and nulling the name make a second call do nothing.
    if (presentPreset.presetName) CFRelease(presentPreset.presetName);
    presentPreset.presetName = nullptr;
}

// Every writable parameter's value, and the present preset's name.
CFMutableDictionaryRef AudioUnitBase::copyClassInfo() const {
    std::vector<ClassInfo::Entry> entries;
    entries.reserve(parameterCount());
    // Read-only parameters are left out, matching restoreClassInfo(), which ignores their IDs.
    // Each entry carries its ID, so the gaps this leaves do not shift later values.
    for (UInt32 id = 0; id < parameterCount(); ++id)
        if (!paramDefs[id].readOnly) entries.emplace_back(id, paramValues[id].load());
    CFOwned<CFMutableDictionaryRef> owned(
        ClassInfo::create(componentDescription, presentPreset.presetName, entries));
    // The hook gets the dictionary with the standard keys already in it. The dictionary is still
    // held by owned, so an exception thrown here releases it.
    const_cast<AudioUnitBase*>(this)->saveExtraState(owned.get());
    return owned.release();
}

bool AudioUnitBase::isParameterBlock(const UInt8* bytes, size_t length) {
    return ClassInfo::isParameterBlock(bytes, length);
}

// Identity checks refuse the whole dictionary before anything changes; inside an accepted block each
// bad entry is skipped on its own and the rest still apply.
OSStatus AudioUnitBase::restoreClassInfo(CFPropertyListRef state) {
    CFStringRef name = nullptr;
    const bool accepted = ClassInfo::read(
        state, componentDescription,
        [this](UInt32 id, float value) {
            if (id >= parameterCount() || paramDefs[id].readOnly) return;
            const ParamDef& def = paramDefs[id];
            paramValues[id].exchange(std::min(std::max(value, def.minValue), def.maxValue));
        },
        &name);
    if (!accepted) return kAudioUnitErr_InvalidPropertyValue;
    restoreExtraState(static_cast<CFDictionaryRef>(state));
    // A session saved after a factory preset was changed holds only the preset's name: matching it keeps
    // the change visible after the reload. A state without a name keeps the present preset and its baseline.
    if (name) {
        setPresentPreset(AUPreset{-1, name});
        takeBaseline(factoryPresetNamed(name));
    }
    notifyAllParameters();
    return noErr;
}

CFArrayRef AudioUnitBase::copyFactoryPresets() const {
    if (factoryPresetList.empty()) return nullptr;
    std::vector<const void*> records;
    records.reserve(factoryPresetList.size());
    for (const AUPreset& p : factoryPresetList) records.push_back(&p);
    // Null callbacks mean the array neither copies nor retains its items: they point straight into
    // factoryPresetList and stay valid only while that list is unchanged. The caller releases the
    // array, not the records or their names.
    return CFOwned<CFArrayRef>(CFArrayCreate(kCFAllocatorDefault, records.data(),
                                             static_cast<CFIndex>(records.size()), nullptr))
        .release();
}

AUPreset AudioUnitBase::copyPresentPreset() const {
    AUPreset p = presentPreset;
    // The copy carries its own reference to the name, which the caller must release.
    if (p.presetName) CFRetain(p.presetName);
    return p;
}

OSStatus AudioUnitBase::choosePresentPreset(const AUPreset& preset) {
    if (preset.presetNumber < 0) {
        if (!preset.presetName) return kAudioUnitErr_InvalidPropertyValue;
        setPresentPreset(preset);
        takeBaseline(nullptr);  // the host names the present values
        return noErr;
    }
    const auto index = static_cast<size_t>(preset.presetNumber);
    if (index >= factoryPresetList.size()) return kAudioUnitErr_InvalidPropertyValue;
    applyPreset(index);
    setPresentPreset(factoryPresetList[index]);
    takeBaseline(&presetDefs[index]);
    factoryPresetApplied(index);
    return noErr;
}

void AudioUnitBase::applyPreset(size_t index) {
    for (size_t i = 0; i < paramDefs.size(); ++i)
        if (const auto v = presetValue(presetDefs[index], paramDefs, i)) paramValues[i].exchange(*v);
    notifyAllParameters();
}

void AudioUnitBase::takeBaseline(const PresetDef* factory) {
    baseline.resize(paramDefs.size());
    for (size_t i = 0; i < paramDefs.size(); ++i) {
        const auto stored = factory ? presetValue(*factory, paramDefs, i) : std::nullopt;
        baseline[i] = stored ? *stored : paramValues[i].load();
    }
}

const PresetDef* AudioUnitBase::factoryPresetNamed(CFStringRef name) const {
    for (size_t i = 0; i < factoryPresetList.size(); ++i)
        if (CFEqual(factoryPresetList[i].presetName, name)) return &presetDefs[i];
    return nullptr;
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
    // One notification with the any-parameter ID stands for a change to all of them, instead of
    // one call per parameter. The null listener means no listener is left out as the sender.
    AudioUnitParameter any{};
    any.mAudioUnit = componentInstance;
    any.mParameterID = kAUParameterListener_AnyParameter;
    any.mScope = kAudioUnitScope_Global;
    any.mElement = 0;
    AUParameterListenerNotify(nullptr, nullptr, &any);
}

}  // namespace zur
