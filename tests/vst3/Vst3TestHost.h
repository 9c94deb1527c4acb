// A small VST3 host for the tests: the module loaded through its Linux entry points, the objects a host
// hands a plug-in (byte streams, parameter queues, a component handler, a frame with a run loop), and
// one instance driven as a host drives it.
#pragma once

#include <travesty/audio_processor.h>
#include <travesty/component.h>
#include <travesty/edit_controller.h>
#include <travesty/factory.h>
#include <travesty/unit.h>
#include <travesty/view.h>

#include <deque>
#include <string>
#include <utility>
#include <vector>

namespace vst3_host {

// The module as a Linux host loads it: dlopen, ModuleEntry, GetPluginFactory; ModuleExit and dlclose last.
class Module {
  public:
    explicit Module(const std::string& path);
    ~Module();
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    bool loaded() const { return factory != nullptr; }
    const std::string& error() const { return error_; }

    v3_plugin_factory** factory = nullptr;

  private:
    void* library_ = nullptr;
    bool (*exit_)() = nullptr;
    std::string error_;
};

// The interface `iid` of a plug-in or host object, or null.
void* query(void* object, const v3_tuid iid);
uint32_t release(void* object);

// A byte stream over a string, as hosts hand to get_state and set_state.
struct Stream {
    Stream();
    explicit Stream(std::string bytes);
    v3_bstream** get() { return reinterpret_cast<v3_bstream**>(this); }

    const void* table;
    std::string bytes;
    size_t at = 0;
};

// The parameter changes of one block: a queue per parameter, points in sample order.
struct ParamChanges {
    struct Queue {
        const void* table;
        v3_param_id id;
        std::vector<std::pair<int32_t, double>> points;
    };
    ParamChanges();
    void add(v3_param_id id, int32_t offset, double normalised);
    v3_param_changes** get() { return reinterpret_cast<v3_param_changes**>(this); }

    const void* table;
    std::deque<Queue> queues;  // stable addresses for the queue pointers handed out
};

// The host's run loop: its timers, fired by the test.
struct RunLoop {
    struct Timer {
        v3_timer_handler** handler;
        uint64_t periodMs;
    };
    RunLoop();
    void fire();

    const void* table;
    std::vector<Timer> timers;
};

// The host's component handler: every edit and restart request, in order, and the host's run loop if
// it offers one.
struct Handler {
    struct Edit {
        char kind;  // 'b'egin, 'p'erform, 'e'nd
        v3_param_id id;
        double value;
    };
    explicit Handler(RunLoop* loop = nullptr);
    v3_component_handler** get() { return reinterpret_cast<v3_component_handler**>(this); }

    const void* table;
    RunLoop* loop;
    std::vector<Edit> edits;
    std::vector<int32_t> restarts;
};

// The frame a view is set in: the sizes it is asked for, and the run loop it offers.
struct Frame {
    Frame();
    v3_plugin_frame** get() { return reinterpret_cast<v3_plugin_frame**>(this); }

    const void* table;
    RunLoop loop;
    std::vector<v3_view_rect> resizes;
};

using Planar = std::vector<std::vector<float>>;

// One instance from the factory, as a host holds it: the component, and its processor and controller
// asked of it.
class Instance {
  public:
    explicit Instance(v3_plugin_factory** factory);
    ~Instance();
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    bool created() const { return component && processor && controller; }
    // Bus arrangement, set-up and activation; `mode` is V3_REALTIME or V3_OFFLINE.
    bool start(double rate, int32_t block, int32_t mode = V3_REALTIME, int channels = 2);
    void stop();
    // One block of audio through process(), with the block's parameter changes and transport, and where
    // the plug-in's own changes go.
    v3_result process(Planar& out, const Planar& in, ParamChanges* changes = nullptr,
                      v3_process_context* context = nullptr, ParamChanges* heard = nullptr);

    v3_component* comp() const { return v3_cpp_obj(component); }
    v3_audio_processor* proc() const { return v3_cpp_obj(processor); }
    v3_edit_controller* ctrl() const { return v3_cpp_obj(controller); }
    double normalised(v3_param_id id) const { return ctrl()->get_parameter_normalised(controller, id); }
    double plain(v3_param_id id) const {
        return ctrl()->normalised_parameter_to_plain(controller, id, normalised(id));
    }

    v3_component** component = nullptr;
    v3_audio_processor** processor = nullptr;
    v3_edit_controller** controller = nullptr;
    int32_t processMode = V3_REALTIME;  // what each block's data says: the set-up's, unless changed

  private:
    bool active_ = false;
};

}  // namespace vst3_host
