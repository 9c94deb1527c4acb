#pragma once

#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <memory>

#include "lv2/FactoryPresetMatch.h"
#include "lv2/VostralPorts.h"
#include "plugin/Vostral.h"

namespace zur::lv2 {

// One LV2 instance: a thin adapter that drives the same Vostral object the component wraps. Control
// ports become parameter writes, the free-wheeling port the offline-render property, the host's
// tempo the beat-and-tempo callback, and the state extension the class-info "data" block and name.
//
// Threads follow LV2's classes: the constructor, activate and the state calls run on a host thread
// that never overlaps run(); run() runs on the audio thread.
class VostralLV2 {
  public:
    // Main thread. `map` may be null: the host's tempo and saved state then go unheard.
    VostralLV2(double sampleRate, uint32_t channels, const LV2_URID_Map* map);
    ~VostralLV2();

    VostralLV2(const VostralLV2&) = delete;
    VostralLV2& operator=(const VostralLV2&) = delete;

    // Any thread but the audio thread's run(): a port's buffer, or null when the host disconnects it.
    void connectPort(uint32_t port, void* data);
    // Main thread: clears all signal state before the host starts running the instance.
    void activate();
    // Audio thread: allocates, locks and logs nothing.
    void run(uint32_t frames);

    // Main thread, never during run().
    LV2_State_Status save(LV2_State_Store_Function store, LV2_State_Handle handle) const;
    LV2_State_Status restore(LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle);

  private:
    struct Urids {
        LV2_URID atomBlank = 0, atomObject = 0, atomFloat = 0, atomDouble = 0, atomInt = 0, atomLong = 0;
        LV2_URID atomChunk = 0, atomString = 0;
        LV2_URID timePosition = 0, timeBeatsPerMinute = 0;
        LV2_URID stateData = 0, stateName = 0;
    };

    static OSStatus beatAndTempo(void* self, Float64* beat, Float64* tempo);
    void mapUris(const LV2_URID_Map& map);
    void readTempo();
    // True when a control port changed since the last run.
    bool applyControls();
    void recognisePreset();
    int32_t presentPresetNumber() const;
    void setOfflineRender(bool offline);
    void writeOutputs();

    std::unique_ptr<Vostral> vostral_;
    uint32_t channels_;
    bool mapped_ = false;
    Urids urids_;

    const float* controls_[VostralPorts::kParameters] = {};
    float lastControls_[VostralPorts::kParameters] = {};
    float* meters_[VostralPorts::kMeters] = {};
    float* latency_ = nullptr;
    const float* freeWheeling_ = nullptr;
    const float* enabled_ = nullptr;
    const LV2_Atom_Sequence* control_ = nullptr;
    const float* inputs_[2] = {};
    float* outputs_[2] = {};

    float* heartbeat_ = nullptr;
    float* presetNumber_ = nullptr;
    FactoryPresetMatch presets_;
    uint32_t renders_ = 0;
    int32_t presentPreset_ = 0;  // as the heartbeat's neighbour port reports it

    float lastBypass_ = -1.0f;
    int offline_ = -1;  // the offline-render switch last set: -1 before the first
    double bpm_ = 0.0;  // the host's tempo, 0 until it sends one
};

}  // namespace zur::lv2
