#pragma once

#include <clap/ext/audio-ports.h>
#include <clap/ext/gui.h>
#include <clap/ext/latency.h>
#include <clap/ext/params.h>
#include <clap/ext/state.h>
#include <clap/ext/timer-support.h>
#include <clap/plugin.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "clap/ClapEditor.h"
#include "framework/SpscQueue.h"
#include "platform/au/AudioUnitUtilities.h"
#include "platform/au/ComponentRecords.h"
#include "plugin/Vostral.h"

namespace zur::clap {

// One CLAP instance: a thin adapter over the same Vostral object the component wraps. Parameter events
// become parameter writes at their sample positions, the state is the component's class info as an XML
// property list (the bytes of a preset file, so a state moves between formats), and the latency is the
// chain's. CLAP 1.1 has no way to say a render is offline, so an instance always renders as a live host
// does: the monitor reverb and delay are heard.
//
// The editor is the panel every host shows, embedded into the host's window; what the user does there
// reaches the host as gesture and value events from the next process() or flush(), so the host records
// it as automation.
//
// Threads follow CLAP's: construction, activation, parameter information, state and the editor on the
// main thread; process() and flush() on the audio thread, allocating, locking and logging nothing.
class VostralClap {
  public:
    VostralClap(const clap_plugin_descriptor_t* descriptor, const clap_host_t* host, uint32_t channels);
    ~VostralClap();
    VostralClap(const VostralClap&) = delete;
    VostralClap& operator=(const VostralClap&) = delete;

    const clap_plugin_t* plugin() const { return &plugin_; }

  private:
    static VostralClap& of(const clap_plugin_t* plugin);

    // clap_plugin
    static bool init(const clap_plugin_t* plugin);
    static void destroy(const clap_plugin_t* plugin);
    static bool activate(const clap_plugin_t* plugin, double sampleRate, uint32_t minFrames,
                         uint32_t maxFrames);
    static void deactivate(const clap_plugin_t* plugin);
    static bool startProcessing(const clap_plugin_t* plugin);
    static void stopProcessing(const clap_plugin_t* plugin);
    static void reset(const clap_plugin_t* plugin);
    static clap_process_status process(const clap_plugin_t* plugin, const clap_process_t* process);
    static const void* extension(const clap_plugin_t* plugin, const char* id);
    static void onMainThread(const clap_plugin_t* plugin);

    // clap.params
    static uint32_t paramCount(const clap_plugin_t* plugin);
    static bool paramInfo(const clap_plugin_t* plugin, uint32_t index, clap_param_info_t* info);
    static bool paramValue(const clap_plugin_t* plugin, clap_id id, double* value);
    static bool valueToText(const clap_plugin_t* plugin, clap_id id, double value, char* text, uint32_t size);
    static bool textToValue(const clap_plugin_t* plugin, clap_id id, const char* text, double* value);
    static void flush(const clap_plugin_t* plugin, const clap_input_events_t* in,
                      const clap_output_events_t* out);
    // clap.state
    static bool saveState(const clap_plugin_t* plugin, const clap_ostream_t* stream);
    static bool loadState(const clap_plugin_t* plugin, const clap_istream_t* stream);
    // clap.latency
    static uint32_t latency(const clap_plugin_t* plugin);
    // clap.gui and clap.timer-support
    static bool guiApiSupported(const clap_plugin_t* plugin, const char* api, bool floating);
    static bool guiPreferredApi(const clap_plugin_t* plugin, const char** api, bool* floating);
    static bool guiCreate(const clap_plugin_t* plugin, const char* api, bool floating);
    static void guiDestroy(const clap_plugin_t* plugin);
    static bool guiSetScale(const clap_plugin_t* plugin, double scale);
    static bool guiGetSize(const clap_plugin_t* plugin, uint32_t* width, uint32_t* height);
    static bool guiCanResize(const clap_plugin_t* plugin);
    static bool guiResizeHints(const clap_plugin_t* plugin, clap_gui_resize_hints_t* hints);
    static bool guiAdjustSize(const clap_plugin_t* plugin, uint32_t* width, uint32_t* height);
    static bool guiSetSize(const clap_plugin_t* plugin, uint32_t width, uint32_t height);
    static bool guiSetParent(const clap_plugin_t* plugin, const clap_window_t* window);
    static bool guiSetTransient(const clap_plugin_t* plugin, const clap_window_t* window);
    static void guiSuggestTitle(const clap_plugin_t* plugin, const char* title);
    static bool guiShow(const clap_plugin_t* plugin);
    static bool guiHide(const clap_plugin_t* plugin);
    static void onTimer(const clap_plugin_t* plugin, clap_id timer);
    // clap.audio-ports
    static uint32_t audioPortCount(const clap_plugin_t* plugin, bool input);
    static bool audioPortInfo(const clap_plugin_t* plugin, uint32_t index, bool input,
                              clap_audio_port_info_t* info);

    // What the editor did, on its way from the main thread to the host's event list.
    struct EditorEvent {
        uint16_t type;  // CLAP_EVENT_PARAM_GESTURE_BEGIN, _END or CLAP_EVENT_PARAM_VALUE
        clap_id param;
        double value;
    };
    static void editorHeard(void* self, void* object, const AudioUnitEvent* event, UInt64 time,
                            AudioUnitParameterValue value);
    // Main thread: the host reads every value again (after a state or preset load).
    void rescanValues() const;
    void sendEditorEvents(const clap_output_events_t* out);

    // Audio thread: asks the host to restart the plug-in when the latency moved from what it last read.
    void followLatency();
    void apply(const clap_event_header_t* event);
    void render(const clap_process_t& process, uint32_t from, uint32_t to);

    clap_plugin_t plugin_;
    const clap_host_t* host_;
    uint32_t channels_;
    // The unit as a component instance, so the editor addresses it as any host's editor does.
    ComponentInstanceRecord instance_{};
    Vostral* vostral_ = nullptr;
    std::vector<ParamDef> params_;
    bool active_ = false;
    std::unique_ptr<ClapEditor> editor_;
    AUEventListenerRef listener_ = nullptr;
    bool loadingState_ = false;
    static constexpr uint32_t kUnreported = ~0u;
    std::atomic<uint32_t> reportedLatency_{kUnreported};
    std::atomic<bool> restartRequested_{false};
    SpscQueue<EditorEvent, 1024> editorEvents_;
};

}  // namespace zur::clap
