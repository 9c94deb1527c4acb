/*
 * Translates CLAP callbacks into calls on one Vostral unit. The static functions find their object
 * through plugin_data, and init() must succeed before activation or processing because it creates
 * the unit they use. In process(), host parameter events cut the block into pieces and are written
 * to the unit between them. Edits made in the panel go the other way: the listener queues them on
 * the main thread, and sendEditorEvents() hands them to the host. Two atomics let the audio thread
 * compare the current latency with the figure the host last read.
 */
#include "clap/VostralClap.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "formats/EditorListener.h"
#include "formats/ParamText.h"
#include "formats/StateBytes.h"
#include "framework/Dispatch.h"
#include "framework/ScopedFlushToZero.h"
#include "protocol/VostralProtocol.h"

namespace zur::clap {

namespace {

using UnitDispatch = Dispatch<Vostral>;

// Read size of loadState(). The size limit is tested after each append, so the buffer can pass the
// limit by at most one chunk before the load is refused.
constexpr size_t kStreamChunk = 4096;

}  // namespace

VostralClap::VostralClap(const clap_plugin_descriptor_t* descriptor, const clap_host_t* host,
                         uint32_t channels)
    : host_(host), channels_(channels), params_(Vostral::parameterTable()) {
    plugin_.desc = descriptor;
    // The host holds only the address of plugin_, and this pointer is the way back to the object.
    // The object must therefore stay where it was constructed.
    plugin_.plugin_data = this;
    plugin_.init = &VostralClap::init;
    plugin_.destroy = &VostralClap::destroy;
    plugin_.activate = &VostralClap::activate;
    plugin_.deactivate = &VostralClap::deactivate;
    plugin_.start_processing = &VostralClap::startProcessing;
    plugin_.stop_processing = &VostralClap::stopProcessing;
    plugin_.reset = &VostralClap::reset;
    plugin_.process = &VostralClap::process;
    plugin_.get_extension = &VostralClap::extension;
    plugin_.on_main_thread = &VostralClap::onMainThread;
}

// The editor calls the unit: it goes first, then what listens to it, then the unit.
VostralClap::~VostralClap() {
    editor_.reset();
    if (listener_ != nullptr) AUListenerDispose(listener_);
    if (instance_.plugIn != nullptr) instance_.plugIn->Close(instance_.plugIn);
}

VostralClap& VostralClap::of(const clap_plugin_t* plugin) {
    return *static_cast<VostralClap*>(plugin->plugin_data);
}

bool VostralClap::init(const clap_plugin_t* plugin) {
    VostralClap& self = of(plugin);
    AudioComponentPlugInInterface* record = UnitDispatch::Factory(&VostralComponent::kDescription);
    if (record == nullptr) return false;
    // Stored before Open(), so the destructor closes the record even when opening fails and init()
    // returns false.
    self.instance_.plugIn = record;
    if (record->Open(record, &self.instance_) != noErr) return false;
    // The cast relies on the interface sitting at the start of the dispatch record. From here on
    // the adapter calls the Vostral object directly, while the editor goes through instance_.
    self.vostral_ = reinterpret_cast<UnitDispatch::Record*>(record)->instance;
    if (self.vostral_ == nullptr) return false;
    // Registered last, because editorHeard() dereferences vostral_ without a check.
    self.listener_ = formats::listenToEditor(&self.instance_, &VostralClap::editorHeard, &self);
    // Live rendering: the host cannot tell the plug-in that it renders offline.
    const UInt32 live = 0;
    self.vostral_->setProperty(kAudioUnitProperty_OfflineRender, kAudioUnitScope_Global, 0, &live,
                               sizeof live);
    return true;
}

void VostralClap::destroy(const clap_plugin_t* plugin) {
    // plugin_ is a member of the object being deleted, so the host's pointer is invalid as soon as
    // this returns.
    delete &of(plugin);
}

bool VostralClap::activate(const clap_plugin_t* plugin, double sampleRate, uint32_t, uint32_t maxFrames) {
    VostralClap& self = of(plugin);
    Vostral& unit = *self.vostral_;
    const UInt32 slice = std::max<uint32_t>(maxFrames, 1);
    // Formats and slice size are set before initialize(), and the first failure ends the chain.
    // active_ then stays false, so deactivate() does not uninitialize a unit that was never
    // initialized.
    if (unit.setStreamFormat(kAudioUnitScope_Input, sampleRate, self.channels_) != noErr ||
        unit.setStreamFormat(kAudioUnitScope_Output, sampleRate, self.channels_) != noErr ||
        unit.setProperty(kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0, &slice,
                         sizeof slice) != noErr ||
        unit.initialize() != noErr)
        return false;
    self.active_ = true;
    // Rearms followLatency(): after a completed restart it may ask for another one if the latency
    // moves again.
    self.restartRequested_.store(false);
    return true;
}

void VostralClap::deactivate(const clap_plugin_t* plugin) {
    VostralClap& self = of(plugin);
    if (self.active_) self.vostral_->uninitialize();
    self.active_ = false;
}

bool VostralClap::startProcessing(const clap_plugin_t*) {
    return true;
}

void VostralClap::stopProcessing(const clap_plugin_t*) {}

void VostralClap::reset(const clap_plugin_t* plugin) {
    of(plugin).vostral_->resetUnit();
}

void VostralClap::onMainThread(const clap_plugin_t*) {}

// A parameter value event, the only kind the plug-in listens to.
void VostralClap::apply(const clap_event_header_t* event) {
    // Event type numbers have a meaning only within their own space, so the space is checked along
    // with the type before the header is cast to the larger parameter struct.
    if (event->space_id != CLAP_CORE_EVENT_SPACE_ID || event->type != CLAP_EVENT_PARAM_VALUE) return;
    const auto* change = reinterpret_cast<const clap_event_param_value_t*>(event);
    // Ids from kProcessed up are refused here, just as editorHeard() does not queue them. NaN and
    // infinity are dropped before they can reach the unit.
    if (change->param_id >= VostralParam::kProcessed || !std::isfinite(change->value)) return;
    vostral_->setParameter(change->param_id, kAudioUnitScope_Global, 0, static_cast<float>(change->value), 0);
}

// Renders the half-open range from..to. For 100 to 164 the channel pointers advance by 100 and the
// unit gets 64 frames. An empty or backward range does nothing, which process() relies on. The
// pointer arrays have two slots, so channels_ must not exceed 2.
void VostralClap::render(const clap_process_t& process, uint32_t from, uint32_t to) {
    if (to <= from) return;
    std::array<const float*, 2> in{};
    std::array<float*, 2> out{};
    for (uint32_t c = 0; c < channels_; ++c) {
        in[c] = process.audio_inputs[0].data32[c] + from;
        out[c] = process.audio_outputs[0].data32[c] + from;
    }
    vostral_->process(in.data(), out.data(), channels_, to - from);
}

// Each parameter event takes effect at its own sample: the block is rendered in pieces between them.
clap_process_status VostralClap::process(const clap_plugin_t* plugin, const clap_process_t* process) {
    VostralClap& self = of(plugin);
    ScopedFlushToZero flushToZero;
    self.vostral_->takePendingReset();
    // Without 32-bit buffers of sufficient width nothing is rendered and the call reports an
    // error, yet parameter events are still applied and editor events still sent.
    const bool audio = process->audio_inputs_count > 0 && process->audio_outputs_count > 0 &&
                       process->audio_inputs[0].data32 && process->audio_outputs[0].data32 &&
                       process->audio_inputs[0].channel_count >= self.channels_ &&
                       process->audio_outputs[0].channel_count >= self.channels_;
    const clap_input_events_t* events = process->in_events;
    const uint32_t count = events ? events->size(events) : 0;
    uint32_t at = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const clap_event_header_t* event = events->get(events, i);
        // With 256 frames and events at 64, 64 and 300, the first renders 0 to 64 and the second
        // renders nothing. The third is clamped to 256, so 64 to 256 is rendered before it is
        // applied. The closing render is then empty, and the third value is first heard in the
        // next block.
        const uint32_t time = std::min(event->time, process->frames_count);
        if (audio) self.render(*process, at, time);
        // The position never moves back. An event at 32 that follows one at 64 is applied at 64,
        // and no sample is rendered twice.
        at = std::max(at, time);
        self.apply(event);
    }
    if (audio) self.render(*process, at, process->frames_count);
    self.sendEditorEvents(process->out_events);
    self.followLatency();
    return audio ? CLAP_PROCESS_CONTINUE : CLAP_PROCESS_ERROR;
}

void VostralClap::editorHeard(void* self, void*, const AudioUnitEvent* event, UInt64,
                              AudioUnitParameterValue value) {
    auto& clap = *static_cast<VostralClap*>(self);
    const AudioUnitParameterID id = event->mArgument.mParameter.mParameterID;
    if (clap.loadingState_) return;
    // A preset chosen in the editor changes every value at once: the host reads them all again, and
    // records none of them as automation.
    if (id == kAUParameterListener_AnyParameter) {
        clap.rescanValues();
        return;
    }
    if (id >= VostralParam::kProcessed) return;
    // Anything that is not the beginning or end of a gesture counts as a value change.
    uint16_t type = CLAP_EVENT_PARAM_VALUE;
    if (event->mEventType == kAudioUnitEvent_BeginParameterChangeGesture)
        type = CLAP_EVENT_PARAM_GESTURE_BEGIN;
    if (event->mEventType == kAudioUnitEvent_EndParameterChangeGesture) type = CLAP_EVENT_PARAM_GESTURE_END;
    // Reads the value back from the unit instead of using the callback's argument, so the queue
    // carries what the unit holds at this moment.
    if (type == CLAP_EVENT_PARAM_VALUE) clap.vostral_->getParameter(id, kAudioUnitScope_Global, 0, &value);
    if (!clap.editorEvents_.push({type, id, value})) return;
    const auto* params =
        static_cast<const clap_host_params_t*>(clap.host_->get_extension(clap.host_, CLAP_EXT_PARAMS));
    // While the plug-in is not processing, no process() call would drain the queue; the request
    // makes the host call flush(), which does.
    if (params != nullptr && params->request_flush != nullptr) params->request_flush(clap.host_);
}

// Audio thread (or the host's flush): an event the host's list does not take now waits for the next call.
void VostralClap::sendEditorEvents(const clap_output_events_t* out) {
    if (out == nullptr) return;
    EditorEvent e{};
    // An event is popped only after the host has accepted it. A refusal leaves it at the front, so
    // a gesture's begin, values and end keep their order. CLAP does not run process() and flush()
    // concurrently, which leaves the queue with a single consumer.
    while (editorEvents_.peek(e)) {
        bool sent = false;
        if (e.type == CLAP_EVENT_PARAM_VALUE) {
            clap_event_param_value_t value{};
            // Time 0 puts every editor event at the start of the block, which also keeps the
            // output list in time order.
            value.header = {sizeof value, 0, CLAP_CORE_EVENT_SPACE_ID, e.type, 0};
            value.param_id = e.param;
            // In CLAP, -1 is the wildcard for note, port, channel and key: the change concerns the
            // parameter as a whole, not one voice.
            value.note_id = -1;
            value.port_index = value.channel = value.key = -1;
            value.value = e.value;
            sent = out->try_push(out, &value.header);
        } else {
            clap_event_param_gesture_t gesture{};
            gesture.header = {sizeof gesture, 0, CLAP_CORE_EVENT_SPACE_ID, e.type, 0};
            gesture.param_id = e.param;
            sent = out->try_push(out, &gesture.header);
        }
        if (!sent) return;
        editorEvents_.pop(e);
    }
}

const void* VostralClap::extension(const clap_plugin_t*, const char* id) {
    // The tables hold only function pointers, so all instances share them and they outlive each
    // instance; the callbacks get their instance from the plugin argument. The initializers are
    // positional and must follow the member order of the CLAP structs.
    static const clap_plugin_params_t params{&paramCount,  &paramInfo,   &paramValue,
                                             &valueToText, &textToValue, &flush};
    static const clap_plugin_state_t state{&saveState, &loadState};
    static const clap_plugin_latency_t latencyExtension{&latency};
    static const clap_plugin_audio_ports_t ports{&audioPortCount, &audioPortInfo};
    static const clap_plugin_gui_t gui{&guiApiSupported, &guiPreferredApi, &guiCreate,    &guiDestroy,
                                       &guiSetScale,     &guiGetSize,      &guiCanResize, &guiResizeHints,
                                       &guiAdjustSize,   &guiSetSize,      &guiSetParent, &guiSetTransient,
                                       &guiSuggestTitle, &guiShow,         &guiHide};
    static const clap_plugin_timer_support_t timers{&onTimer};
    if (std::strcmp(id, CLAP_EXT_PARAMS) == 0) return &params;
    if (std::strcmp(id, CLAP_EXT_STATE) == 0) return &state;
    if (std::strcmp(id, CLAP_EXT_LATENCY) == 0) return &latencyExtension;
    if (std::strcmp(id, CLAP_EXT_AUDIO_PORTS) == 0) return &ports;
    if (std::strcmp(id, CLAP_EXT_GUI) == 0) return &gui;
    if (std::strcmp(id, CLAP_EXT_TIMER_SUPPORT) == 0) return &timers;
    return nullptr;
}

// Every parameter under its ID, the meters read-only at the end, as the LV2 plug-in has them.
uint32_t VostralClap::paramCount(const clap_plugin_t* plugin) {
    return static_cast<uint32_t>(of(plugin).params_.size());
}

bool VostralClap::paramInfo(const clap_plugin_t* plugin, uint32_t index, clap_param_info_t* info) {
    const VostralClap& self = of(plugin);
    if (index >= self.params_.size() || info == nullptr) return false;
    const ParamDef& def = self.params_[index];
    *info = {};
    // The id is the table index. Reordering the table would make automation stored by a host point
    // at different parameters.
    info->id = index;
    info->flags = def.readOnly ? CLAP_PARAM_IS_READONLY : CLAP_PARAM_IS_AUTOMATABLE;
    if (formats::isStepped(def)) info->flags |= CLAP_PARAM_IS_STEPPED;
    if (def.hidden) info->flags |= CLAP_PARAM_IS_HIDDEN;
    if (index == VostralParam::kBypass) info->flags |= CLAP_PARAM_IS_BYPASS;
    std::snprintf(info->name, sizeof info->name, "%s", def.name);
    info->min_value = def.minValue;
    info->max_value = def.maxValue;
    info->default_value = def.defaultValue;
    return true;
}

bool VostralClap::paramValue(const clap_plugin_t* plugin, clap_id id, double* value) {
    const VostralClap& self = of(plugin);
    if (id >= self.params_.size() || value == nullptr) return false;
    // The unit works in float and CLAP in double, so the value passes through a local, and the
    // caller's variable stays untouched when the read fails.
    float v = 0;
    if (self.vostral_->getParameter(id, kAudioUnitScope_Global, 0, &v) != noErr) return false;
    *value = v;
    return true;
}

bool VostralClap::valueToText(const clap_plugin_t* plugin, clap_id id, double value, char* text,
                              uint32_t size) {
    const VostralClap& self = of(plugin);
    return id < self.params_.size() && formats::valueToText(self.params_[id], value, text, size);
}

bool VostralClap::textToValue(const clap_plugin_t* plugin, clap_id id, const char* text, double* value) {
    const VostralClap& self = of(plugin);
    return id < self.params_.size() && value != nullptr &&
           formats::textToValue(self.params_[id], text, *value);
}

void VostralClap::flush(const clap_plugin_t* plugin, const clap_input_events_t* in,
                        const clap_output_events_t* out) {
    VostralClap& self = of(plugin);
    const uint32_t count = in ? in->size(in) : 0;
    // No audio is rendered here, so event times are ignored. Values are applied in list order, and
    // the last one for a parameter wins.
    for (uint32_t i = 0; i < count; ++i) self.apply(in->get(in, i));
    self.sendEditorEvents(out);
}

bool VostralClap::saveState(const clap_plugin_t* plugin, const clap_ostream_t* stream) {
    std::string bytes;
    if (!formats::writeState(*of(plugin).vostral_, bytes)) return false;
    const char* at = bytes.data();
    auto left = static_cast<uint64_t>(bytes.size());
    // A stream may accept less than it is offered: if 4096 of 5000 bytes are taken, the next pass
    // offers the remaining 904. A result of zero counts as failure too, since otherwise the loop
    // might never end.
    while (left > 0) {
        const int64_t n = stream->write(stream, at, left);
        if (n <= 0) return false;
        at += n;
        left -= static_cast<uint64_t>(n);
    }
    return true;
}

bool VostralClap::loadState(const clap_plugin_t* plugin, const clap_istream_t* stream) {
    VostralClap& self = of(plugin);
    std::string bytes;
    char chunk[kStreamChunk];
    // Zero marks the end of the stream and a negative count an error. The unit is touched only
    // after everything has been read within the limit, so a failed read leaves the current
    // settings alone.
    for (;;) {
        const int64_t n = stream->read(stream, chunk, sizeof chunk);
        if (n < 0) return false;
        if (n == 0) break;
        bytes.append(chunk, static_cast<size_t>(n));
        if (bytes.size() > formats::kMaxStateBytes) return false;
    }
    // The host reads the new values itself: they are not sent back as the editor's.
    self.loadingState_ = true;
    const OSStatus status = formats::readState(*self.vostral_, bytes);
    self.loadingState_ = false;
    if (status == noErr) self.rescanValues();
    return status == noErr;
}

void VostralClap::rescanValues() const {
    const auto* params = static_cast<const clap_host_params_t*>(host_->get_extension(host_, CLAP_EXT_PARAMS));
    // The flag says that only values changed; names, ranges and the parameter list stay as the
    // host knows them.
    if (params != nullptr && params->rescan != nullptr) params->rescan(host_, CLAP_PARAM_RESCAN_VALUES);
}

// The figure the host compensates is the one it read here; a different one later asks for a restart,
// after which the host reads it again.
uint32_t VostralClap::latency(const clap_plugin_t* plugin) {
    VostralClap& self = of(plugin);
    const auto samples = static_cast<uint32_t>(self.vostral_->chain().latencySamples());
    // Storing the figure is what arms followLatency(), which does nothing while kUnreported is
    // still in place.
    self.reportedLatency_.store(samples);
    return samples;
}

void VostralClap::followLatency() {
    const auto samples = static_cast<uint32_t>(vostral_->chain().latencySamples());
    const uint32_t reported = reportedLatency_.load();
    // If 64 was reported and the chain now has 96, the first call sets the flag and requests a
    // restart; later blocks find it set and return until activate() clears it. The exchange must
    // stay last in the condition, so that the flag is set only when the figures differ.
    if (reported == kUnreported || samples == reported || restartRequested_.exchange(true)) return;
    host_->request_restart(host_);
}

bool VostralClap::guiApiSupported(const clap_plugin_t*, const char* api, bool floating) {
    return ClapEditor::apiSupported(api, floating);
}

bool VostralClap::guiPreferredApi(const clap_plugin_t*, const char** api, bool* floating) {
    if (api) *api = CLAP_WINDOW_API_X11;
    if (floating) *floating = false;
    return true;
}

bool VostralClap::guiCreate(const clap_plugin_t* plugin, const char* api, bool floating) {
    VostralClap& self = of(plugin);
    if (!ClapEditor::apiSupported(api, floating)) return false;
    // A repeated create keeps the existing editor. It receives the address of a member, which
    // stays valid because the destructor drops the editor first.
    if (!self.editor_) self.editor_ = std::make_unique<ClapEditor>(self.host_, &self.instance_);
    return true;
}

void VostralClap::guiDestroy(const clap_plugin_t* plugin) {
    of(plugin).editor_.reset();
}

bool VostralClap::guiSetScale(const clap_plugin_t* plugin, double scale) {
    VostralClap& self = of(plugin);
    // Written as a negated comparison so that NaN is refused as well; scale <= 0 would let it
    // through.
    if (!self.editor_ || !(scale > 0)) return false;
    self.editor_->setScale(scale);
    return true;
}

bool VostralClap::guiGetSize(const clap_plugin_t* plugin, uint32_t* width, uint32_t* height) {
    VostralClap& self = of(plugin);
    return self.editor_ && width && height && self.editor_->size(*width, *height);
}

bool VostralClap::guiCanResize(const clap_plugin_t*) {
    return true;
}

bool VostralClap::guiResizeHints(const clap_plugin_t* plugin, clap_gui_resize_hints_t* hints) {
    VostralClap& self = of(plugin);
    uint32_t width = 0, height = 0;
    // The current size also serves as the aspect ratio the host should preserve: 800 by 600 asks
    // for 4:3.
    if (!self.editor_ || hints == nullptr || !self.editor_->size(width, height)) return false;
    *hints = {true, true, true, width, height};
    return true;
}

bool VostralClap::guiAdjustSize(const clap_plugin_t* plugin, uint32_t* width, uint32_t* height) {
    VostralClap& self = of(plugin);
    if (!self.editor_ || !width || !height) return false;
    self.editor_->adjust(*width, *height);
    return true;
}

bool VostralClap::guiSetSize(const clap_plugin_t* plugin, uint32_t width, uint32_t height) {
    VostralClap& self = of(plugin);
    // The numbers are not used: the result only tells whether the panel is open.
    return self.editor_ && self.editor_->setSize(width, height);
}

bool VostralClap::guiSetParent(const clap_plugin_t* plugin, const clap_window_t* window) {
    VostralClap& self = of(plugin);
    // The window handle is a union, so x11 may be read only after the API name has been checked.
    if (!self.editor_ || window == nullptr || !ClapEditor::apiSupported(window->api, false)) return false;
    return self.editor_->open(window->x11);
}

bool VostralClap::guiSetTransient(const clap_plugin_t*, const clap_window_t*) {
    // Transient parents concern floating windows, and only embedded ones are supported.
    return false;
}

void VostralClap::guiSuggestTitle(const clap_plugin_t*, const char*) {}

bool VostralClap::guiShow(const clap_plugin_t* plugin) {
    return of(plugin).editor_ != nullptr;
}

bool VostralClap::guiHide(const clap_plugin_t* plugin) {
    return of(plugin).editor_ != nullptr;
}

void VostralClap::onTimer(const clap_plugin_t* plugin, clap_id timer) {
    VostralClap& self = of(plugin);
    // The editor may already be gone when a tick arrives, hence the check; the editor itself
    // compares the timer id.
    if (self.editor_) self.editor_->timer(timer);
}

uint32_t VostralClap::audioPortCount(const clap_plugin_t*, bool) {
    return 1;
}

bool VostralClap::audioPortInfo(const clap_plugin_t* plugin, uint32_t index, bool input,
                                clap_audio_port_info_t* info) {
    const VostralClap& self = of(plugin);
    if (index != 0 || info == nullptr) return false;
    *info = {};
    info->id = 0;
    std::snprintf(info->name, sizeof info->name, "%s", input ? "Input" : "Output");
    info->flags = CLAP_AUDIO_PORT_IS_MAIN;
    // The same count that process() requires of both buffers before it renders.
    info->channel_count = self.channels_;
    info->port_type = self.channels_ == 2 ? CLAP_PORT_STEREO : CLAP_PORT_MONO;
    // No in-place pair is declared, so the host is not invited to use one buffer for both input
    // and output.
    info->in_place_pair = CLAP_INVALID_ID;
    return true;
}

}  // namespace zur::clap
