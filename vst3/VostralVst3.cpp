// The object's identity, lifecycle and component side: interfaces, references, buses and state.
#include "vst3/VostralVst3.h"

#include <cstring>

#include "formats/EditorListener.h"
#include "formats/StateBytes.h"
#include "framework/Dispatch.h"
#include "vst3/Streams.h"
#include "vst3/Utf16.h"
#include "vst3/Vst3Class.h"
#include "vst3/Vst3View.h"

namespace zur::vst3 {

namespace {

using UnitDispatch = Dispatch<Vostral>;

// Both sides of the bus are the same arrangement: mono or stereo.
constexpr v3_speaker_arrangement kMono = V3_SPEAKER_M;
constexpr v3_speaker_arrangement kStereo = V3_SPEAKER_L | V3_SPEAKER_R;

bool is(const v3_tuid iid, const v3_tuid other) {
    return v3_tuid_match(iid, other);
}

}  // namespace

// Callers find these functions by position, so the groups must keep this order: the reference
// functions, the plug-in base, then the component.
const v3_component_cpp VostralVst3::kComponent{
    {&queryInterface, &addRef, &release},
    {&initialize, &terminate},
    {&controllerClassId, &setIoMode, &busCount, &busInfo, &routingInfo, &activateBus, &setActive, &setState,
     &getState}};

// Each failure returns early, and as long as vostral_ is null, query() refuses every interface.
VostralVst3::VostralVst3() : params_(Vostral::parameterTable()), presets_(Vostral::factoryPresets()) {
    AudioComponentPlugInInterface* record = UnitDispatch::Factory(&VostralComponent::kDescription);
    if (record == nullptr) return;
    // Stored before Open is tried, so the destructor closes the record even when opening failed.
    instance_.plugIn = record;
    if (record->Open(record, &instance_) != noErr) return;
    vostral_ = reinterpret_cast<UnitDispatch::Record*>(record)->instance;
    if (vostral_ == nullptr) return;
    listener_ = formats::listenToEditor(&instance_, &VostralVst3::editorHeard, this);
    HostCallbackInfo callbacks{};
    // The unit passes this pointer back to beatAndTempo, a static function that has no other way
    // to reach the object.
    callbacks.hostUserData = this;
    callbacks.beatAndTempoProc = &VostralVst3::beatAndTempo;
    vostral_->setProperty(kAudioUnitProperty_HostCallbacks, kAudioUnitScope_Global, 0, &callbacks,
                          sizeof callbacks);
    const UInt32 live = 0;
    vostral_->setProperty(kAudioUnitProperty_OfflineRender, kAudioUnitScope_Global, 0, &live, sizeof live);
}

// The editor calls the unit: it goes first, then what listens to it, then the unit.
VostralVst3::~VostralVst3() {
    if (view_ != nullptr) view_->detach();
    stopRestartTimer();
    if (hostLoop_ != nullptr) v3_cpp_obj_unref(hostLoop_);
    if (handler_ != nullptr) v3_cpp_obj_unref(handler_);
    if (listener_ != nullptr) AUListenerDispose(listener_);
    // active_ is true only between a successful initialize() and its uninitialize(), so the unit
    // is uninitialised once at most before it is closed.
    if (active_) vostral_->uninitialize();
    if (instance_.plugIn != nullptr) instance_.plugIn->Close(instance_.plugIn);
}

// An interface pointer handed out by query() is the address of a Face member, and its owner leads
// back to the one object behind all of them.
VostralVst3& VostralVst3::of(void* self) {
    return *static_cast<Face*>(self)->owner;
}

// On success the caller holds a new reference and must release it. On failure `out` is null, and
// the count is unchanged.
v3_result VostralVst3::query(const v3_tuid iid, void** out) {
    if (out == nullptr) return V3_INVALID_ARG;
    *out = nullptr;
    if (vostral_ == nullptr) return V3_NO_INTERFACE;
    // The first two interfaces are the opening groups of the component's table, so one pointer
    // serves all three. Asking any face for v3_funknown gives the same address, which is how hosts
    // tell whether two interfaces belong to one object.
    if (is(iid, v3_funknown_iid) || is(iid, v3_plugin_base_iid) || is(iid, v3_component_iid))
        *out = &component_;
    else if (is(iid, v3_audio_processor_iid))
        *out = &processor_;
    else if (is(iid, v3_edit_controller_iid))
        *out = &controller_;
    else if (is(iid, v3_unit_information_iid))
        *out = &units_;
    else if (is(iid, v3_process_context_requirements_iid))
        *out = &contextNeeds_;
    else if (is(iid, v3_timer_handler_iid))
        *out = &restartTimer_;
    if (*out == nullptr) return V3_NO_INTERFACE;
    ref();
    return V3_OK;
}

uint32_t VostralVst3::ref() {
    return refs_.fetch_add(1) + 1;
}

// One count covers every face. fetch_sub returns the value before the subtraction, so the last
// release sees 1 and gets 0. `left` is a local, which is why it can still be returned after the
// object has deleted itself.
uint32_t VostralVst3::unref() {
    const uint32_t left = refs_.fetch_sub(1) - 1;
    if (left == 0) delete this;
    return left;
}

// Compares first, so that a view closing late does not clear the pointer to a newer one.
void VostralVst3::viewClosed(const Vst3View* view) {
    if (view_ == view) view_ = nullptr;
}

v3_result VostralVst3::queryInterface(void* self, const v3_tuid iid, void** out) {
    return of(self).query(iid, out);
}

uint32_t VostralVst3::addRef(void* self) {
    return of(self).ref();
}

uint32_t VostralVst3::release(void* self) {
    return of(self).unref();
}

// The unit exists from construction; a second initialize (the controller's, from a host that treats the
// two as separate) changes nothing.
v3_result VostralVst3::initialize(void*, v3_funknown**) {
    return V3_OK;
}

v3_result VostralVst3::terminate(void* self) {
    VostralVst3& vst = of(self);
    if (vst.view_ != nullptr) vst.view_->detach();
    vst.stopRestartTimer();
    // Clearing active_ afterwards keeps the destructor, or a second terminate, from uninitialising
    // the unit again.
    if (vst.active_) vst.vostral_->uninitialize();
    vst.active_ = false;
    return V3_OK;
}

// The controller is this object: hosts that ask for it are given the component's own class.
v3_result VostralVst3::controllerClassId(void*, v3_tuid id) {
    std::memcpy(id, kClassId, sizeof(v3_tuid));
    return V3_OK;
}

v3_result VostralVst3::setIoMode(void*, int32_t) {
    return V3_NOT_IMPLEMENTED;
}

// One audio bus in each direction and none for events; the direction makes no difference to the
// answer.
int32_t VostralVst3::busCount(void*, int32_t media, int32_t) {
    return media == V3_AUDIO ? 1 : 0;
}

v3_result VostralVst3::busInfo(void* self, int32_t media, int32_t direction, int32_t index,
                               v3_bus_info* info) {
    if (media != V3_AUDIO || index != 0 || info == nullptr) return V3_INVALID_ARG;
    *info = {};
    info->media_type = V3_AUDIO;
    info->direction = direction;
    // Follows the last arrangement accepted by setBusArrangements.
    info->channel_count = static_cast<int32_t>(of(self).channels_);
    toUtf16(direction == V3_INPUT ? "Input" : "Output", info->bus_name, 128);
    info->bus_type = V3_MAIN;
    info->flags = V3_DEFAULT_ACTIVE;
    return V3_OK;
}

v3_result VostralVst3::routingInfo(void*, v3_routing_info*, v3_routing_info*) {
    return V3_NOT_IMPLEMENTED;
}

// Only checks that the bus exists; the request itself is not recorded.
v3_result VostralVst3::activateBus(void*, int32_t media, int32_t, int32_t index, v3_bool) {
    return media == V3_AUDIO && index == 0 ? V3_OK : V3_INVALID_ARG;
}

// Repeated calls with the same value change nothing. Sample rate, channels and slice size are
// collected in the members while inactive and reach the unit here, ahead of initialize().
v3_result VostralVst3::setActive(void* self, v3_bool on) {
    VostralVst3& vst = of(self);
    Vostral& unit = *vst.vostral_;
    if (!on) {
        if (vst.active_) unit.uninitialize();
        vst.active_ = false;
        return V3_OK;
    }
    if (vst.active_) return V3_OK;
    // A frame limit of zero or less becomes a slice of one frame.
    const auto slice = static_cast<UInt32>(std::max(vst.maxFrames_, 1));
    // The chain stops at the first refusal and active_ stays false, so the host can try again with
    // another setup.
    if (unit.setStreamFormat(kAudioUnitScope_Input, vst.sampleRate_, vst.channels_) != noErr ||
        unit.setStreamFormat(kAudioUnitScope_Output, vst.sampleRate_, vst.channels_) != noErr ||
        unit.setProperty(kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0, &slice,
                         sizeof slice) != noErr ||
        unit.initialize() != noErr)
        return V3_FALSE;
    vst.active_ = true;
    vst.followLatency();
    return V3_OK;
}

v3_result VostralVst3::setState(void* self, v3_bstream** stream) {
    VostralVst3& vst = of(self);
    std::string bytes;
    // The stream is read completely before the unit is touched, so a read error or an oversized
    // state leaves the current values alone.
    if (!readAll(stream, bytes, formats::kMaxStateBytes)) return V3_FALSE;
    // The host reads the new values itself: they are not sent back as the editor's.
    vst.loadingState_ = true;
    const OSStatus status = formats::readState(*vst.vostral_, bytes);
    // Lowered whether or not the state was accepted; otherwise later edits would still count as
    // part of the load.
    vst.loadingState_ = false;
    return status == noErr ? V3_OK : V3_FALSE;
}

v3_result VostralVst3::getState(void* self, v3_bstream** stream) {
    std::string bytes;
    // The state is built in memory first, so nothing reaches the stream when it cannot be made.
    if (!formats::writeState(*of(self).vostral_, bytes)) return V3_FALSE;
    return writeAll(stream, bytes) ? V3_OK : V3_FALSE;
}

// The audio processor's bus side, here because it is the component's layout.
v3_result VostralVst3::setBusArrangements(void* self, v3_speaker_arrangement* inputs, int32_t inputCount,
                                          v3_speaker_arrangement* outputs, int32_t outputCount) {
    VostralVst3& vst = of(self);
    // Refused while active, because channels_ is handed to the unit only in setActive and would
    // otherwise disagree with the running format.
    if (vst.active_ || inputCount != 1 || outputCount != 1 || !inputs || !outputs) return V3_FALSE;
    // Input and output must match: mono to mono gives 1 channel, stereo to stereo 2, and mono to
    // stereo is refused with channels_ unchanged.
    if (inputs[0] != outputs[0] || (inputs[0] != kMono && inputs[0] != kStereo)) return V3_FALSE;
    vst.channels_ = inputs[0] == kMono ? 1 : 2;
    return V3_OK;
}

// The direction is ignored because both sides share one channel count.
v3_result VostralVst3::busArrangement(void* self, int32_t, int32_t index, v3_speaker_arrangement* out) {
    if (index != 0 || out == nullptr) return V3_INVALID_ARG;
    *out = of(self).channels_ == 1 ? kMono : kStereo;
    return V3_OK;
}

}  // namespace zur::vst3
