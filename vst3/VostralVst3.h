#pragma once

#include <travesty/audio_processor.h>
#include <travesty/component.h>
#include <travesty/edit_controller.h>
#include <travesty/unit.h>

#include <array>
#include <atomic>
#include <bitset>
#include <cstdint>
#include <vector>

#include "platform/au/AudioUnitUtilities.h"
#include "platform/au/ComponentRecords.h"
#include "plugin/Vostral.h"

namespace zur::vst3 {

class Vst3View;

// One VST3 instance: the component, its audio processor and its edit controller in a single object (a
// host asking the component for the controller gets the same object), a thin adapter over the same
// Vostral object the component wraps. Parameters keep the component's IDs, the state is the component's
// class info as an XML property list (the bytes of a preset file and of the CLAP state, so a state moves
// between formats), the factory presets are the root unit's program list, and the monitor branch is heard
// only when the host processes in real time.
//
// The editor is the panel every host shows, embedded into the host's window; what the user does there
// reaches the host through the component handler as begin, perform and end edits.
//
// Threads follow VST3's: everything on the main thread but process(), which runs on the audio thread and
// allocates, locks and logs nothing. The reference count may move on any thread.
class VostralVst3 {
  public:
    // The parameter the host changes presets with; beyond the component's own IDs.
    static constexpr v3_param_id kProgramParam = 0x50524F47;  // 'PROG'
    static constexpr int32_t kProgramList = 1;

    VostralVst3();
    ~VostralVst3();
    VostralVst3(const VostralVst3&) = delete;
    VostralVst3& operator=(const VostralVst3&) = delete;

    // Any thread. The interface `iid` names, with a reference the caller owns; V3_NO_INTERFACE otherwise.
    v3_result query(const v3_tuid iid, void** out);
    uint32_t ref();
    uint32_t unref();

    // Main thread, for the editor: the unit as a component instance, which the panel calls as any host's
    // editor does, and the view's going.
    AudioComponentInstance instance() { return &instance_; }
    void viewClosed(const Vst3View* view);

  private:
    // What the host holds: the address of one of these, whose first member is the interface's table.
    struct Face {
        const void* table;
        VostralVst3* owner;
    };
    static VostralVst3& of(void* self);

    // FUnknown, shared by every face. Any thread.
    static v3_result queryInterface(void* self, const v3_tuid iid, void** out);
    static uint32_t addRef(void* self);
    static uint32_t release(void* self);
    // IPluginBase. Main thread.
    static v3_result initialize(void* self, v3_funknown** context);
    static v3_result terminate(void* self);

    // IComponent. Main thread.
    static v3_result controllerClassId(void* self, v3_tuid id);
    static v3_result setIoMode(void* self, int32_t mode);
    static int32_t busCount(void* self, int32_t media, int32_t direction);
    static v3_result busInfo(void* self, int32_t media, int32_t direction, int32_t index, v3_bus_info* info);
    static v3_result routingInfo(void* self, v3_routing_info* in, v3_routing_info* out);
    static v3_result activateBus(void* self, int32_t media, int32_t direction, int32_t index, v3_bool on);
    static v3_result setActive(void* self, v3_bool on);
    static v3_result setState(void* self, v3_bstream** stream);
    static v3_result getState(void* self, v3_bstream** stream);

    // IAudioProcessor. Main thread, but process() on the audio thread.
    static v3_result setBusArrangements(void* self, v3_speaker_arrangement* inputs, int32_t inputCount,
                                        v3_speaker_arrangement* outputs, int32_t outputCount);
    static v3_result busArrangement(void* self, int32_t direction, int32_t index,
                                    v3_speaker_arrangement* out);
    static v3_result canProcessSampleSize(void* self, int32_t size);
    static uint32_t latencySamples(void* self);
    static v3_result setupProcessing(void* self, v3_process_setup* setup);
    static v3_result setProcessing(void* self, v3_bool on);
    static v3_result process(void* self, v3_process_data* data);
    static uint32_t tailSamples(void* self);

    // IEditController. Main thread.
    static v3_result setComponentState(void* self, v3_bstream** stream);
    static v3_result setControllerState(void* self, v3_bstream** stream);
    static v3_result getControllerState(void* self, v3_bstream** stream);
    static int32_t parameterCount(void* self);
    static v3_result parameterInfo(void* self, int32_t index, v3_param_info* info);
    static v3_result stringForValue(void* self, v3_param_id id, double normalised, v3_str_128 text);
    static v3_result valueForString(void* self, v3_param_id id, int16_t* text, double* normalised);
    static double normalisedToPlain(void* self, v3_param_id id, double normalised);
    static double plainToNormalised(void* self, v3_param_id id, double plain);
    static double normalisedValue(void* self, v3_param_id id);
    static v3_result setNormalisedValue(void* self, v3_param_id id, double normalised);
    static v3_result setComponentHandler(void* self, v3_component_handler** handler);
    static v3_plugin_view** createView(void* self, const char* name);

    // IUnitInfo: one root unit whose program list is the factory presets. Main thread.
    static int32_t unitCount(void* self);
    static v3_result unitInfo(void* self, int32_t index, v3_unit_info* info);
    static int32_t programListCount(void* self);
    static v3_result programListInfo(void* self, int32_t index, v3_program_list_info* info);
    static v3_result programName(void* self, int32_t list, int32_t index, v3_str_128 name);
    static v3_result programInfo(void* self, int32_t list, int32_t index, const char* attribute,
                                 v3_str_128 value);
    static v3_result hasPitchNames(void* self, int32_t list, int32_t index);
    static v3_result pitchName(void* self, int32_t list, int32_t index, int16_t pitch, v3_str_128 name);
    static int32_t selectedUnit(void* self);
    static v3_result selectUnit(void* self, int32_t unit);
    static v3_result unitByBus(void* self, int32_t media, int32_t direction, int32_t bus, int32_t channel,
                               int32_t* unit);
    static v3_result setUnitProgramData(void* self, int32_t list, int32_t index, v3_bstream** data);

    static const v3_component_cpp kComponent;
    static const v3_audio_processor_cpp kProcessor;
    static const v3_edit_controller_cpp kController;
    static const v3_unit_information_cpp kUnits;
    static const v3_process_context_requirements_cpp kContextNeeds;
    static const v3_timer_handler_cpp kRestartTimer;

    // ITimerHandler on the host's run loop: a restart asked for during a host's call, delivered after it.
    // Main thread.
    static void onRestartTimer(void* self);

    // IProcessContextRequirements: the tempo, for the delay's note values. Any thread.
    static uint32_t contextNeeds(void* self);
    // The host's tempo as the component's hosts report it; 0 (the plug-in's 120 BPM) until one arrives.
    // Audio thread, and the main thread for the tail.
    static OSStatus beatAndTempo(void* self, Float64* beat, Float64* tempo);

    // Audio thread.
    v3_result processBlock(v3_process_data& data);
    int32_t nextChange(v3_param_changes** changes, int32_t queues, int32_t frames);
    void applyChanges(v3_param_changes** changes, int32_t queues, int32_t upTo, int32_t frames);
    void render(const v3_process_data& data, int32_t from, int32_t to);
    // The meters that moved, as the block's output parameter changes at its last sample.
    void sendMeters(v3_param_changes** changes, int32_t frames);
    // Main or audio thread: the set-up's processing mode, or a block's where the host changes it there.
    void followProcessMode(int32_t mode);
    // Main thread.
    bool isParameter(v3_param_id id) const { return id < params_.size(); }
    void applyProgram(double normalised);
    int32_t programIndex(double normalised) const;
    int32_t presentProgram() const;
    void followLatency();
    void restart(int32_t flags);
    // A restart asked for while the host is calling the plug-in goes out once the call is over, from the
    // host's run loop: hosts may hold their own locks around the call. False without a run loop.
    bool restartLater(int32_t flags);
    void stopRestartTimer();

    static void editorHeard(void* self, void* object, const AudioUnitEvent* event, UInt64 time,
                            AudioUnitParameterValue value);

    Face component_{&kComponent, this};
    Face processor_{&kProcessor, this};
    Face controller_{&kController, this};
    Face units_{&kUnits, this};
    Face contextNeeds_{&kContextNeeds, this};
    Face restartTimer_{&kRestartTimer, this};
    std::atomic<uint32_t> refs_{0};

    // The unit as a component instance, so the editor addresses it as any host's editor does.
    ComponentInstanceRecord instance_{};
    Vostral* vostral_ = nullptr;
    std::vector<ParamDef> params_;
    std::vector<PresetDef> presets_;
    v3_component_handler** handler_ = nullptr;
    v3_run_loop** hostLoop_ = nullptr;  // the handler's, where the host offers one
    int32_t pendingRestart_ = 0;
    bool restartTimerRunning_ = false;
    bool hostChoosesProgram_ = false;
    Vst3View* view_ = nullptr;
    AUEventListenerRef listener_ = nullptr;

    uint32_t channels_ = 2;
    double sampleRate_ = 48000;
    int32_t maxFrames_ = 1024;
    bool active_ = false;
    std::atomic<double> bpm_{0};
    std::atomic<UInt32> offline_{0};
    std::array<double, VostralParam::kMeters> sentMeters_{};  // audio thread: what the host last heard
    bool loadingState_ = false;
    static constexpr uint32_t kUnreported = ~0u;
    uint32_t reportedLatency_ = kUnreported;
    std::bitset<VostralParam::kCount> gestures_;  // the editor's edits under way
    // Audio thread: each parameter queue's next point in the block being processed. A block's queues
    // beyond these (more than one per parameter) are not read.
    static constexpr int32_t kMaxQueues = 256;
    std::array<int32_t, kMaxQueues> nextPoint_{};
};

}  // namespace zur::vst3
