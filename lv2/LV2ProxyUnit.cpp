/*
 * Lets an editor that speaks the Audio Unit interface run against an LV2 host, by answering its
 * parameter and property calls from the plug-in's control ports. Calls come in through a component
 * record and a method table to static functions, which find the object again and work on its
 * cached port values. Port events from the host refresh that cache; changes by the editor update
 * it and go out as port writes, with touches around preset and state loads. The present preset,
 * the name of a user's state and the baseline values are tracked beside the cache. Nothing here
 * locks, so port events and editor calls must not overlap.
 */
#include "lv2/LV2ProxyUnit.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "framework/CFOwned.h"
#include "framework/ClassInfo.h"
#include "platform/au/AudioUnitProperties.h"
#include "platform/cf/CFRef.h"
#include "protocol/VostralProtocol.h"

namespace zur::lv2 {

namespace {

// In LV2's UI interface, format 0 means the buffer holds one plain float for a control port.
constexpr uint32_t kFloatProtocol = 0;

// Answers a property read in the Audio Unit manner: null data asks only for the size, otherwise
// the value is copied out. For a CF reference only the pointer is copied, so a caller that made
// the object must release it when this fails.
template <class T>
OSStatus put(void* data, UInt32* size, const T& value) {
    if (size == nullptr) return paramErr;
    if (data == nullptr) {
        *size = sizeof value;
        return noErr;
    }
    // A buffer that is too small is left untouched. For an 8-byte value, a size of 4 fails here,
    // while a size of 16 gets 8 bytes written and comes back as 8.
    if (*size < sizeof value) return kAudioUnitErr_InvalidPropertyValue;
    std::memcpy(data, &value, sizeof value);
    *size = sizeof value;
    return noErr;
}

}  // namespace

// The record and the method table filled in below hold pointers into this object, so it has to
// stay at one address for as long as an editor uses it.
LV2ProxyUnit::LV2ProxyUnit(uint32_t channels, const LV2HostLink& host, std::vector<ParamDef> params,
                           std::vector<PresetDef> presets)
    : channels_(channels), host_(host), params_(std::move(params)), presets_(std::move(presets)) {
    // Until the host sends its first port events, reads answer with the defaults. Both bounds
    // count, as the parameter table may be shorter than the port cache.
    for (size_t id = 0; id < values_.size() && id < params_.size(); ++id)
        values_[id] = params_[id].defaultValue;
    // A preset's number is its index, which presets_ and presetList_ share. The name strings
    // created here are held until the destructor.
    for (size_t n = 0; n < presets_.size(); ++n)
        presetList_.push_back(
            AUPreset{static_cast<SInt32>(n),
                     CFStringCreateWithCString(nullptr, presets_[n].name, kCFStringEncodingUTF8)});
    dispatch_.interface = AudioComponentPlugInInterface{&LV2ProxyUnit::open, &LV2ProxyUnit::close,
                                                        &LV2ProxyUnit::lookup, nullptr};
    dispatch_.self = this;
    record_.component = nullptr;
    record_.plugIn = &dispatch_.interface;
    // Comes last, so that the unit the listener registers for already has its record and method
    // table in place.
    listenForGestures();
}

LV2ProxyUnit::~LV2ProxyUnit() {
    // The listener goes first, since its callback carries a raw pointer to this object.
    if (gestures_ != nullptr) AUListenerDispose(gestures_);
    for (AUPreset& p : presetList_)
        if (p.presetName != nullptr) CFRelease(p.presetName);
}

// The editor announces gestures to the unit's event listeners; the proxy is one of them and forwards
// them to the host, which records automation between a touch's begin and end.
void LV2ProxyUnit::listenForGestures() {
    // Without a listener the unit still works: the editor's own gestures do not reach the host
    // then, but preset and state loads call touch() directly.
    if (AUEventListenerCreate(&LV2ProxyUnit::gestureHeard, this, nullptr, nullptr, 0, 0, &gestures_) != noErr)
        return;
    for (AudioUnitEventType type :
         {kAudioUnitEvent_BeginParameterChangeGesture, kAudioUnitEvent_EndParameterChangeGesture}) {
        AudioUnitEvent event{};
        event.mEventType = type;
        // The wildcard parameter makes one registration per event type enough; gestureHeard()
        // sorts out the IDs.
        event.mArgument.mParameter =
            AudioUnitParameter{instance(), kAUParameterListener_AnyParameter, kAudioUnitScope_Global, 0};
        AUEventListenerAddEventType(gestures_, this, &event);
    }
}

void LV2ProxyUnit::gestureHeard(void* self, void*, const AudioUnitEvent* event, UInt64,
                                AudioUnitParameterValue) {
    const AudioUnitParameterID id = event->mArgument.mParameter.mParameterID;
    // Parameter IDs and input port numbers are the same up to this bound; a gesture on anything
    // past it, such as a meter, has no input port to touch.
    if (id >= VostralPorts::kParameters) return;
    // Only the two gesture types are registered, so whatever is not a begin is an end.
    static_cast<LV2ProxyUnit*>(self)->touch(id,
                                            event->mEventType == kAudioUnitEvent_BeginParameterChangeGesture);
}

void LV2ProxyUnit::portEvent(uint32_t port, uint32_t bufferSize, uint32_t format, const void* buffer) {
    // Events in other formats or sizes are ignored, not reported: LV2's port event call returns
    // nothing.
    if (format != kFloatProtocol || bufferSize != sizeof(float) || buffer == nullptr) return;
    float value = 0;
    std::memcpy(&value, buffer, sizeof value);
    // Keeps NaN and infinity out of the cache and away from the integer conversions below, which
    // have no defined result for them.
    if (!std::isfinite(value)) return;
    if (port < values_.size()) {
        values_[port] = value;
    } else if (port == VostralPorts::heartbeat(channels_)) {
        // Converting a negative float to an unsigned integer is undefined, so -1.0 is raised to 0
        // first; 12.0 gives 12.
        heartbeat_ = static_cast<uint32_t>(std::max(value, 0.0f));
    } else if (port == VostralPorts::presetNumber(channels_)) {
        // The plug-in keeps reporting the factory preset its values last matched, and a host may send
        // the port every cycle: only a change is news, and it replaces a state this editor restored.
        const auto number = static_cast<int32_t>(std::lround(value));
        // Compared with the port's last number, not with presentPreset_. If the port says 5 and
        // the editor then restores a state, presentPreset_ becomes -1 while presetPort_ stays 5,
        // so a repeated 5 does not displace the restored state.
        if (number == presetPort_) return;
        presetPort_ = number;
        presentPreset_ = number;
        userPresetName_.clear();
        // A snapshot of what the ports hold at this moment. Value events of the same preset load
        // may still be on their way; copyPresetBaseline() covers that from the preset table.
        loaded_ = values_;
    }
}

// Updates the cache at once, so a read straight after a set sees the new value without waiting for
// the host to echo it. The port must lie within values_; the callers check that.
void LV2ProxyUnit::writePort(uint32_t port, float value) {
    values_[port] = value;
    if (host_.write != nullptr) host_.write(host_.controller, port, sizeof value, kFloatProtocol, &value);
}

// Touch is an optional host feature, hence both null checks. Each call with true needs a later one
// with false for the same port.
void LV2ProxyUnit::touch(uint32_t port, bool grabbed) {
    if (host_.touch != nullptr && host_.touch->touch != nullptr)
        host_.touch->touch(host_.touch->handle, port, grabbed);
}

// The editor passes back the pointer it found in record_.plugIn, the address of
// dispatch_.interface. The cast is valid only while that member stays first in Dispatch.
LV2ProxyUnit& LV2ProxyUnit::of(void* interface) {
    return *reinterpret_cast<Dispatch*>(interface)->self;
}

// Construction and destruction do all the work, so opening and closing through the method table
// change nothing.
OSStatus LV2ProxyUnit::open(void*, AudioComponentInstance) {
    return noErr;
}

OSStatus LV2ProxyUnit::close(void*) {
    return noErr;
}

// Each function is cast to one common pointer type and called with its selector's own signature,
// so the parameter lists below must match the Audio Unit ones exactly. A null answer marks a call
// this unit does not offer, rendering among them.
AudioComponentMethod LV2ProxyUnit::lookup(SInt16 selector) {
    switch (selector) {
        case kAudioUnitGetParameterSelect:
            return reinterpret_cast<AudioComponentMethod>(&LV2ProxyUnit::getParameter);
        case kAudioUnitSetParameterSelect:
            return reinterpret_cast<AudioComponentMethod>(&LV2ProxyUnit::setParameter);
        case kAudioUnitGetPropertyInfoSelect:
            return reinterpret_cast<AudioComponentMethod>(&LV2ProxyUnit::getPropertyInfo);
        case kAudioUnitGetPropertySelect:
            return reinterpret_cast<AudioComponentMethod>(&LV2ProxyUnit::getProperty);
        case kAudioUnitSetPropertySelect:
            return reinterpret_cast<AudioComponentMethod>(&LV2ProxyUnit::setProperty);
        default:
            return nullptr;
    }
}

OSStatus LV2ProxyUnit::getParameter(void* self, AudioUnitParameterID id, AudioUnitScope scope,
                                    AudioUnitElement, AudioUnitParameterValue* value) {
    const LV2ProxyUnit& unit = of(self);
    if (scope != kAudioUnitScope_Global) return kAudioUnitErr_InvalidScope;
    // The bound is the whole cache, wider than the one for setting, so that meters can be read
    // too.
    if (id >= unit.values_.size()) return kAudioUnitErr_InvalidParameter;
    if (value == nullptr) return paramErr;
    *value = unit.values_[id];
    return noErr;
}

// Meters are the plug-in's to write: only the input ports take values.
OSStatus LV2ProxyUnit::setParameter(void* self, AudioUnitParameterID id, AudioUnitScope scope,
                                    AudioUnitElement, AudioUnitParameterValue value, UInt32) {
    LV2ProxyUnit& unit = of(self);
    if (scope != kAudioUnitScope_Global) return kAudioUnitErr_InvalidScope;
    if (id >= VostralPorts::kParameters || id >= unit.params_.size()) return kAudioUnitErr_InvalidParameter;
    // Must come before the clamp: std::clamp returns NaN unchanged, because every comparison with
    // it is false.
    if (!std::isfinite(value)) return kAudioUnitErr_InvalidPropertyValue;
    const ParamDef& def = unit.params_[id];
    unit.writePort(id, std::clamp(value, def.minValue, def.maxValue));
    return noErr;
}

// The sizes given here must agree with what getProperty() writes for the same property.
OSStatus LV2ProxyUnit::getPropertyInfo(void* self, AudioUnitPropertyID id, AudioUnitScope scope,
                                       AudioUnitElement, UInt32* size, Boolean* writable) {
    if (scope != kAudioUnitScope_Global) return kAudioUnitErr_InvalidScope;
    UInt32 bytes = 0;
    Boolean canWrite = false;
    switch (id) {
        case VostralProperty::kRenderStatus:
            bytes = 2 * sizeof(UInt32);
            break;
        case VostralProperty::kPresetBaseline:
            // The property exists only while there is a baseline to give, the same test
            // copyPresetBaseline() makes.
            if (!of(self).knowsBaseline()) return kAudioUnitErr_InvalidProperty;
            bytes = sizeof of(self).loaded_;
            break;
        case kAudioUnitProperty_FactoryPresets:
            bytes = sizeof(CFArrayRef);
            break;
        case kAudioUnitProperty_PresentPreset:
            bytes = sizeof(AUPreset);
            canWrite = true;
            break;
        case kAudioUnitProperty_ClassInfo:
            bytes = sizeof(CFPropertyListRef);
            canWrite = true;
            break;
        case kAudioUnitProperty_ParameterInfo:
            bytes = sizeof(AudioUnitParameterInfo);
            break;
        case kAudioUnitProperty_ParameterValueStrings:
            bytes = sizeof(CFArrayRef);
            break;
        default:
            return kAudioUnitErr_InvalidProperty;
    }
    if (size != nullptr) *size = bytes;
    if (writable != nullptr) *writable = canWrite;
    return noErr;
}

OSStatus LV2ProxyUnit::getProperty(void* self, AudioUnitPropertyID id, AudioUnitScope scope,
                                   AudioUnitElement element, void* data, UInt32* size) {
    const LV2ProxyUnit& unit = of(self);
    if (scope != kAudioUnitScope_Global) return kAudioUnitErr_InvalidScope;
    switch (id) {
        case VostralProperty::kRenderStatus: {
            // Never bypassed: the heartbeat port stops while the host disables the plug-in, which reads
            // the same.
            const std::array<UInt32, 2> status = {unit.heartbeat_, 0};
            // Two 4-byte words, matching the 8 bytes getPropertyInfo() announces.
            return put(data, size, status);
        }
        case kAudioUnitProperty_FactoryPresets:
            return unit.copyFactoryPresets(data, size);
        case kAudioUnitProperty_PresentPreset:
            return unit.copyPresentPreset(data, size);
        case kAudioUnitProperty_ClassInfo:
            return unit.copyClassInfo(data, size);
        case VostralProperty::kPresetBaseline:
            return unit.copyPresetBaseline(data, size);
        case kAudioUnitProperty_ParameterInfo:
            return unit.copyParameterInfo(element, data, size);
        case kAudioUnitProperty_ParameterValueStrings:
            return unit.copyValueStrings(element, data, size);
        default:
            return kAudioUnitErr_InvalidProperty;
    }
}

OSStatus LV2ProxyUnit::setProperty(void* self, AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement,
                                   const void* data, UInt32 size) {
    LV2ProxyUnit& unit = of(self);
    if (scope != kAudioUnitScope_Global) return kAudioUnitErr_InvalidScope;
    if (id == kAudioUnitProperty_ClassInfo) {
        if (data == nullptr || size < sizeof(CFPropertyListRef)) return kAudioUnitErr_InvalidPropertyValue;
        // The property's data is a reference to the property list, not the list itself, so one
        // pointer is copied out.
        CFPropertyListRef state = nullptr;
        std::memcpy(&state, data, sizeof state);
        return unit.restoreClassInfo(state);
    }
    if (id != kAudioUnitProperty_PresentPreset) return kAudioUnitErr_InvalidProperty;
    if (data == nullptr || size < sizeof(AUPreset)) return kAudioUnitErr_InvalidPropertyValue;
    AUPreset preset{};
    std::memcpy(&preset, data, sizeof preset);
    // A name without a number is what a saved preset is known by from now on.
    if (preset.presetNumber < 0 && preset.presetName != nullptr) {
        // Nothing is written to the ports: the values already there become the baseline under the
        // new name.
        unit.userPresetName_ = toStdString(preset.presetName);
        unit.presentPreset_ = -1;
        unit.loaded_ = unit.values_;
        return noErr;
    }
    // A negative number without a name also ends up here and is refused by the range check.
    return unit.choosePreset(preset.presetNumber);
}

// The array holds plain pointers to records this unit keeps, as the component's own array does.
OSStatus LV2ProxyUnit::copyFactoryPresets(void* data, UInt32* size) const {
    if (presetList_.empty()) return kAudioUnitErr_InvalidProperty;
    CFArrayRef array = nullptr;
    // A pure size query creates no array, as there would be nobody to release it.
    if (data != nullptr) {
        std::vector<const void*> records;
        for (const AUPreset& p : presetList_) records.push_back(&p);
        // Null callbacks mean the array neither retains nor frees its entries. They point into
        // presetList_, so the array must not be used after this unit is gone.
        array = CFArrayCreate(nullptr, records.data(), static_cast<CFIndex>(records.size()), nullptr);
    }
    const OSStatus status = put(data, size, array);
    if (status != noErr && array != nullptr) CFRelease(array);
    return status;
}

// The preset port carries a factory preset's number; a state this editor restored or saved is known by
// the name it was given here. A state the host restored is nameless: its name stays with the plug-in.
OSStatus LV2ProxyUnit::copyPresentPreset(void* data, UInt32* size) const {
    AUPreset present{presentPreset_, nullptr};
    // Also guards the index below: a number past the list is reported as -1.
    const bool known = presentPreset_ >= 0 && static_cast<size_t>(presentPreset_) < presetList_.size();
    if (!known) present.presetNumber = -1;
    if (known && data != nullptr)
        present.presetName = static_cast<CFStringRef>(CFRetain(presetList_[presentPreset_].presetName));
    else if (!userPresetName_.empty() && data != nullptr)
        present.presetName =
            CFStringCreateWithCString(nullptr, userPresetName_.c_str(), kCFStringEncodingUTF8);
    // On success the caller owns one reference to the name, retained or newly created above; on
    // failure it is given back here.
    const OSStatus status = put(data, size, present);
    if (status != noErr && present.presetName != nullptr) CFRelease(present.presetName);
    return status;
}

// What the plug-in's own baseline holds, as far as the editor's side can know it: a factory preset the
// preset port names, or a state this editor restored or saved.
bool LV2ProxyUnit::knowsBaseline() const {
    return (presentPreset_ >= 0 && static_cast<size_t>(presentPreset_) < presets_.size()) ||
           !userPresetName_.empty();
}

OSStatus LV2ProxyUnit::copyPresetBaseline(void* data, UInt32* size) const {
    if (!knowsBaseline()) return kAudioUnitErr_InvalidProperty;
    // Starts from the snapshot and lays the preset's table values over it, so stored parameters
    // are right even if the snapshot was taken too early. A stored 1.5 with a maximum of 1.0
    // counts as 1.0, just as choosePreset() writes it.
    auto baseline = loaded_;
    if (presentPreset_ >= 0 && static_cast<size_t>(presentPreset_) < presets_.size())
        for (size_t id = 0; id < baseline.size(); ++id)
            if (const auto v = presetValue(presets_[static_cast<size_t>(presentPreset_)], params_, id))
                baseline[id] = *v;
    return put(data, size, baseline);
}

// The plug-in's words for its parameters (the readout shows them), from the same table the plug-in has.
OSStatus LV2ProxyUnit::copyParameterInfo(AudioUnitElement id, void* data, UInt32* size) const {
    if (id >= params_.size()) return kAudioUnitErr_InvalidParameter;
    const ParamDef& def = params_[id];
    AudioUnitParameterInfo info{};
    // Copies at most one byte less than the field holds; as info starts zeroed, a name that is cut
    // short still ends in a zero.
    std::strncpy(info.name, def.name, sizeof info.name - 1);
    info.unit = def.unit;
    info.minValue = def.minValue;
    info.maxValue = def.maxValue;
    info.defaultValue = def.defaultValue;
    info.flags = kAudioUnitParameterFlag_IsReadable |
                 (def.readOnly ? kAudioUnitParameterFlag_MeterReadOnly : kAudioUnitParameterFlag_IsWritable);
    return put(data, size, info);
}

OSStatus LV2ProxyUnit::copyValueStrings(AudioUnitElement id, void* data, UInt32* size) const {
    if (id >= params_.size() || params_[id].valueStrings.empty()) return kAudioUnitErr_InvalidProperty;
    CFArrayRef array = nullptr;
    if (data != nullptr) {
        CFMutableArrayRef strings = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
        if (strings == nullptr) return memFullErr;
        for (const char* text : params_[id].valueStrings) {
            CFStringRef s = CFStringCreateWithCString(nullptr, text, kCFStringEncodingUTF8);
            if (s == nullptr) continue;
            CFArrayAppendValue(strings, s);
            // The array retained the string on appending, so the reference from creation is
            // dropped.
            CFRelease(s);
        }
        array = strings;
    }
    const OSStatus status = put(data, size, array);
    if (status != noErr && array != nullptr) CFRelease(array);
    return status;
}

// The state as the plug-in itself would save it, from the values the ports carry.
OSStatus LV2ProxyUnit::copyClassInfo(void* data, UInt32* size) const {
    if (size == nullptr) return paramErr;
    // Size queries are answered before any of the state is built.
    if (data == nullptr) {
        *size = sizeof(CFPropertyListRef);
        return noErr;
    }
    std::vector<ClassInfo::Entry> entries;
    // Unlike a preset, the state includes parameters that presets omit; only read-only ones are
    // left out.
    for (size_t id = 0; id < VostralPorts::kParameters && id < params_.size(); ++id)
        if (!params_[id].readOnly) entries.emplace_back(static_cast<UInt32>(id), values_[id]);
    AUPreset present{-1, nullptr};
    UInt32 presentSize = sizeof present;
    copyPresentPreset(&present, &presentSize);
    try {
        // Either branch yields a string whose reference belongs to this function:
        // copyPresentPreset() hands its name over retained.
        const CFOwned<CFStringRef> name(
            present.presetName ? present.presetName
                               : CFStringCreateWithCString(nullptr, "Untitled", kCFStringEncodingUTF8));
        CFPropertyListRef state = ClassInfo::create(VostralComponent::kDescription, name.get(), entries);
        const OSStatus status = put(data, size, state);
        if (status != noErr) CFRelease(state);
        return status;
    } catch (const std::bad_alloc&) {
        return memFullErr;
    }
}

// A saved state's values reach the plug-in as port writes, each inside a touch, as a preset's do.
OSStatus LV2ProxyUnit::restoreClassInfo(CFPropertyListRef state) {
    // Values are collected first and written only once the whole state has been accepted, so a
    // rejected one leaves ports and preset as they were.
    std::vector<ClassInfo::Entry> entries;
    CFStringRef name = nullptr;
    if (!ClassInfo::read(
            state, VostralComponent::kDescription,
            [&](UInt32 id, float value) { entries.emplace_back(id, value); }, &name))
        return kAudioUnitErr_InvalidPropertyValue;
    for (const auto& [id, value] : entries) {
        // IDs this plug-in has no input port for are skipped, and the rest of the state still
        // loads. Parameters the state does not mention keep their values.
        if (id >= VostralPorts::kParameters || id >= params_.size() || params_[id].readOnly) continue;
        touch(id, true);
        writePort(id, std::clamp(value, params_[id].minValue, params_[id].maxValue));
        touch(id, false);
    }
    presentPreset_ = -1;
    userPresetName_ = name ? toStdString(name) : std::string();
    // Taken after the writes, which have already updated the cache, so the baseline is the
    // restored state.
    loaded_ = values_;
    return noErr;
}

// The preset's values reach the plug-in as a host's own load of it sets them: one port write per stored
// value, each inside a touch so that a recording host keeps them as automation.
OSStatus LV2ProxyUnit::choosePreset(int32_t number) {
    if (number < 0 || static_cast<size_t>(number) >= presets_.size())
        return kAudioUnitErr_InvalidPropertyValue;
    const PresetDef& preset = presets_[static_cast<size_t>(number)];
    for (size_t id = 0; id < VostralPorts::kParameters; ++id) {
        const auto value = presetValue(preset, params_, id);
        // With a preset of three values, IDs from 3 on give none and keep what they have, as do
        // meters and parameters that presets omit.
        if (!value) continue;
        const auto port = static_cast<uint32_t>(id);
        touch(port, true);
        writePort(port, *value);
        touch(port, false);
    }
    // Set here without waiting for the preset port; when the port later reports the same number,
    // the outcome is the same.
    presentPreset_ = number;
    loaded_ = values_;
    return noErr;
}

}  // namespace zur::lv2
