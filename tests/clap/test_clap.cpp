// vostral.clap as a CLAP host meets it: loaded through its entry point and factory, its parameters,
// state, latency and audio checked against the component it adapts.
#include <clap/entry.h>
#include <clap/ext/audio-ports.h>
#include <clap/ext/gui.h>
#include <clap/ext/latency.h>
#include <clap/ext/params.h>
#include <clap/ext/state.h>
#include <clap/ext/timer-support.h>
#include <clap/plugin-factory.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/cf/CFPropertyList.h"
#include "plugin/Vostral.h"
#include "protocol/VostralProtocol.h"
#include "support/DisplayServer.h"
#include "support/IsolatedSettings.h"
#include "support/Signals.h"

// After GoogleTest: Xlib defines macros (None, Bool) that its headers use as names.
#include <X11/Xlib.h>

namespace {

using enum VostralParam::Id;
constexpr double kRate = 48000;
constexpr uint32_t kBlock = 512;
// The ID of the factory's first descriptor; the fixture and the editor test both create this
// strip.
constexpr const char* kStereo = "com.zurano.vostral.stereo";

// A host that offers no extensions and ignores requests to restart, process or call back. The
// fixture hands it over as it is; GuiHost copies it and replaces the host data and the extension
// lookup.
const clap_host_t kHost{CLAP_VERSION_INIT,
                        nullptr,
                        "test host",
                        "",
                        "",
                        "1",
                        [](const clap_host_t*, const char*) -> const void* { return nullptr; },
                        [](const clap_host_t*) {},
                        [](const clap_host_t*) {},
                        [](const clap_host_t*) {}};

// Parameter value events in the order a host queues them.
struct EventList {
    std::vector<clap_event_param_value_t> events;
    // Appends without sorting, so callers add events in rising time, as CLAP requires of an input
    // list.
    void add(uint32_t time, clap_id id, double value) {
        clap_event_param_value_t e{};
        e.header = {sizeof e, time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
        e.param_id = id;
        // In CLAP, -1 matches any note, port, channel and key, so the value is for the whole
        // plug-in and not for one voice.
        e.note_id = -1;
        e.port_index = e.channel = e.key = -1;
        e.value = value;
        events.push_back(e);
    }
    // The returned struct only points at this list, so the list must outlive it. Nothing may be
    // added while a plug-in holds an event's header, since a growing vector moves its elements.
    // The cast is there because the context pointer is not const; both callbacks only read.
    clap_input_events_t input() const {
        return {const_cast<EventList*>(this),
                [](const clap_input_events_t* list) {
                    return static_cast<uint32_t>(static_cast<const EventList*>(list->ctx)->events.size());
                },
                [](const clap_input_events_t* list, uint32_t index) -> const clap_event_header_t* {
                    return &static_cast<const EventList*>(list->ctx)->events[index].header;
                }};
    }
};

// A state stream in memory: output() appends to `data`, and input() hands it out from `read` on.
// The position is never set back, so a second input() goes on where the first stopped. Both
// streams point at this object, which must stay in place while they are in use.
struct Bytes {
    std::string data;
    size_t read = 0;
    clap_ostream_t output() {
        return {this, [](const clap_ostream_t* s, const void* buffer, uint64_t size) -> int64_t {
                    static_cast<Bytes*>(s->ctx)->data.append(static_cast<const char*>(buffer), size);
                    return static_cast<int64_t>(size);
                }};
    }
    clap_istream_t input() {
        return {this, [](const clap_istream_t* s, void* buffer, uint64_t size) -> int64_t {
                    auto& b = *static_cast<Bytes*>(s->ctx);
                    // Gives no more than what is left and then 0, which is CLAP's end of stream.
                    // With 22 bytes stored, a request for 4096 returns 22 and the next one 0.
                    const size_t n = std::min<size_t>(size, b.data.size() - b.read);
                    std::memcpy(buffer, b.data.data() + b.read, n);
                    b.read += n;
                    return static_cast<int64_t>(n);
                }};
    }
};

// The component as the adapter drives it: live, at the test's rate and block size.
std::unique_ptr<Vostral> component() {
    auto unit = std::make_unique<Vostral>(nullptr, VostralComponent::kDescription);
    // Both sides get the same rate and two channels, to match the plug-in's stereo ports.
    for (AudioUnitScope scope : {kAudioUnitScope_Input, kAudioUnitScope_Output})
        EXPECT_EQ(unit->setStreamFormat(scope, kRate, 2), noErr);
    const UInt32 live = 0, slice = kBlock;
    // Render mode and slice size are set before initialize(), since an Audio Unit prepares its
    // resources there for the configuration it finds. The slice equals the largest block the
    // fixture activates the plug-in with.
    unit->setProperty(kAudioUnitProperty_OfflineRender, kAudioUnitScope_Global, 0, &live, sizeof live);
    unit->setProperty(kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0, &slice,
                      sizeof slice);
    EXPECT_EQ(unit->initialize(), noErr);
    return unit;
}

// Gives each test its own activated stereo plug-in with the parameter and state extensions at
// hand. SetUp follows CLAP's order: entry init, factory, create, init, activate. A failed ASSERT
// ends SetUp at once and leaves the later pointers null.
class ClapPlugin : public ::testing::Test {
  protected:
    void SetUp() override {
        // RTLD_NOW resolves the library's functions here, so a missing one fails with dlerror's
        // text and not in the middle of a test.
        library = dlopen(VOSTRAL_CLAP, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << dlerror();
        entry = static_cast<const clap_plugin_entry_t*>(dlsym(library, "clap_entry"));
        ASSERT_NE(entry, nullptr);
        ASSERT_TRUE(entry->init(VOSTRAL_CLAP));
        factory = static_cast<const clap_plugin_factory_t*>(entry->get_factory(CLAP_PLUGIN_FACTORY_ID));
        ASSERT_NE(factory, nullptr);
        plugin = factory->create_plugin(factory, &kHost, kStereo);
        ASSERT_NE(plugin, nullptr);
        ASSERT_TRUE(plugin->init(plugin));
        // Blocks may have 1 to kBlock frames from here on; process() below must not be given more.
        ASSERT_TRUE(plugin->activate(plugin, kRate, 1, kBlock));
        params = static_cast<const clap_plugin_params_t*>(plugin->get_extension(plugin, CLAP_EXT_PARAMS));
        state = static_cast<const clap_plugin_state_t*>(plugin->get_extension(plugin, CLAP_EXT_STATE));
        ASSERT_NE(params, nullptr);
        ASSERT_NE(state, nullptr);
    }
    void TearDown() override {
        // GoogleTest runs TearDown even after a fatal failure in SetUp, hence the null checks. The
        // plug-in goes before deinit(), and the library is closed last because the calls before it
        // run its code.
        if (plugin) {
            plugin->deactivate(plugin);
            plugin->destroy(plugin);
        }
        if (entry) entry->deinit();
        if (library) dlclose(library);
    }

    // A refused ID fails the test but does not stop it.
    double value(clap_id id) const {
        double v = -1;
        EXPECT_TRUE(params->get_value(plugin, id, &v));
        return v;
    }
    // Changes a value as a host does while no audio runs: a list of one event goes through
    // flush(), with no process call.
    void set(clap_id id, double v) const {
        EventList list;
        list.add(0, id, v);
        const clap_input_events_t in = list.input();
        params->flush(plugin, &in, nullptr);
    }

    // One block through the plug-in, in place of what `in` holds.
    void process(std::vector<std::vector<float>>& out, const std::vector<std::vector<float>>& in,
                 const EventList& events) const {
        // Takes two channels on each side. The frame count comes from in[0], so the other three
        // vectors must be at least as long.
        const float* inputs[2] = {in[0].data(), in[1].data()};
        float* outputs[2] = {out[0].data(), out[1].data()};
        clap_audio_buffer_t input{const_cast<float**>(inputs), nullptr, 2, 0, 0};
        clap_audio_buffer_t output{outputs, nullptr, 2, 0, 0};
        const clap_input_events_t list = events.input();
        clap_process_t p{};
        // CLAP's value for a host that has no running sample clock.
        p.steady_time = -1;
        p.frames_count = static_cast<uint32_t>(in[0].size());
        p.audio_inputs = &input;
        p.audio_outputs = &output;
        p.audio_inputs_count = p.audio_outputs_count = 1;
        p.in_events = &list;
        EXPECT_EQ(plugin->process(plugin, &p), CLAP_PROCESS_CONTINUE);
    }

    void* library = nullptr;
    const clap_plugin_entry_t* entry = nullptr;
    const clap_plugin_factory_t* factory = nullptr;
    const clap_plugin_t* plugin = nullptr;
    const clap_plugin_params_t* params = nullptr;
    const clap_plugin_state_t* state = nullptr;
};

// What the events a plug-in pushes to its host look like: parameter ID, type and value, in order.
struct OutputEvents {
    // A gesture event carries no value, so its `value` stays 0; tests tell the entries apart by
    // `type`.
    struct Seen {
        uint16_t type;
        clap_id param;
        double value;
    };
    std::vector<Seen> seen;
    clap_output_events_t output() {
        // Copies the fields out during the call, because the event belongs to the plug-in. What is
        // not a value is read as a gesture; begin and end share one struct.
        return {this, [](const clap_output_events_t* list, const clap_event_header_t* e) {
                    auto& self = *static_cast<OutputEvents*>(list->ctx);
                    if (e->type == CLAP_EVENT_PARAM_VALUE) {
                        const auto* v = reinterpret_cast<const clap_event_param_value_t*>(e);
                        self.seen.push_back({e->type, v->param_id, v->value});
                    } else {
                        const auto* g = reinterpret_cast<const clap_event_param_gesture_t*>(e);
                        self.seen.push_back({e->type, g->param_id, 0});
                    }
                    // True tells the plug-in that the event was taken.
                    return true;
                }};
    }
};

// A host with a timer, a resizable frame and parameter flushes, for the editor.
struct GuiHost {
    // The plug-in is given a pointer to this member, and the callbacks find their way back through
    // host_data. The object must therefore neither move nor be copied once built, and it has to
    // outlive the plug-in.
    clap_host_t host;
    clap_host_timer_support_t timers{[](const clap_host_t*, uint32_t period, clap_id* id) {
                                         *id = 7;
                                         // Refuses a timer slower than 50 ms or with no period, so
                                         // an editor that asks for one gets no timer. The ID 7 is
                                         // the one the test later passes to on_timer().
                                         return period > 0 && period <= 50;
                                     },
                                     [](const clap_host_t*, clap_id) { return true; }};
    clap_host_params_t params{[](const clap_host_t* h, clap_param_rescan_flags flags) {
                                  // Counts only rescans that announce changed values; one for
                                  // other reasons leaves the counter alone.
                                  if (flags & CLAP_PARAM_RESCAN_VALUES)
                                      ++static_cast<GuiHost*>(h->host_data)->rescans;
                              },
                              [](const clap_host_t*, clap_id, clap_param_clear_flags) {},
                              [](const clap_host_t* h) { ++static_cast<GuiHost*>(h->host_data)->flushes; }};
    int flushes = 0;
    int rescans = 0;
    GuiHost() : host(kHost) {
        host.host_data = this;
        host.get_extension = [](const clap_host_t* h, const char* id) -> const void* {
            auto* self = static_cast<GuiHost*>(h->host_data);
            // Extensions are looked up by the text of their ID, since the plug-in's string
            // constants lie in another library and have other addresses.
            if (std::strcmp(id, CLAP_EXT_TIMER_SUPPORT) == 0) return &self->timers;
            if (std::strcmp(id, CLAP_EXT_PARAMS) == 0) return &self->params;
            return nullptr;
        };
    }
};

TEST_F(ClapPlugin, TheFactoryOffersTheStereoAndMonoStrips) {
    ASSERT_EQ(factory->get_plugin_count(factory), 2u);
    EXPECT_STREQ(factory->get_plugin_descriptor(factory, 0)->id, kStereo);
    EXPECT_STREQ(factory->get_plugin_descriptor(factory, 1)->id, "com.zurano.vostral.mono");
    // With two descriptors, index 2 is the first past the end and has to give null, as does an
    // unknown ID on the next line.
    EXPECT_EQ(factory->get_plugin_descriptor(factory, 2), nullptr);
    EXPECT_EQ(factory->create_plugin(factory, &kHost, "com.zurano.other"), nullptr);
    const auto* ports =
        static_cast<const clap_plugin_audio_ports_t*>(plugin->get_extension(plugin, CLAP_EXT_AUDIO_PORTS));
    ASSERT_NE(ports, nullptr);
    clap_audio_port_info_t info{};
    // Port 0 on the input side; `true` selects the inputs.
    ASSERT_TRUE(ports->get(plugin, 0, true, &info));
    EXPECT_EQ(info.channel_count, 2u);
    EXPECT_STREQ(info.port_type, CLAP_PORT_STEREO);
}

TEST_F(ClapPlugin, ParametersAreTheComponentsWithTheirFlagsAndWords) {
    const auto table = Vostral::parameterTable();
    ASSERT_EQ(params->count(plugin), table.size());
    // Walks the component's table by index. Since an ID is a position in that table, `i` serves as
    // the ID too. A parameter is either read-only or automatable, and it is stepped exactly when
    // it has value strings. The plug-in is new, so each value must still be its default.
    for (uint32_t i = 0; i < table.size(); ++i) {
        clap_param_info_t info{};
        ASSERT_TRUE(params->get_info(plugin, i, &info));
        EXPECT_EQ(info.id, i);
        EXPECT_STREQ(info.name, table[i].name);
        EXPECT_EQ(info.min_value, table[i].minValue);
        EXPECT_EQ(info.max_value, table[i].maxValue);
        EXPECT_EQ(info.default_value, table[i].defaultValue);
        EXPECT_EQ((info.flags & CLAP_PARAM_IS_READONLY) != 0, table[i].readOnly) << table[i].name;
        EXPECT_EQ((info.flags & CLAP_PARAM_IS_AUTOMATABLE) != 0, !table[i].readOnly) << table[i].name;
        EXPECT_EQ((info.flags & CLAP_PARAM_IS_BYPASS) != 0, i == kBypass) << table[i].name;
        EXPECT_EQ((info.flags & CLAP_PARAM_IS_STEPPED) != 0, !table[i].valueStrings.empty()) << table[i].name;
        EXPECT_EQ(value(i), table[i].defaultValue) << table[i].name;
    }
    // The editor's own words both ways.
    struct Words {
        clap_id id;
        double value;
        const char* text;
    };
    // Frequencies show three significant digits: 12120 becomes "12.1 kHz" and 1340 "1.34 kHz". A
    // stepped value shows its word, so delay time 3 reads "1/8D".
    for (const Words& w : {Words{kDelayTime, 3, "1/8D"}, Words{kLevel, -3, "-3.0 dB"},
                           Words{kEqHighFreq, 12120, "12.1 kHz"}, Words{kEqMidFreq, 1340, "1.34 kHz"}}) {
        char text[64];
        ASSERT_TRUE(params->value_to_text(plugin, w.id, w.value, text, sizeof text));
        EXPECT_STREQ(text, w.text);
    }
    double v = 0;
    // Parsing accepts a word in lower case and a "k" for thousands, so "1.2k" is 1200. Text that
    // is no number has to be refused, as "loud" is for the level.
    ASSERT_TRUE(params->text_to_value(plugin, kOptoMode, "limit", &v));
    EXPECT_EQ(v, 1);
    ASSERT_TRUE(params->text_to_value(plugin, kEqMidFreq, "1.2k", &v));
    EXPECT_FLOAT_EQ(v, 1200);
    EXPECT_FALSE(params->text_to_value(plugin, kLevel, "loud", &v));
    set(kInputMeter, -3);  // a meter is the plug-in's own
    // The -3 sent in is dropped and the meter still reads -60.
    EXPECT_EQ(value(kInputMeter), -60);
}

TEST_F(ClapPlugin, RendersAsTheComponentWithEachEventAtItsSample) {
    // The channels differ, a sine on the left and noise on the right, so swapped or merged
    // channels cannot pass.
    std::vector<std::vector<float>> in{signals::sine(220, kRate, kBlock, 0.3),
                                       signals::whiteNoise(kBlock, 0.2, 5)};
    std::vector<std::vector<float>> out(2, std::vector<float>(kBlock));
    std::vector<std::vector<float>> expected(2, std::vector<float>(kBlock));
    auto unit = component();
    const float* inputs[2] = {in[0].data(), in[1].data()};
    float* outputs[2] = {expected[0].data(), expected[1].data()};
    // Block 0 runs on the defaults, block 1 carries the changes, and blocks 2 and 3 show that both
    // sides still agree after them.
    for (int block = 0; block < 4; ++block) {
        EventList events;
        if (block == 1) {
            events.add(100, kDrive, 30);
            events.add(300, kEqLow, 6);
        }
        process(out, in, events);
        // The component with the same changes at the same samples.
        uint32_t at = 0;
        // Cuts the block at the events, each piece rendered before the change that ends it. In
        // block 1 that gives frames 0 to 99, then DRIVE, 100 to 299, then EQ LOW, and after the
        // loop 300 to 511. Without events, the call after the loop renders all 512.
        for (const auto& e : events.events) {
            const float* from[2] = {inputs[0] + at, inputs[1] + at};
            float* to[2] = {outputs[0] + at, outputs[1] + at};
            unit->process(from, to, 2, e.header.time - at);
            unit->setParameter(e.param_id, kAudioUnitScope_Global, 0, float(e.value), 0);
            at = e.header.time;
        }
        const float* from[2] = {inputs[0] + at, inputs[1] + at};
        float* to[2] = {outputs[0] + at, outputs[1] + at};
        unit->process(from, to, 2, kBlock - at);
        // Compares for exact equality, as both sides run the same processing. It stops at the
        // first block that differs, since the chain's state carries any difference into the next.
        ASSERT_EQ(out, expected) << "block " << block;
    }
    const auto* latency =
        static_cast<const clap_plugin_latency_t*>(plugin->get_extension(plugin, CLAP_EXT_LATENCY));
    ASSERT_NE(latency, nullptr);
    EXPECT_EQ(latency->get(plugin), unit->chain().latencySamples());
    // Two zeros would also be equal, so this makes sure that there is a latency to report.
    EXPECT_GT(latency->get(plugin), 0u);

    // The host's reset starts the chain afresh: the next block is a new component's first, but for the
    // preamp's make-up, which keeps its last answer until its loudness analysis gives the next.
    plugin->reset(plugin);
    process(out, in, EventList{});
    auto fresh = component();
    // A reset clears the chain but keeps the parameters, so the new component needs the DRIVE and
    // EQ LOW that the events left in the plug-in.
    fresh->setParameter(kDrive, kAudioUnitScope_Global, 0, 30, 0);
    fresh->setParameter(kEqLow, kAudioUnitScope_Global, 0, 6, 0);
    fresh->process(inputs, outputs, 2, kBlock);
    for (size_t c = 0; c < 2; ++c)
        for (uint32_t i = 0; i < kBlock; ++i) ASSERT_NEAR(out[c][i], expected[c][i], 1e-7) << "frame " << i;
}

TEST_F(ClapPlugin, StateIsTheComponentsAndMovesBetweenThem) {
    set(kDrive, 33);
    set(kOptoMode, 1);
    Bytes saved;
    const clap_ostream_t out = saved.output();
    ASSERT_TRUE(state->save(plugin, &out));

    // The bytes are the component's class info: it takes them as they are.
    auto unit = component();
    // CFDataCreate copies the bytes, and the parsed list does not need `data` afterwards, so
    // `data` is released at once.
    CFDataRef data =
        CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(saved.data.data()), CFIndex(saved.data.size()));
    CFPropertyListRef info =
        CFPropertyListCreateWithData(nullptr, data, kCFPropertyListImmutable, nullptr, nullptr);
    CFRelease(data);
    ASSERT_NE(info, nullptr);
    ASSERT_EQ(unit->restoreClassInfo(info), noErr);
    CFRelease(info);
    float drive = 0;
    unit->getParameter(kDrive, kAudioUnitScope_Global, 0, &drive);
    EXPECT_EQ(drive, 33);

    // And back: the component's state loads into a fresh plug-in.
    unit->setParameter(kDrive, kAudioUnitScope_Global, 0, 12, 0);
    // The component's state takes the same road back: dictionary, XML, bytes, stream. The copy
    // belongs to the caller and is released once it is XML.
    CFMutableDictionaryRef own = unit->copyClassInfo();
    CFDataRef xml = CFPropertyListCreateData(nullptr, own, kCFPropertyListXMLFormat_v1_0, 0, nullptr);
    CFRelease(own);
    Bytes moved;
    // The bytes are copied into the stream before the data that holds them is released.
    moved.data.assign(reinterpret_cast<const char*>(CFDataGetBytePtr(xml)), size_t(CFDataGetLength(xml)));
    CFRelease(xml);
    const clap_istream_t in = moved.input();
    ASSERT_TRUE(state->load(plugin, &in));
    // The plug-in still had 33 before the load, so 12 can only have come from the component's
    // state. OPTO MODE is 1 on both sides, as the component took it from the first save.
    EXPECT_EQ(value(kDrive), 12);
    EXPECT_EQ(value(kOptoMode), 1);

    // Bytes that are no state of this plug-in change nothing.
    Bytes broken;
    // An empty dictionary, with none of the entries that a saved state has. The load has to report
    // failure and leave DRIVE at the 12 loaded before.
    broken.data = "<plist><dict/></plist>";
    const clap_istream_t bad = broken.input();
    EXPECT_FALSE(state->load(plugin, &bad));
    EXPECT_EQ(value(kDrive), 12);
}

// The editor embedded in a host's window, polled on the host's timer: a drag on DRIVE reaches the host as
// one gesture with its values, from the next process call.
TEST(ClapEditor, ADragOnDriveReachesTheHostAsOneGestureAndAPresetAsARescan) {
    static const testing_support::IsolatedSettings settings("clap_editor");
    testing_support::DisplayServer display;
    // Without a display or xdotool the test is skipped, not failed, so the suite still runs on a
    // machine that lacks them.
    if (!display.ready()) GTEST_SKIP() << display.why();
    if (!testing_support::onPath("xdotool")) GTEST_SKIP() << "xdotool is not installed";
    void* library = dlopen(VOSTRAL_CLAP, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    const auto* entry = static_cast<const clap_plugin_entry_t*>(dlsym(library, "clap_entry"));
    ASSERT_TRUE(entry->init(VOSTRAL_CLAP));
    const auto* factory =
        static_cast<const clap_plugin_factory_t*>(entry->get_factory(CLAP_PLUGIN_FACTORY_ID));
    GuiHost host;
    const clap_plugin_t* plugin = factory->create_plugin(factory, &host.host, kStereo);
    ASSERT_TRUE(plugin->init(plugin));
    ASSERT_TRUE(plugin->activate(plugin, kRate, 1, kBlock));
    const auto* gui = static_cast<const clap_plugin_gui_t*>(plugin->get_extension(plugin, CLAP_EXT_GUI));
    const auto* timer = static_cast<const clap_plugin_timer_support_t*>(
        plugin->get_extension(plugin, CLAP_EXT_TIMER_SUPPORT));
    ASSERT_NE(gui, nullptr);
    ASSERT_NE(timer, nullptr);
    // The last argument asks for a floating window, which the plug-in must refuse.
    EXPECT_FALSE(gui->is_api_supported(plugin, CLAP_WINDOW_API_X11, true)) << "embedded only";
    ASSERT_TRUE(gui->create(plugin, CLAP_WINDOW_API_X11, false));
    ASSERT_TRUE(gui->set_scale(plugin, 1.0));
    uint32_t width = 0, height = 0;
    ASSERT_TRUE(gui->get_size(plugin, &width, &height));
    EXPECT_EQ(width, 1280u);
    EXPECT_EQ(height, 660u);

    Display* x = XOpenDisplay(nullptr);
    ASSERT_NE(x, nullptr);
    const Window frame = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, width, height, 0, 0, 0);
    XMapWindow(x, frame);
    // Sends the buffered requests and waits for the server. Otherwise the frame might not exist
    // yet when the editor is put into it over another connection.
    XSync(x, False);
    clap_window_t parent{CLAP_WINDOW_API_X11, {}};
    parent.x11 = frame;
    ASSERT_TRUE(gui->set_parent(plugin, &parent));
    ASSERT_TRUE(gui->show(plugin));
    // Stands in for the host's event loop: the editor gets its timer only when the test calls
    // this. Each round waits 10 ms, so pump(20) gives it at least 200 ms.
    auto pump = [&](int times) {
        for (int i = 0; i < times; ++i) {
            timer->on_timer(plugin, 7);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    };
    pump(20);
    // Sizes are fitted to the panel's own proportions, not to the present window's rounded sides.
    auto resize = [&](uint32_t w, uint32_t h) {
        // The frame changes first and the editor follows. The size must already have the panel's
        // proportions, because set_size() has to accept it as it is.
        XResizeWindow(x, frame, w, h);
        XSync(x, False);
        ASSERT_TRUE(gui->set_size(plugin, w, h));
        pump(10);
    };
    // 1000 wide needs 1000 * 660 / 1280 = 515.625, rounded to 516. These rounded sides are the
    // present window for the fits below.
    resize(1000, 516);
    struct Fit {
        uint32_t askedW, askedH, fitW, fitH;
    };
    // Fitted to the rounded 1000 by 516, a height of 660 would give a width of about 1279; the
    // panel's own sides give 1280 again. For 1000 by 900 the width is the limit, so the height
    // drops to 516.
    for (const Fit& f : {Fit{1280, 660, 1280, 660}, Fit{1000, 900, 1000, 516}, Fit{640, 330, 640, 330}}) {
        uint32_t w = f.askedW, h = f.askedH;
        ASSERT_TRUE(gui->adjust_size(plugin, &w, &h));
        EXPECT_EQ(w, f.fitW) << f.askedW << "x" << f.askedH;
        EXPECT_EQ(h, f.fitH) << f.askedW << "x" << f.askedH;
    }
    // Back to full size, because the pointer positions below are in the panel's unscaled pixels.
    resize(width, height);
    // Runs one command and then pumps, so that the editor handles the input before the next step.
    // An ASSERT in a lambda leaves only the lambda, so the test goes on after a failed command.
    auto xdotool = [&](const std::string& arguments) {
        const std::string command = "xdotool " + arguments + " >/dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        pump(10);
    };
    xdotool("mousemove --window " + std::to_string(frame) + " 124 260 mousedown 1");  // DRIVE
    // The "--" ends the options; without it xdotool would take -90 for one. Negative is upwards,
    // which raises the knob.
    xdotool("mousemove_relative -- 0 -90");
    xdotool("mouseup 1");
    // No audio is running, so the editor has to ask the host for a flush to hand over its changes.
    EXPECT_GT(host.flushes, 0);

    OutputEvents out;
    const clap_output_events_t list = out.output();
    const EventList nothing;
    const clap_input_events_t none = nothing.input();
    const auto* params =
        static_cast<const clap_plugin_params_t*>(plugin->get_extension(plugin, CLAP_EXT_PARAMS));
    params->flush(plugin, &none, &list);
    // The least a drag can send is a begin, one value and an end.
    ASSERT_GE(out.seen.size(), 3u);
    EXPECT_EQ(out.seen.front().type, CLAP_EVENT_PARAM_GESTURE_BEGIN);
    EXPECT_EQ(out.seen.back().type, CLAP_EVENT_PARAM_GESTURE_END);
    for (const auto& e : out.seen) EXPECT_EQ(e.param, clap_id(kDrive));
    // The event before the closing one is the drag's last value, and the parameter itself must
    // agree with it below.
    EXPECT_EQ(out.seen[out.seen.size() - 2].value, 30);
    double drive = 0;
    params->get_value(plugin, kDrive, &drive);
    EXPECT_EQ(drive, 30);

    // The preset menu runs its own loop inside the timer's click handling: the keys come from apart.
    EXPECT_EQ(host.rescans, 0);
    // The click below does not return from its pump until the menu closes, so this thread must
    // already be running. The 400 ms give the menu time to open before the keys arrive.
    std::thread keys([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        std::system("xdotool key Down key Return >/dev/null 2>&1");
    });
    xdotool("mousemove --window " + std::to_string(frame) + " 640 92 click 1");  // the preset display
    // The thread has to be joined before it goes out of scope, or its destructor ends the program.
    keys.join();
    pump(10);
    EXPECT_EQ(host.rescans, 1) << "a preset from the menu changes every value";
    // Drops the drag's events, so whatever the next flush pushes would come from the preset.
    out.seen.clear();
    params->flush(plugin, &none, &list);
    EXPECT_TRUE(out.seen.empty()) << "preset values are not recorded as the editor's gestures";
    params->get_value(plugin, kDrive, &drive);
    EXPECT_NE(drive, 30) << "the second factory preset's DRIVE";

    // The editor goes before the frame it is embedded in, since destroying an X window destroys
    // its children too. Then the plug-in is taken down in the same order as in the fixture.
    gui->destroy(plugin);
    XDestroyWindow(x, frame);
    XCloseDisplay(x);
    plugin->deactivate(plugin);
    plugin->destroy(plugin);
    entry->deinit();
    dlclose(library);
}

}  // namespace
