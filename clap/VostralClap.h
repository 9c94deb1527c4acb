#pragma once

#include <clap/ext/audio-ports.h>
#include <clap/ext/latency.h>
#include <clap/ext/params.h>
#include <clap/ext/state.h>
#include <clap/plugin.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "plugin/Vostral.h"

namespace zur::clap {

// One CLAP instance: a thin adapter over the same Vostral object the component wraps. Parameter events
// become parameter writes at their sample positions, the state is the component's class info as an XML
// property list (the bytes of a preset file, so a state moves between formats), and the latency is the
// chain's. CLAP 1.1 has no way to say a render is offline, so an instance always renders as a live host
// does: the monitor reverb and delay are heard.
//
// Threads follow CLAP's: construction, activation, parameter information and state on the main thread;
// process() and flush() on the audio thread, allocating, locking and logging nothing.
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
    // clap.audio-ports
    static uint32_t audioPortCount(const clap_plugin_t* plugin, bool input);
    static bool audioPortInfo(const clap_plugin_t* plugin, uint32_t index, bool input,
                              clap_audio_port_info_t* info);

    void apply(const clap_event_header_t* event);
    void render(const clap_process_t& process, uint32_t from, uint32_t to);

    clap_plugin_t plugin_;
    const clap_host_t* host_;
    uint32_t channels_;
    std::unique_ptr<Vostral> vostral_;
    std::vector<ParamDef> params_;
    bool active_ = false;
};

}  // namespace zur::clap
