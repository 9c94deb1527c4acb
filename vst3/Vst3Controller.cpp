// The edit controller: parameter information, values and text, the factory presets as the root unit's
// program list, and the editor's edits on their way to the host's component handler.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "formats/ParamText.h"
#include "vst3/Normalised.h"
#include "vst3/Utf16.h"
#include "vst3/VostralVst3.h"
#include "vst3/Vst3View.h"

namespace zur::vst3 {

namespace {

// Answers the host's calls on the controller and its one unit, and carries changes both ways
// between host and unit. Host values arrive normalised, are converted with the parameter's
// definition and go to the shared Vostral object; a preset choice goes through applyProgram(). In
// the other direction editorHeard() turns the unit's events into edits or a restart on handler_,
// and does nothing while no handler is set. A restart that must not go out inside a host's call
// collects in pendingRestart_ and leaves from a timer on the host's run loop, so handler_,
// hostLoop_ and the timer have to be replaced together.
constexpr int32_t kRootUnit = 0;
constexpr size_t kTextSize = 128;
// The timer is removed at its first tick, so this is a single delay and not a period.
constexpr uint64_t kRestartDelayMs = 10;

}  // namespace

// The tables are filled by position. The three state functions share one signature, so swapping
// them would still compile and send the host to the wrong one.
const v3_edit_controller_cpp VostralVst3::kController{
    {&queryInterface, &addRef, &release},
    {&initialize, &terminate},
    {&setComponentState, &setControllerState, &getControllerState, &parameterCount, &parameterInfo,
     &stringForValue, &valueForString, &normalisedToPlain, &plainToNormalised, &normalisedValue,
     &setNormalisedValue, &setComponentHandler, &createView}};

const v3_timer_handler_cpp VostralVst3::kRestartTimer{{&queryInterface, &addRef, &release},
                                                      {&onRestartTimer}};

// Order matters here too: unitCount, programListCount and selectedUnit have the same type, and the
// compiler would accept them in each other's place.
const v3_unit_information_cpp VostralVst3::kUnits{
    {&queryInterface, &addRef, &release},
    {&unitCount, &unitInfo, &programListCount, &programListInfo, &programName, &programInfo, &hasPitchNames,
     &pitchName, &selectedUnit, &selectUnit, &unitByBus, &setUnitProgramData}};

// The controller and the component are one object, so the component's state is the controller's already;
// a host that makes a second instance to be the controller gets the component's values into it. The
// controller keeps nothing of its own.
v3_result VostralVst3::setComponentState(void* self, v3_bstream** stream) {
    return setState(self, stream);
}

v3_result VostralVst3::setControllerState(void*, v3_bstream**) {
    return V3_OK;
}

v3_result VostralVst3::getControllerState(void*, v3_bstream**) {
    return V3_OK;
}

// Every parameter under its component ID, the meters read-only at the end as in the LV2 and CLAP
// plug-ins, then the program list's parameter.
int32_t VostralVst3::parameterCount(void* self) {
    return static_cast<int32_t>(of(self).params_.size() + 1);
}

v3_result VostralVst3::parameterInfo(void* self, int32_t index, v3_param_info* info) {
    const VostralVst3& vst = of(self);
    // An index equal to the size is valid and means the program parameter: with 40 parameters, 0
    // to 39 are the component's and 40 is the preset list.
    if (index < 0 || info == nullptr || size_t(index) > vst.params_.size()) return V3_INVALID_ARG;
    *info = {};
    info->unit_id = kRootUnit;
    if (size_t(index) == vst.params_.size()) {
        info->param_id = kProgramParam;
        toUtf16("Preset", info->title, kTextSize);
        toUtf16("Preset", info->short_title, kTextSize);
        // VST3 counts the steps between values, not the values: 8 presets make 7 steps.
        info->step_count = static_cast<int32_t>(vst.presets_.size()) - 1;
        // Not marked as automatable, in keeping with applyChanges(), which skips this ID on the
        // audio thread.
        info->flags = V3_PARAM_PROGRAM_CHANGE | V3_PARAM_IS_LIST;
        return V3_OK;
    }
    const ParamDef& def = vst.params_[size_t(index)];
    // The index doubles as the ID, which is why isParameter() can check an ID against the size and
    // params_ can be indexed by it.
    info->param_id = static_cast<v3_param_id>(index);
    toUtf16(def.name, info->title, kTextSize);
    toUtf16(def.name, info->short_title, kTextSize);
    toUtf16(formats::unitSymbol(def.unit), info->units, kTextSize);
    info->step_count = stepCount(def);
    info->default_normalised_value = toNormalised(def, def.defaultValue);
    // A meter is read-only and everything else can be automated; no parameter gets both flags.
    info->flags = def.readOnly ? V3_PARAM_READ_ONLY : V3_PARAM_CAN_AUTOMATE;
    if (!def.valueStrings.empty()) info->flags |= V3_PARAM_IS_LIST;
    if (def.hidden) info->flags |= V3_PARAM_IS_HIDDEN;
    if (index == VostralParam::kBypass) info->flags |= V3_PARAM_IS_BYPASS;
    return V3_OK;
}

v3_result VostralVst3::stringForValue(void* self, v3_param_id id, double normalised, v3_str_128 text) {
    const VostralVst3& vst = of(self);
    char utf8[kTextSize];
    // Without presets the program ID falls through to isParameter(), which refuses it because it
    // lies far beyond the last index.
    if (id == kProgramParam && !vst.presets_.empty()) {
        toUtf16(vst.presets_[size_t(vst.programIndex(normalised))].name, text, kTextSize);
        return V3_OK;
    }
    if (!vst.isParameter(id)) return V3_INVALID_ARG;
    const ParamDef& def = vst.params_[id];
    if (!formats::valueToText(def, toPlain(def, normalised), utf8, sizeof utf8)) return V3_FALSE;
    toUtf16(utf8, text, kTextSize);
    return V3_OK;
}

v3_result VostralVst3::valueForString(void* self, v3_param_id id, int16_t* text, double* normalised) {
    const VostralVst3& vst = of(self);
    if (!vst.isParameter(id) || text == nullptr || normalised == nullptr) return V3_INVALID_ARG;
    const ParamDef& def = vst.params_[id];
    double plain = 0;
    // The output is written only after the text was understood, so on V3_FALSE the host's value
    // stays as it was.
    if (!formats::textToValue(def, fromUtf16(text, kTextSize).c_str(), plain)) return V3_FALSE;
    *normalised = toNormalised(def, plain);
    return V3_OK;
}

double VostralVst3::normalisedToPlain(void* self, v3_param_id id, double normalised) {
    const VostralVst3& vst = of(self);
    if (id == kProgramParam) return vst.programIndex(normalised);
    return vst.isParameter(id) ? toPlain(vst.params_[id], normalised) : normalised;
}

double VostralVst3::plainToNormalised(void* self, v3_param_id id, double plain) {
    const VostralVst3& vst = of(self);
    // Dividing by the count less one puts the last preset at exactly 1, and programIndex() leads
    // back to the same preset: of 8, index 4 gives 4/7 = 0.571, and 0.571 * 8 = 4.57 rounds down
    // to 4. A single preset would divide by zero, so it is 0.
    if (id == kProgramParam) return vst.presets_.size() > 1 ? plain / double(vst.presets_.size() - 1) : 0;
    return vst.isParameter(id) ? toNormalised(vst.params_[id], plain) : plain;
}

double VostralVst3::normalisedValue(void* self, v3_param_id id) {
    const VostralVst3& vst = of(self);
    // A negative preset number, which Audio Units use for presets that are not factory ones, is
    // shown as the first program, since the list has no entry for it.
    if (id == kProgramParam) return plainToNormalised(self, id, std::max(vst.presentProgram(), 0));
    float value = 0;
    if (!vst.isParameter(id) || vst.vostral_->getParameter(id, kAudioUnitScope_Global, 0, &value) != noErr)
        return 0;
    return toNormalised(vst.params_[id], value);
}

// The host's word on a value goes to the unit at once (the processor is this object); a meter is the
// plug-in's own.
v3_result VostralVst3::setNormalisedValue(void* self, v3_param_id id, double normalised) {
    VostralVst3& vst = of(self);
    if (id == kProgramParam) {
        vst.applyProgram(normalised);
        return V3_OK;
    }
    // A NaN or infinity is stopped here, before it can reach the unit; applyProgram() makes the
    // same check for the program parameter.
    if (!vst.isParameter(id) || !std::isfinite(normalised)) return V3_INVALID_ARG;
    const ParamDef& def = vst.params_[id];
    if (def.readOnly) return V3_FALSE;
    vst.vostral_->setParameter(id, kAudioUnitScope_Global, 0, static_cast<float>(toPlain(def, normalised)),
                               0);
    return V3_OK;
}

v3_result VostralVst3::setComponentHandler(void* self, v3_component_handler** handler) {
    VostralVst3& vst = of(self);
    if (handler == vst.handler_) return V3_OK;
    // The timer has to go while hostLoop_ is still held, because stopRestartTimer() calls through
    // it.
    vst.stopRestartTimer();
    if (vst.hostLoop_ != nullptr) v3_cpp_obj_unref(vst.hostLoop_);
    vst.hostLoop_ = nullptr;
    // The new handler is referenced before the old one is released, so anything the two share
    // stays alive in between.
    if (handler != nullptr) v3_cpp_obj_ref(handler);
    if (vst.handler_ != nullptr) v3_cpp_obj_unref(vst.handler_);
    vst.handler_ = handler;
    // Every VST3 interface's table starts with FUnknown's functions, hence the cast. A successful
    // query hands over a reference, so hostLoop_ is released above without a matching ref here.
    void* loop = nullptr;
    if (handler != nullptr &&
        (*reinterpret_cast<v3_funknown**>(handler))->query_interface(handler, v3_run_loop_iid, &loop) ==
            V3_OK)
        vst.hostLoop_ = static_cast<v3_run_loop**>(loop);
    return V3_OK;
}

v3_plugin_view** VostralVst3::createView(void* self, const char* name) {
    VostralVst3& vst = of(self);
    // One editor at a time: while view_ is set, a second request gets null, as does any view type
    // but the editor.
    if (name == nullptr || std::strcmp(name, "editor") != 0 || vst.view_ != nullptr) return nullptr;
    // A failed allocation becomes a null view, since an exception must not cross into the host.
    auto* view = new (std::nothrow) Vst3View(vst);
    if (view == nullptr) return nullptr;
    vst.view_ = view;
    return view->plugView();
}

// A preset the host picks is applied as the editor's menu applies it; the host then reads every value
// again.
void VostralVst3::applyProgram(double normalised) {
    if (presets_.empty() || !std::isfinite(normalised)) return;
    const SInt32 index = programIndex(normalised);
    // A host repeating the present program's value would otherwise load the preset again, over
    // whatever was edited since.
    if (index == presentProgram()) return;
    const AUPreset preset{index, nullptr};
    // editorHeard() reads this flag to tell the host's choice from the editor's, so it has to be
    // up for the whole setProperty() call and down straight after.
    hostChoosesProgram_ = true;
    vostral_->setProperty(kAudioUnitProperty_PresentPreset, kAudioUnitScope_Global, 0, &preset,
                          sizeof preset);
    hostChoosesProgram_ = false;
}

// One of as many equal slices of [0, 1] as there are presets.
int32_t VostralVst3::programIndex(double normalised) const {
    const auto count = static_cast<int32_t>(presets_.size());
    // With 8 presets 0.5 gives 4, while 1.0 gives 8 and is brought back to 7 below. A NaN is
    // replaced first: it would pass through the clamp, and converting it to an integer is
    // undefined.
    const double at = std::floor(std::clamp(std::isfinite(normalised) ? normalised : 0.0, 0.0, 1.0) * count);
    // With no presets the result is 0, which is not a valid index then; callers that look into
    // presets_ check for an empty list first.
    return std::clamp(static_cast<int32_t>(at), 0, std::max(count - 1, 0));
}

int32_t VostralVst3::presentProgram() const {
    const AUPreset present = vostral_->copyPresentPreset();
    // The copied preset comes with a reference to its name; only the number is wanted, so the name
    // is released here.
    if (present.presetName != nullptr) CFRelease(present.presetName);
    return present.presetNumber;
}

void VostralVst3::restart(int32_t flags) {
    if (handler_ != nullptr) v3_cpp_obj(handler_)->restart_component(handler_, flags);
}

bool VostralVst3::restartLater(int32_t flags) {
    if (hostLoop_ == nullptr) return false;
    // Requests made before the tick are merged, and the host gets one restart with all their
    // flags.
    pendingRestart_ |= flags;
    if (!restartTimerRunning_) {
        auto** timer = reinterpret_cast<v3_timer_handler**>(&restartTimer_);
        restartTimerRunning_ =
            v3_cpp_obj(hostLoop_)->register_timer(hostLoop_, timer, kRestartDelayMs) == V3_OK;
    }
    return restartTimerRunning_;
}

void VostralVst3::onRestartTimer(void* self) {
    VostralVst3& vst = of(self);
    // The flags are taken and the timer stopped before the host is called. It may call back into
    // the plug-in from the restart, and a request made there then starts a fresh timer instead of
    // being lost.
    const int32_t flags = vst.pendingRestart_;
    vst.pendingRestart_ = 0;
    vst.stopRestartTimer();
    if (flags != 0) vst.restart(flags);
}

void VostralVst3::stopRestartTimer() {
    // The flag is set only after a successful registration, so past this line hostLoop_ is not
    // null.
    if (!restartTimerRunning_) return;
    restartTimerRunning_ = false;
    v3_cpp_obj(hostLoop_)->unregister_timer(hostLoop_, reinterpret_cast<v3_timer_handler**>(&restartTimer_));
}

// A value the editor sets outside a gesture (a click on a switch) is an edit of its own. Every value
// changing at once (a preset from the editor's menu) asks the host to read them all again; when the host
// chose the preset itself, through the program parameter, it is told after its call, or not at all
// without a run loop: a restart from inside the call deadlocks hosts that lock around it (Ardour 7).
void VostralVst3::editorHeard(void* self, void*, const AudioUnitEvent* event, UInt64,
                              AudioUnitParameterValue value) {
    // Here `self` is the object itself and not a Face, so of() must not be used.
    auto& vst = *static_cast<VostralVst3*>(self);
    const AudioUnitParameterID id = event->mArgument.mParameter.mParameterID;
    // While a state is being loaded nothing is passed on: the values are not the user's edits.
    if (vst.loadingState_ || vst.handler_ == nullptr) return;
    if (id == kAUParameterListener_AnyParameter) {
        if (event->mEventType != kAudioUnitEvent_ParameterValueChange) return;
        if (vst.hostChoosesProgram_)
            vst.restartLater(V3_RESTART_PARAM_VALUES_CHANGED);
        else
            vst.restart(V3_RESTART_PARAM_VALUES_CHANGED);
        return;
    }
    // The meters start at kProcessed and reach the host from sendMeters() in the audio block, not
    // as edits.
    if (id >= VostralParam::kProcessed) return;
    v3_component_handler* handler = v3_cpp_obj(vst.handler_);
    switch (event->mEventType) {
        case kAudioUnitEvent_BeginParameterChangeGesture:
            vst.gestures_.set(id);
            handler->begin_edit(vst.handler_, id);
            break;
        case kAudioUnitEvent_EndParameterChangeGesture:
            // A gesture that began without a handler, or during a state load, set no bit. Its end
            // is dropped, so the host sees no end_edit without a begin_edit.
            if (!vst.gestures_.test(id)) break;
            vst.gestures_.reset(id);
            handler->end_edit(vst.handler_, id);
            break;
        default: {
            // Read back from the unit, so the host hears the value the unit holds and not the one
            // the event carried.
            vst.vostral_->getParameter(id, kAudioUnitScope_Global, 0, &value);
            const double normalised = toNormalised(vst.params_[id], value);
            // Inside a gesture the begin has already gone out, and a drag of three moves is one
            // begin, three performs and one end.
            const bool alone = !vst.gestures_.test(id);
            if (alone) handler->begin_edit(vst.handler_, id);
            handler->perform_edit(vst.handler_, id, normalised);
            if (alone) handler->end_edit(vst.handler_, id);
        }
    }
}

int32_t VostralVst3::unitCount(void*) {
    return 1;
}

v3_result VostralVst3::unitInfo(void* self, int32_t index, v3_unit_info* info) {
    if (index != 0 || info == nullptr) return V3_INVALID_ARG;
    *info = {};
    info->id = kRootUnit;
    // No parent: this is the root of the unit tree.
    info->parent_unit_id = -1;
    toUtf16("Vostral", info->name, kTextSize);
    // -1 says the unit has no program list, and must agree with programListCount() returning 0.
    info->program_list_id = of(self).presets_.empty() ? -1 : kProgramList;
    return V3_OK;
}

int32_t VostralVst3::programListCount(void* self) {
    return of(self).presets_.empty() ? 0 : 1;
}

v3_result VostralVst3::programListInfo(void* self, int32_t index, v3_program_list_info* info) {
    const VostralVst3& vst = of(self);
    if (index != 0 || info == nullptr || vst.presets_.empty()) return V3_INVALID_ARG;
    *info = {};
    info->id = kProgramList;
    toUtf16("Factory presets", info->name, kTextSize);
    info->programCount = static_cast<int32_t>(vst.presets_.size());
    return V3_OK;
}

v3_result VostralVst3::programName(void* self, int32_t list, int32_t index, v3_str_128 name) {
    const VostralVst3& vst = of(self);
    if (list != kProgramList || index < 0 || size_t(index) >= vst.presets_.size()) return V3_INVALID_ARG;
    // The position in the list is also the preset number applyProgram() hands to the unit, so
    // names and presets must keep the same order.
    toUtf16(vst.presets_[size_t(index)].name, name, kTextSize);
    return V3_OK;
}

v3_result VostralVst3::programInfo(void*, int32_t, int32_t, const char*, v3_str_128) {
    return V3_FALSE;
}

v3_result VostralVst3::hasPitchNames(void*, int32_t, int32_t) {
    return V3_FALSE;
}

v3_result VostralVst3::pitchName(void*, int32_t, int32_t, int16_t, v3_str_128) {
    return V3_FALSE;
}

int32_t VostralVst3::selectedUnit(void*) {
    return kRootUnit;
}

v3_result VostralVst3::selectUnit(void*, int32_t unit) {
    return unit == kRootUnit ? V3_OK : V3_INVALID_ARG;
}

v3_result VostralVst3::unitByBus(void*, int32_t, int32_t, int32_t, int32_t, int32_t* unit) {
    // Every bus and channel belongs to the one unit, so the other arguments need no check.
    if (unit == nullptr) return V3_INVALID_ARG;
    *unit = kRootUnit;
    return V3_OK;
}

v3_result VostralVst3::setUnitProgramData(void*, int32_t, int32_t, v3_bstream**) {
    return V3_NOT_IMPLEMENTED;
}

}  // namespace zur::vst3
