/*
 * Loads a VST3 module and drives one instance of it, handing the plug-in host objects whose first
 * member points at a static function table. The plug-in calls through that table with the object's
 * address, and self casts the address back to the Stream, ParamChanges, Handler, RunLoop or Frame
 * behind it. The table functions record what the plug-in asks for in plain containers that a test
 * reads afterwards. Instance sets arrangement, processing set-up, activation and processing in
 * that order and undoes the last two in reverse. A Module has to outlive the instances made from
 * its factory.
 */
#include "Vst3TestHost.h"

#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace vst3_host {

namespace {

// Host objects live on the test's stack: their reference counts are not kept.
constexpr size_t kMaxChannels = 8;

// Serves as both ref and unref, so a plug-in's calls cannot end an object's life. The object must
// therefore outlive whatever pointer the plug-in keeps to it.
uint32_t keep(void*) {
    return 1;
}

// The cast holds because get() hands out the struct's own address. T is not checked, so it has to
// match the table in which the calling lambda sits.
template <class T>
T& self(void* object) {
    return *static_cast<T*>(object);
}

// A miss also writes null to *out, so the caller is not left with an old pointer beside
// V3_NO_INTERFACE.
v3_result onlyUnknown(void* object, const v3_tuid iid, const v3_tuid own, void** out) {
    const bool known = v3_tuid_match(iid, v3_funknown_iid) || v3_tuid_match(iid, own);
    *out = known ? object : nullptr;
    return known ? V3_OK : V3_NO_INTERFACE;
}

// The three v3_funknown entries come first and the stream's follow directly, which is the order in
// which a caller looks them up in the table.
struct StreamTable {
    v3_funknown unknown;
    v3_bstream stream;
};
const StreamTable kStream{
    {[](void* s, const v3_tuid iid, void** out) { return onlyUnknown(s, iid, v3_bstream_iid, out); }, &keep,
     &keep},
    {[](void* s, void* buffer, int32_t size, int32_t* read) {
         auto& stream = self<Stream>(s);
         // A negative size counts as 0, and the subtraction cannot wrap because seeking and
         // reading keep `at` within the string. With 10 bytes, `at` 7 and size 8, 3 bytes are
         // copied; at the end a read gives 0 bytes and still V3_OK.
         const auto n = static_cast<int32_t>(
             std::min<size_t>(size_t(std::max(size, 0)), stream.bytes.size() - stream.at));
         std::memcpy(buffer, stream.bytes.data() + stream.at, size_t(n));
         stream.at += size_t(n);
         if (read) *read = n;
         return v3_result(V3_OK);
     },
     [](void* s, void* buffer, int32_t size, int32_t* written) {
         auto& stream = self<Stream>(s);
         // Bytes go to the end of the string and `at` stays where it is, so a stream filled by
         // get_state can be read from its start without a seek.
         stream.bytes.append(static_cast<const char*>(buffer), size_t(size));
         if (written) *written = size;
         return v3_result(V3_OK);
     },
     [](void* s, int64_t pos, int32_t mode, int64_t* result) {
         auto& stream = self<Stream>(s);
         // A mode other than SET or CUR counts from the end. The clamp then keeps `at` in range
         // for the read above: 10 bytes, `at` 4 and a move of -6 give 0, not -2.
         const int64_t base = mode == V3_SEEK_SET   ? 0
                              : mode == V3_SEEK_CUR ? int64_t(stream.at)
                                                    : int64_t(stream.bytes.size());
         stream.at = size_t(std::clamp<int64_t>(base + pos, 0, int64_t(stream.bytes.size())));
         if (result) *result = int64_t(stream.at);
         return v3_result(V3_OK);
     },
     [](void* s, int64_t* pos) {
         *pos = int64_t(self<Stream>(s).at);
         return v3_result(V3_OK);
     }}};

const v3_param_value_queue_cpp kQueue{
    {[](void* q, const v3_tuid iid, void** out) {
         return onlyUnknown(q, iid, v3_param_value_queue_iid, out);
     },
     &keep, &keep},
    {[](void* q) { return self<ParamChanges::Queue>(q).id; },
     [](void* q) { return int32_t(self<ParamChanges::Queue>(q).points.size()); },
     [](void* q, int32_t index, int32_t* offset, double* value) {
         const auto& points = self<ParamChanges::Queue>(q).points;
         // The sign is tested first, since a negative index turned into size_t would be a huge
         // number.
         if (index < 0 || size_t(index) >= points.size()) return v3_result(V3_INVALID_ARG);
         *offset = points[size_t(index)].first;
         *value = points[size_t(index)].second;
         return v3_result(V3_OK);
     },
     [](void* q, int32_t offset, double value, int32_t* index) {
         auto& points = self<ParamChanges::Queue>(q).points;
         // The point is appended without sorting, so its index is the last one and the caller has
         // to add points in sample order.
         points.emplace_back(offset, value);
         if (index) *index = int32_t(points.size() - 1);
         return v3_result(V3_OK);
     }}};

const v3_param_changes_cpp kChanges{
    {[](void* c, const v3_tuid iid, void** out) { return onlyUnknown(c, iid, v3_param_changes_iid, out); },
     &keep, &keep},
    {[](void* c) { return int32_t(self<ParamChanges>(c).queues.size()); },
     [](void* c, int32_t index) -> v3_param_value_queue** {
         auto& queues = self<ParamChanges>(c).queues;
         if (index < 0 || size_t(index) >= queues.size()) return nullptr;
         // The queue's address can stand for an interface pointer because its first member is the
         // table pointer.
         return reinterpret_cast<v3_param_value_queue**>(&queues[size_t(index)]);
     },
     [](void* c, v3_param_id* id, int32_t* index) -> v3_param_value_queue** {
         auto& queues = self<ParamChanges>(c).queues;
         // A parameter that already has a queue gets the same one back, so an ID appears once in
         // the list. A new queue goes at the end, which leaves the addresses of a deque's other
         // elements valid.
         auto queue = std::find_if(queues.begin(), queues.end(),
                                   [id](const ParamChanges::Queue& q) { return q.id == *id; });
         if (queue == queues.end())
             queue = queues.insert(queues.end(), ParamChanges::Queue{&kQueue, *id, {}});
         if (index) *index = int32_t(queue - queues.begin());
         return reinterpret_cast<v3_param_value_queue**>(&*queue);
     }}};

struct HandlerTable {
    v3_funknown unknown;
    v3_component_handler handler;
};
const HandlerTable kHandler{{[](void* h, const v3_tuid iid, void** out) {
                                 RunLoop* loop = self<Handler>(h).loop;
                                 // The run loop is a separate object, so the pointer given out is
                                 // the loop's and not the handler's. Without a loop the query
                                 // falls through and is refused.
                                 if (loop != nullptr && v3_tuid_match(iid, v3_run_loop_iid)) {
                                     *out = loop;
                                     return v3_result(V3_OK);
                                 }
                                 return onlyUnknown(h, iid, v3_component_handler_iid, out);
                             },
                             &keep, &keep},
                            {[](void* h, v3_param_id id) {
                                 self<Handler>(h).edits.push_back({'b', id, 0});
                                 return v3_result(V3_OK);
                             },
                             [](void* h, v3_param_id id, double value) {
                                 self<Handler>(h).edits.push_back({'p', id, value});
                                 return v3_result(V3_OK);
                             },
                             [](void* h, v3_param_id id) {
                                 self<Handler>(h).edits.push_back({'e', id, 0});
                                 return v3_result(V3_OK);
                             },
                             [](void* h, int32_t flags) {
                                 // The flags are recorded and not acted on, so a test sees the
                                 // request but has to restart the instance itself.
                                 self<Handler>(h).restarts.push_back(flags);
                                 return v3_result(V3_OK);
                             }}};

// Offers timers and refuses event handlers, so a plug-in has to do its periodic work from a timer.
// The period is stored for tests to read; fire() does not wait for it.
const v3_run_loop_cpp kRunLoop{
    {[](void* l, const v3_tuid iid, void** out) { return onlyUnknown(l, iid, v3_run_loop_iid, out); }, &keep,
     &keep},
    {[](void*, v3_event_handler**, int) { return v3_result(V3_NOT_IMPLEMENTED); },
     [](void*, v3_event_handler**) { return v3_result(V3_NOT_IMPLEMENTED); },
     [](void* l, v3_timer_handler** timer, uint64_t ms) {
         self<RunLoop>(l).timers.push_back({timer, ms});
         return v3_result(V3_OK);
     },
     [](void* l, v3_timer_handler** timer) {
         auto& timers = self<RunLoop>(l).timers;
         const auto erased =
             std::erase_if(timers, [timer](const RunLoop::Timer& t) { return t.handler == timer; });
         // An unknown handler erases 0 entries and is reported as V3_INVALID_ARG, which shows a
         // plug-in stopping a timer it had not registered.
         return v3_result(erased == 1 ? V3_OK : V3_INVALID_ARG);
     }}};

const v3_plugin_frame_cpp kFrame{{[](void* f, const v3_tuid iid, void** out) {
                                      if (v3_tuid_match(iid, v3_run_loop_iid)) {
                                          *out = &self<Frame>(f).loop;
                                          return v3_result(V3_OK);
                                      }
                                      return onlyUnknown(f, iid, v3_plugin_frame_iid, out);
                                  },
                                  &keep, &keep},
                                 {[](void* f, v3_plugin_view** view, v3_view_rect* rect) {
                                     // The request is recorded before the view answers, so it
                                     // stays visible even if on_size fails. The view gets its new
                                     // size inside its own resize call.
                                     self<Frame>(f).resizes.push_back(*rect);
                                     return v3_cpp_obj(view)->on_size(view, rect);
                                 }}};

}  // namespace

// Each failure leaves factory null and a reason in error_, so loaded() is the test to make before
// the factory is used.
Module::Module(const std::string& path) {
    // Kept mapped after dlclose, as hosts keep modules: what its static objects hold stays reachable for
    // the leak checker, and each test loads the same module again.
    library_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (library_ == nullptr) {
        error_ = dlerror();
        return;
    }
    auto entry = reinterpret_cast<bool (*)(void*)>(dlsym(library_, "ModuleEntry"));
    exit_ = reinterpret_cast<bool (*)()>(dlsym(library_, "ModuleExit"));
    auto getFactory = reinterpret_cast<v3_plugin_factory** (*)()>(dlsym(library_, "GetPluginFactory"));
    if (entry == nullptr || exit_ == nullptr || getFactory == nullptr) {
        error_ = "the module lacks ModuleEntry, ModuleExit or GetPluginFactory";
        return;
    }
    if (!entry(library_)) {
        error_ = "ModuleEntry refused";
        // With exit_ cleared, the destructor does not call ModuleExit for an entry that refused.
        exit_ = nullptr;
        return;
    }
    factory = getFactory();
    if (factory == nullptr) error_ = "GetPluginFactory returned nothing";
}

// The factory's code lives in the module, so its reference is given back before ModuleExit, and
// the library is closed last.
Module::~Module() {
    if (factory != nullptr) release(factory);
    if (exit_ != nullptr) exit_();
    if (library_ != nullptr) dlclose(library_);
}

// Works on an object of unknown interface because each table begins with the v3_funknown entries.
// A plug-in object's answer carries a reference that the caller has to release.
void* query(void* object, const v3_tuid iid) {
    void* found = nullptr;
    auto* unknown = *static_cast<v3_funknown**>(object);
    return unknown->query_interface(object, iid, &found) == V3_OK ? found : nullptr;
}

// Passes on the count that unref reports, so a test can see 0 when the last reference goes.
uint32_t release(void* object) {
    return (*static_cast<v3_funknown**>(object))->unref(object);
}

Stream::Stream() : table(&kStream) {}
Stream::Stream(std::string b) : table(&kStream), bytes(std::move(b)) {}

ParamChanges::ParamChanges() : table(&kChanges) {}

// Points for one ID share a queue: adding an ID at 200 and again at 400 gives one queue with two
// points. Nothing is sorted, so add them with rising offsets.
void ParamChanges::add(v3_param_id id, int32_t offset, double normalised) {
    auto queue = std::find_if(queues.begin(), queues.end(), [id](const Queue& q) { return q.id == id; });
    if (queue == queues.end()) queue = queues.insert(queues.end(), Queue{&kQueue, id, {}});
    queue->points.emplace_back(offset, normalised);
}

Handler::Handler(RunLoop* l) : table(&kHandler), loop(l) {}
RunLoop::RunLoop() : table(&kRunLoop) {}

// A timer may stop itself, or another, from its callback.
void RunLoop::fire() {
    // Callbacks change `timers`, which would invalidate iterators into it, so the loop runs over a
    // copy. A timer registered during the round waits for the next one.
    const std::vector<Timer> due = timers;
    for (const Timer& t : due) {
        const bool still = std::any_of(timers.begin(), timers.end(),
                                       [&t](const Timer& s) { return s.handler == t.handler; });
        if (still) v3_cpp_obj(t.handler)->on_timer(t.handler);
    }
}

Frame::Frame() : table(&kFrame) {}

Instance::Instance(v3_plugin_factory** factory) {
    // The class is the factory's first, by the ID its class info gives.
    v3_class_info info{};
    void* made = nullptr;
    // The order matters: class_id is read only once get_class_info has filled it. On failure the
    // pointers stay null and created() is false.
    if (v3_cpp_obj(factory)->get_class_info(factory, 0, &info) != V3_OK ||
        v3_cpp_obj(factory)->create_instance(factory, info.class_id, v3_component_iid, &made) != V3_OK)
        return;
    component = static_cast<v3_component**>(made);
    if (v3_cpp_obj_initialize(component, nullptr) != V3_OK) return;
    processor = static_cast<v3_audio_processor**>(query(component, v3_audio_processor_iid));
    controller = static_cast<v3_edit_controller**>(query(component, v3_edit_controller_iid));
}

// A host's order: inactive, the controller's references, then the component terminated and released.
Instance::~Instance() {
    stop();
    if (controller != nullptr) release(controller);
    if (processor != nullptr) release(processor);
    if (component != nullptr) {
        v3_cpp_obj_terminate(component);
        release(component);
    }
}

// Stops at the first refusal. A channel count other than 1 means stereo.
bool Instance::start(double rate, int32_t block, int32_t mode, int channels) {
    v3_speaker_arrangement arrangement = channels == 1 ? V3_SPEAKER_M : (V3_SPEAKER_L | V3_SPEAKER_R);
    if (proc()->set_bus_arrangements(processor, &arrangement, 1, &arrangement, 1) != V3_OK) return false;
    // Overwrites processMode, so a test that wants another mode in its blocks has to set it after
    // start().
    processMode = mode;
    v3_process_setup setup{mode, V3_SAMPLE_32, block, rate};
    if (proc()->setup_processing(processor, &setup) != V3_OK) return false;
    if (comp()->set_active(component, 1) != V3_OK) return false;
    // Set before processing is switched on, so stop() still deactivates the component if
    // set_processing refuses.
    active_ = true;
    return proc()->set_processing(processor, 1) == V3_OK;
}

// The flag makes a second call do nothing, which lets a test stop an instance that the destructor
// stops again.
void Instance::stop() {
    if (!active_) return;
    proc()->set_processing(processor, 0);
    comp()->set_active(component, 0);
    active_ = false;
}

v3_result Instance::process(Planar& out, const Planar& in, ParamChanges* changes, v3_process_context* context,
                            ParamChanges* heard) {
    // On the stack: a host's process call allocates nothing either.
    std::array<float*, kMaxChannels> inputs{}, outputs{};
    // The bus structure has one non-const pointer type for both directions, hence the cast on
    // input.
    for (size_t c = 0; c < in.size() && c < kMaxChannels; ++c) inputs[c] = const_cast<float*>(in[c].data());
    for (size_t c = 0; c < out.size() && c < kMaxChannels; ++c) outputs[c] = out[c].data();
    v3_audio_bus_buffers input{};
    input.num_channels = int32_t(in.size());
    input.channel_buffers_32 = inputs.data();
    v3_audio_bus_buffers output{};
    output.num_channels = int32_t(out.size());
    output.channel_buffers_32 = outputs.data();
    v3_process_data data{};
    data.process_mode = processMode;
    data.symbolic_sample_size = V3_SAMPLE_32;
    // The first input channel sets the block length, so the output channels need at least as many
    // samples. An empty Planar gives 0 frames, which is how a test sends parameter changes without
    // audio.
    data.nframes = in.empty() ? 0 : int32_t(in[0].size());
    data.num_input_buses = data.num_output_buses = 1;
    data.inputs = &input;
    data.outputs = &output;
    data.input_params = changes ? changes->get() : nullptr;
    data.output_params = heard ? heard->get() : nullptr;
    data.ctx = context;
    return proc()->process(processor, &data);
}

}  // namespace vst3_host
