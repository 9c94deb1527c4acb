#include "lv2/VostralLV2.h"

#include <lv2/atom/util.h>
#include <lv2/time/time.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

#include "framework/ScopedFlushToZero.h"

namespace zur::lv2 {

namespace {

constexpr uint32_t kStateFlags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
constexpr size_t kMaxNameBytes = 256;

bool on(const float* port, bool otherwise) {
    return port ? *port >= 0.5f : otherwise;
}

// A number atom of any of the widths hosts use for time:beatsPerMinute; NaN for anything else.
double numberOf(const LV2_Atom* atom, LV2_URID f32, LV2_URID f64, LV2_URID i32, LV2_URID i64) {
    if (!atom) return std::numeric_limits<double>::quiet_NaN();
    if (atom->type == f32) return reinterpret_cast<const LV2_Atom_Float*>(atom)->body;
    if (atom->type == f64) return reinterpret_cast<const LV2_Atom_Double*>(atom)->body;
    if (atom->type == i32) return reinterpret_cast<const LV2_Atom_Int*>(atom)->body;
    if (atom->type == i64) return static_cast<double>(reinterpret_cast<const LV2_Atom_Long*>(atom)->body);
    return std::numeric_limits<double>::quiet_NaN();
}

}  // namespace

VostralLV2::VostralLV2(double sampleRate, uint32_t channels, const LV2_URID_Map* map)
    : vostral_(std::make_unique<Vostral>(nullptr, VostralComponent::kDescription)),
      channels_(channels),
      presets_(Vostral::parameterTable(), Vostral::factoryPresets()) {
    for (float& last : lastControls_) last = std::numeric_limits<float>::quiet_NaN();
    if (map) mapUris(*map);

    Vostral& unit = *vostral_;
    if (unit.setStreamFormat(kAudioUnitScope_Input, sampleRate, channels) ||
        unit.setStreamFormat(kAudioUnitScope_Output, sampleRate, channels))
        throw std::invalid_argument("unsupported sample rate");
    HostCallbackInfo callbacks{};
    callbacks.hostUserData = this;
    callbacks.beatAndTempoProc = &VostralLV2::beatAndTempo;
    unit.setProperty(kAudioUnitProperty_HostCallbacks, kAudioUnitScope_Global, 0, &callbacks,
                     sizeof callbacks);
    setOfflineRender(false);
    // Prepares the chain, so the latency is known before the host first runs the instance.
    if (OSStatus status = unit.initialize()) {
        if (status == kAudio_MemFullError) throw std::bad_alloc();
        throw std::invalid_argument("unsupported channel configuration");
    }
    presentPreset_ = presentPresetNumber();
}

int32_t VostralLV2::presentPresetNumber() const {
    const AUPreset preset = vostral_->copyPresentPreset();
    if (preset.presetName) CFRelease(preset.presetName);
    return preset.presetNumber;
}

VostralLV2::~VostralLV2() = default;

void VostralLV2::mapUris(const LV2_URID_Map& map) {
    auto id = [&](const char* uri) { return map.map(map.handle, uri); };
    urids_.atomBlank = id(LV2_ATOM__Blank);
    urids_.atomObject = id(LV2_ATOM__Object);
    urids_.atomFloat = id(LV2_ATOM__Float);
    urids_.atomDouble = id(LV2_ATOM__Double);
    urids_.atomInt = id(LV2_ATOM__Int);
    urids_.atomLong = id(LV2_ATOM__Long);
    urids_.atomChunk = id(LV2_ATOM__Chunk);
    urids_.atomString = id(LV2_ATOM__String);
    urids_.timePosition = id(LV2_TIME__Position);
    urids_.timeBeatsPerMinute = id(LV2_TIME__beatsPerMinute);
    urids_.stateData = id(VostralUris::kStateData);
    urids_.stateName = id(VostralUris::kStateName);
    mapped_ = true;
}

void VostralLV2::connectPort(uint32_t port, void* data) {
    if (port < VostralPorts::kParameters) {
        controls_[port] = static_cast<const float*>(data);
    } else if (port < VostralPorts::kFirstMeter + VostralPorts::kMeters) {
        meters_[port - VostralPorts::kFirstMeter] = static_cast<float*>(data);
    } else if (port == VostralPorts::kLatency) {
        latency_ = static_cast<float*>(data);
        // Hosts may read the latency before the first run.
        if (latency_) *latency_ = static_cast<float>(vostral_->chain().latencySamples());
    } else if (port == VostralPorts::kFreeWheeling) {
        freeWheeling_ = static_cast<const float*>(data);
    } else if (port == VostralPorts::kEnabled) {
        enabled_ = static_cast<const float*>(data);
    } else if (port == VostralPorts::kControl) {
        control_ = static_cast<const LV2_Atom_Sequence*>(data);
    } else if (port >= VostralPorts::kFirstAudio && port < VostralPorts::audioOutput(channels_, 0)) {
        inputs_[port - VostralPorts::kFirstAudio] = static_cast<const float*>(data);
    } else if (port >= VostralPorts::audioOutput(channels_, 0) && port < VostralPorts::heartbeat(channels_)) {
        outputs_[port - VostralPorts::audioOutput(channels_, 0)] = static_cast<float*>(data);
    } else if (port == VostralPorts::heartbeat(channels_)) {
        heartbeat_ = static_cast<float*>(data);
    } else if (port == VostralPorts::presetNumber(channels_)) {
        presetNumber_ = static_cast<float*>(data);
        if (presetNumber_) *presetNumber_ = static_cast<float>(presentPreset_);
    }
}

void VostralLV2::activate() {
    vostral_->resetUnit();
}

void VostralLV2::run(uint32_t frames) {
    ScopedFlushToZero flushToZero;
    readTempo();
    if (applyControls()) recognisePreset();
    setOfflineRender(on(freeWheeling_, false));
    if (on(enabled_, true)) renders_ = (renders_ + 1) % VostralPorts::kHeartbeatWrap;
    bool connected = true;
    for (uint32_t c = 0; c < channels_; ++c) connected = connected && inputs_[c] && outputs_[c];
    vostral_->takePendingReset();
    if (frames > 0 && connected) vostral_->process(inputs_, outputs_, channels_, frames);
    writeOutputs();
}

// The ports belong to the host: a value reaches the parameter store when the host changes it, so a
// restored state stands until the host moves a control. A host's own bypass (lv2:enabled off) engages
// the chain's BYPASS crossfade, which keeps the latency and does not click.
bool VostralLV2::applyControls() {
    bool changed = false;
    for (uint32_t id = 0; id < VostralPorts::kParameters; ++id) {
        if (!controls_[id]) continue;
        const float v = *controls_[id];
        if (std::memcmp(&v, &lastControls_[id], sizeof v) == 0) continue;
        lastControls_[id] = v;
        changed = true;
        if (id != Vostral::kBypass) vostral_->setParameter(id, kAudioUnitScope_Global, 0, v, 0);
    }
    const float bypass = on(controls_[Vostral::kBypass], false) || !on(enabled_, true) ? 1.0f : 0.0f;
    if (bypass == lastBypass_) return changed;
    lastBypass_ = bypass;
    vostral_->setParameter(Vostral::kBypass, kAudioUnitScope_Global, 0, bypass, 0);
    return changed;
}

// A preset load arrives as port values, perhaps spread over a few runs; the preset is recognised once
// all of them are in. Moving a control afterwards keeps it present, as the component keeps it.
void VostralLV2::recognisePreset() {
    const int32_t found = presets_.find(controls_);
    if (found >= 0) presentPreset_ = found;
}

// Called from run(): the offline-render property is a single word, set without allocating or notifying.
void VostralLV2::setOfflineRender(bool offline) {
    if (static_cast<int>(offline) == offline_) return;
    offline_ = static_cast<int>(offline);
    const UInt32 value = offline ? 1 : 0;
    vostral_->setProperty(kAudioUnitProperty_OfflineRender, kAudioUnitScope_Global, 0, &value, sizeof value);
}

void VostralLV2::readTempo() {
    if (!control_ || !mapped_) return;
    LV2_ATOM_SEQUENCE_FOREACH(control_, event) {
        const LV2_Atom& body = event->body;
        if (body.type != urids_.atomObject && body.type != urids_.atomBlank) continue;
        const auto* object = reinterpret_cast<const LV2_Atom_Object*>(&body);
        if (object->body.otype != urids_.timePosition) continue;
        const LV2_Atom* bpm = nullptr;
        lv2_atom_object_get(object, urids_.timeBeatsPerMinute, &bpm, 0);
        const double value =
            numberOf(bpm, urids_.atomFloat, urids_.atomDouble, urids_.atomInt, urids_.atomLong);
        if (std::isfinite(value) && value > 0.0) bpm_ = value;
    }
}

// The host's tempo as the component's hosts report it; 0 (the plug-in's 120 BPM) until one arrives.
OSStatus VostralLV2::beatAndTempo(void* self, Float64* beat, Float64* tempo) {
    if (beat) *beat = 0.0;
    if (tempo) *tempo = static_cast<VostralLV2*>(self)->bpm_;
    return noErr;
}

void VostralLV2::writeOutputs() {
    for (uint32_t k = 0; k < VostralPorts::kMeters; ++k) {
        if (!meters_[k]) continue;
        vostral_->getParameter(VostralPorts::kFirstMeter + k, kAudioUnitScope_Global, 0, meters_[k]);
    }
    if (latency_) *latency_ = static_cast<float>(vostral_->chain().latencySamples());
    if (heartbeat_) *heartbeat_ = static_cast<float>(renders_);
    if (presetNumber_) *presetNumber_ = static_cast<float>(presentPreset_);
}

// The saved state is the component's: the class-info parameter block and the present preset's name.
LV2_State_Status VostralLV2::save(LV2_State_Store_Function store, LV2_State_Handle handle) const {
    if (!mapped_) return LV2_STATE_ERR_NO_FEATURE;
    CFMutableDictionaryRef info = vostral_->copyClassInfo();
    const auto data = static_cast<CFDataRef>(CFDictionaryGetValue(info, CFSTR("data")));
    LV2_State_Status status =
        store(handle, urids_.stateData, CFDataGetBytePtr(data), static_cast<size_t>(CFDataGetLength(data)),
              urids_.atomChunk, kStateFlags);
    CFRelease(info);
    if (status != LV2_STATE_SUCCESS) return status;

    const AUPreset preset = vostral_->copyPresentPreset();
    char name[kMaxNameBytes] = {};
    if (preset.presetName) {
        CFStringGetCString(preset.presetName, name, sizeof name, kCFStringEncodingUTF8);
        CFRelease(preset.presetName);
    }
    return store(handle, urids_.stateName, name, std::strlen(name) + 1, urids_.atomString, kStateFlags);
}

// A state without a block or a name keeps the parameters or the name. A block that is not ours (another
// atom type, empty, not a parameter block) is refused and changes nothing, as is one the class-info
// rules refuse.
LV2_State_Status VostralLV2::restore(LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle) {
    if (!mapped_) return LV2_STATE_ERR_NO_FEATURE;
    size_t size = 0;
    uint32_t type = 0, flags = 0;

    const void* data = retrieve(handle, urids_.stateData, &size, &type, &flags);
    if (!data && type != 0) return LV2_STATE_ERR_UNKNOWN;  // stored, but empty
    if (data && type != urids_.atomChunk) return LV2_STATE_ERR_BAD_TYPE;
    if (data && !AudioUnitBase::isParameterBlock(static_cast<const UInt8*>(data), size))
        return LV2_STATE_ERR_UNKNOWN;
    CFMutableDictionaryRef info = vostral_->copyClassInfo();
    if (data) {
        CFDataRef block = CFDataCreate(nullptr, static_cast<const UInt8*>(data), static_cast<CFIndex>(size));
        CFDictionarySetValue(info, CFSTR("data"), block);
        CFRelease(block);
    } else {
        CFDictionaryRemoveValue(info, CFSTR("data"));
    }

    const auto* name = static_cast<const char*>(retrieve(handle, urids_.stateName, &size, &type, &flags));
    if (name && type == urids_.atomString && size > 0 && name[size - 1] == '\0') {
        CFStringRef text = CFStringCreateWithCString(nullptr, name, kCFStringEncodingUTF8);
        if (text)
            CFDictionarySetValue(info, CFSTR("name"), text);
        else
            CFDictionaryRemoveValue(info, CFSTR("name"));
        if (text) CFRelease(text);
    } else {
        CFDictionaryRemoveValue(info, CFSTR("name"));
    }

    const OSStatus status = vostral_->restoreClassInfo(info);
    CFRelease(info);
    presentPreset_ = presentPresetNumber();
    return status == noErr ? LV2_STATE_SUCCESS : LV2_STATE_ERR_UNKNOWN;
}

}  // namespace zur::lv2
