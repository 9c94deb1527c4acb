// vostral.vst3 as a VST3 host meets it: loaded through its module entry points and factory, its classes,
// parameters, state, latency and audio checked against the component it adapts, and its editor embedded
// in a host window.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "VostralVersion.h"
#include "Vst3TestHost.h"
#include "framework/ScopedFlushToZero.h"
#include "platform/cf/CFPropertyList.h"
#include "plugin/Vostral.h"
#include "protocol/VostralProtocol.h"
#include "support/AllocationCounter.h"
#include "support/DisplayServer.h"
#include "support/IsolatedSettings.h"
#include "support/Signals.h"

// After GoogleTest: Xlib defines macros (None, Bool) that its headers use as names.
#include <X11/Xlib.h>

namespace {

using enum VostralParam::Id;
using vst3_host::Planar;
constexpr double kRate = 48000;
// Serves as the largest block announced to the plug-in, the component's maximum slice and the
// length of the audio blocks sent in these tests, so both sides are cut at the same places.
constexpr int32_t kBlock = 512;
// The ID of the program parameter, which has no entry in the component's own table and is listed
// after its last one.
constexpr v3_param_id kProgram = 0x50524F47;
// Also used to place the echo in the tempo test, so a change in the chain's delay has to be
// carried over here.
constexpr uint32_t kLatency48k = 281;  // the chain's at 48 kHz

// Every panel the tests build (a view's size included) reads the user's defaults and starts the update
// check: both are this process's own, from before the first test.
const testing_support::IsolatedSettings settings("vst3");

std::string utf8(const int16_t* text) {
    std::string out;
    for (; *text; ++text) out += static_cast<char>(*text);  // the plug-in's words are ASCII
    return out;
}

// The plug-in gets a bare pointer, so the closing zero is what ends the text. Characters are
// widened one by one, which is right for ASCII.
std::vector<int16_t> utf16(const std::string& text) {
    std::vector<int16_t> out(text.begin(), text.end());
    out.push_back(0);
    return out;
}

// The component as the adapter drives it, at the test's rate and block size.
std::unique_ptr<Vostral> component(bool offline = false, UInt32 channels = 2) {
    auto unit = std::make_unique<Vostral>(nullptr, VostralComponent::kDescription);
    for (AudioUnitScope scope : {kAudioUnitScope_Input, kAudioUnitScope_Output})
        EXPECT_EQ(unit->setStreamFormat(scope, kRate, channels), noErr);
    // Offline flag and slice size go in before initialize, as do the stream formats, so the
    // component starts up with its final configuration.
    const UInt32 render = offline ? 1 : 0, slice = kBlock;
    unit->setProperty(kAudioUnitProperty_OfflineRender, kAudioUnitScope_Global, 0, &render, sizeof render);
    unit->setProperty(kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0, &slice,
                      sizeof slice);
    // EXPECT and not ASSERT, because GoogleTest's fatal assertions need a function that returns
    // void.
    EXPECT_EQ(unit->initialize(), noErr);
    return unit;
}

// The component's class info as the XML property list of a preset file.
std::string classInfoBytes(const Vostral& unit) {
    // The copy belongs to the caller under Core Foundation's naming rule, so it is released as
    // soon as the XML is made.
    CFMutableDictionaryRef info = unit.copyClassInfo();
    CFDataRef xml = CFPropertyListCreateData(nullptr, info, kCFPropertyListXMLFormat_v1_0, 0, nullptr);
    CFRelease(info);
    // The string takes its own copy of the bytes before the CFData that holds them is released.
    std::string bytes(reinterpret_cast<const char*>(CFDataGetBytePtr(xml)), size_t(CFDataGetLength(xml)));
    CFRelease(xml);
    return bytes;
}

// Bytes that do not parse as a property list give an error before the component is touched.
// Otherwise the component's own status is passed on, and both Core Foundation objects are released
// on the way.
OSStatus restoreClassInfo(Vostral& unit, const std::string& bytes) {
    CFDataRef data =
        CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(bytes.data()), CFIndex(bytes.size()));
    CFPropertyListRef info =
        CFPropertyListCreateWithData(nullptr, data, kCFPropertyListImmutable, nullptr, nullptr);
    CFRelease(data);
    if (info == nullptr) return kAudioUnitErr_InvalidPropertyValue;
    const OSStatus status = unit.restoreClassInfo(info);
    CFRelease(info);
    return status;
}

// The vectors are value-initialised to zero, so the result serves as silent input and as an output
// buffer of the right shape.
Planar silence(int channels, int frames) {
    return Planar(size_t(channels), std::vector<float>(size_t(frames)));
}

// Gives each test a freshly loaded module and one instance connected to a recording handler. The
// plug-in holds plain pointers to the handler and its run loop, so the instance has to go before
// them.
class Vst3Plugin : public ::testing::Test {
  protected:
    void SetUp() override {
        // Fatal, because Instance calls through the factory pointer without checking it for null.
        ASSERT_TRUE(module.loaded()) << module.error();
        instance = std::make_unique<vst3_host::Instance>(module.factory);
        ASSERT_TRUE(instance->created());
        // The handler offers a run loop, so requests the plug-in defers wait until a test calls
        // loop.fire().
        ASSERT_EQ(instance->ctrl()->set_component_handler(instance->controller, handler.get()), V3_OK);
    }
    void TearDown() override { instance.reset(); }

    // The normalised value the controller gives a plain one.
    double normalised(v3_param_id id, double plain) const {
        // Asks the plug-in for the mapping, so tests can speak in plain units without repeating a
        // parameter's range or curve.
        return instance->ctrl()->plain_parameter_to_normalised(instance->controller, id, plain);
    }
    void set(v3_param_id id, double plain) const {
        // A failed ASSERT here leaves this helper but not the calling test, which runs on with the
        // failure recorded.
        ASSERT_EQ(instance->ctrl()->set_parameter_normalised(instance->controller, id, normalised(id, plain)),
                  V3_OK);
    }
    std::string text(v3_param_id id, double plain) const {
        v3_str_128 out{};
        EXPECT_EQ(instance->ctrl()->get_parameter_string_for_value(instance->controller, id,
                                                                   normalised(id, plain), out),
                  V3_OK);
        return utf8(out);
    }

    // Members are destroyed in reverse order, so the module stays loaded until the instance, the
    // handler and the loop are gone.
    vst3_host::Module module{VOSTRAL_VST3};
    vst3_host::RunLoop loop;
    vst3_host::Handler handler{&loop};
    std::unique_ptr<vst3_host::Instance> instance;
};

// Reads the one class through the first, second and third factory interfaces and then from
// moduleinfo.json, since a host may use either source and they have to agree.
TEST_F(Vst3Plugin, TheFactoryOffersOneEffectClassAndModuleInfoSaysTheSame) {
    auto* factory = v3_cpp_obj(module.factory);
    v3_factory_info info{};
    ASSERT_EQ(factory->get_factory_info(module.factory, &info), V3_OK);
    EXPECT_STREQ(info.vendor, "Zurano");
    ASSERT_EQ(factory->num_classes(module.factory), 1);
    v3_class_info basic{};
    ASSERT_EQ(factory->get_class_info(module.factory, 0, &basic), V3_OK);
    EXPECT_STREQ(basic.category, "Audio Module Class");
    EXPECT_STREQ(basic.name, "Vostral");
    // Index 1 is one past the single class and has to be refused.
    EXPECT_NE(factory->get_class_info(module.factory, 1, &basic), V3_OK);

    auto** second =
        static_cast<v3_plugin_factory_2**>(vst3_host::query(module.factory, v3_plugin_factory_2_iid));
    ASSERT_NE(second, nullptr);
    v3_class_info_2 full{};
    ASSERT_EQ(v3_cpp_obj(second)->get_class_info_2(second, 0, &full), V3_OK);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test:
    // the list must open with Fx and have something after it.
    EXPECT_EQ(std::string(full.sub_categories).rfind("Fx|", 0), 0u) << full.sub_categories;
    EXPECT_STREQ(full.version, VOSTRAL_VERSION_STRING);
    auto** third =
        static_cast<v3_plugin_factory_3**>(vst3_host::query(module.factory, v3_plugin_factory_3_iid));
    ASSERT_NE(third, nullptr);
    v3_class_info_3 wide{};
    ASSERT_EQ(v3_cpp_obj(third)->get_class_info_utf16(third, 0, &wide), V3_OK);
    EXPECT_EQ(utf8(wide.name), "Vostral");

    // Another class ID makes nothing.
    v3_tuid other{};
    // Starts as a non-null value, so the null check below proves that the factory cleared the
    // pointer when it refused.
    void* made = reinterpret_cast<void*>(1);
    EXPECT_NE(factory->create_instance(module.factory, other, v3_component_iid, &made), V3_OK);
    EXPECT_EQ(made, nullptr);

    std::ifstream file(std::string(VOSTRAL_VST3_BUNDLE) + "/Contents/Resources/moduleinfo.json");
    ASSERT_TRUE(file) << "moduleinfo.json is missing";
    const auto moduleInfo = nlohmann::json::parse(file);
    ASSERT_EQ(moduleInfo["Classes"].size(), 1u);
    const auto& entry = moduleInfo["Classes"][0];
    char cid[33] = {};
    // 16 bytes become 32 hex digits. Each write puts two digits and a zero at offset 2 * i, and
    // the next one overwrites that zero: a second byte of 0x0A puts 0A at offsets 2 and 3.
    for (int i = 0; i < 16; ++i) std::snprintf(cid + 2 * i, 3, "%02X", full.class_id[i]);
    EXPECT_EQ(entry["CID"], cid);
    EXPECT_EQ(entry["Name"], "Vostral");
    EXPECT_EQ(entry["Category"], "Audio Module Class");
    // The JSON file keeps the categories as a list, so its first element is compared and not a
    // joined string.
    EXPECT_EQ(entry["Sub Categories"][0], "Fx");
    EXPECT_EQ(entry["Version"], VOSTRAL_VERSION_STRING);
    EXPECT_EQ(moduleInfo["Factory Info"]["Vendor"], "Zurano");
}

// Hosts let go of an instance's interfaces in any order: it lives until the last one goes, and the editor's
// view keeps it alive on its own.
TEST_F(Vst3Plugin, AnInstanceLivesUntilItsLastInterfaceIsReleased) {
    v3_class_info info{};
    v3_cpp_obj(module.factory)->get_class_info(module.factory, 0, &info);
    void* made = nullptr;
    // Asks the factory for the controller interface first, whereas Instance starts from the
    // component. Either one has to be a way in to the same object.
    ASSERT_EQ(v3_cpp_obj(module.factory)
                  ->create_instance(module.factory, info.class_id, v3_edit_controller_iid, &made),
              V3_OK);
    auto** controller = static_cast<v3_edit_controller**>(made);
    auto** component = static_cast<v3_component**>(vst3_host::query(controller, v3_component_iid));
    ASSERT_NE(component, nullptr);
    ASSERT_EQ(v3_cpp_obj_initialize(component, nullptr), V3_OK);
    EXPECT_EQ(v3_cpp_obj_initialize(controller, nullptr), V3_OK) << "a second initialize changes nothing";
    // The view is made before both terminate calls, so it has to survive them as well as the
    // releases that follow.
    v3_plugin_view** view = v3_cpp_obj(controller)->create_view(controller, "editor");
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(v3_cpp_obj_terminate(component), V3_OK);
    EXPECT_EQ(v3_cpp_obj_terminate(controller), V3_OK);
    vst3_host::release(component);
    // The component reference is gone by now, yet the controller still answers. The extra 1 is the
    // program parameter.
    EXPECT_EQ(v3_cpp_obj(controller)->get_parameter_count(controller), int32_t(VostralParam::kCount + 1));
    vst3_host::release(controller);
    v3_view_rect size{};
    EXPECT_EQ(v3_cpp_obj(view)->get_size(view, &size), V3_OK) << "the view holds its instance";
    // Zero shows that the view held the last reference, so nothing else kept the instance alive.
    EXPECT_EQ(vst3_host::release(view), 0u);
}

// One object answers as component, processor and controller, so a host makes no second instance.
TEST_F(Vst3Plugin, TheComponentIsItsOwnControllerOnMonoOrStereoBuses) {
    v3_tuid controllerClass{};
    ASSERT_EQ(instance->comp()->get_controller_class_id(instance->component, controllerClass), V3_OK);
    v3_class_info info{};
    v3_cpp_obj(module.factory)->get_class_info(module.factory, 0, &info);
    // The component names its own class as the controller's, so the ID has to equal the one the
    // factory lists.
    EXPECT_TRUE(v3_tuid_match(controllerClass, info.class_id));
    auto* again = static_cast<v3_funknown**>(vst3_host::query(instance->controller, v3_component_iid));
    EXPECT_EQ(static_cast<void*>(again), static_cast<void*>(instance->component));
    // Gives back the reference the query added; the fixture's own two stay as they were.
    vst3_host::release(again);
    EXPECT_NE(vst3_host::query(instance->component, v3_unit_information_iid), nullptr);
    // The query's reference is given back through the component, which relies on the interfaces of
    // this object sharing one count.
    vst3_host::release(instance->component);

    EXPECT_EQ(instance->comp()->get_bus_count(instance->component, V3_AUDIO, V3_INPUT), 1);
    EXPECT_EQ(instance->comp()->get_bus_count(instance->component, V3_EVENT, V3_INPUT), 0);
    auto* processor = instance->proc();
    // `channels` is what the output bus has to report after the call, whether or not the
    // arrangement was accepted.
    struct Case {
        v3_speaker_arrangement in, out;
        bool accepted;
        int32_t channels;
    };
    // The order of the cases matters. Stereo is accepted second, so the refused three-speaker case
    // after it has to leave the bus at 2 channels and not report 3.
    const v3_speaker_arrangement mono = V3_SPEAKER_M, stereo = V3_SPEAKER_L | V3_SPEAKER_R;
    for (const Case& c :
         {Case{mono, mono, true, 1}, Case{stereo, stereo, true, 2}, Case{mono, stereo, false, 2},
          Case{stereo | V3_SPEAKER_C, stereo | V3_SPEAKER_C, false, 2}}) {
        // Local copies, because the call takes pointers to arrangements it may write to and the
        // cases are const.
        v3_speaker_arrangement in = c.in, out = c.out;
        EXPECT_EQ(processor->set_bus_arrangements(instance->processor, &in, 1, &out, 1) == V3_OK, c.accepted);
        v3_bus_info bus{};
        ASSERT_EQ(instance->comp()->get_bus_info(instance->component, V3_AUDIO, V3_OUTPUT, 0, &bus), V3_OK);
        EXPECT_EQ(bus.channel_count, c.channels);
    }
    EXPECT_EQ(processor->can_process_sample_size(instance->processor, V3_SAMPLE_32), V3_OK);
    EXPECT_NE(processor->can_process_sample_size(instance->processor, V3_SAMPLE_64), V3_OK);
}

// Compares each entry the controller lists with the component's table, then tests conversion to
// and from text and the refusal to write a meter.
TEST_F(Vst3Plugin, ParametersAreTheComponentsWithTheirFlagsRangesAndWords) {
    const auto table = Vostral::parameterTable();
    auto* controller = instance->ctrl();
    // One more than the table, for the program parameter checked after the loop.
    ASSERT_EQ(controller->get_parameter_count(instance->controller), int32_t(table.size() + 1));
    for (uint32_t i = 0; i < table.size(); ++i) {
        const zur::ParamDef& def = table[i];
        v3_param_info info{};
        ASSERT_EQ(controller->get_parameter_info(instance->controller, int32_t(i), &info), V3_OK);
        // IDs are table positions, which is what lets the other tests pass the component's enum
        // values as VST3 parameter IDs.
        EXPECT_EQ(info.param_id, i);
        EXPECT_EQ(utf8(info.title), def.name);
        EXPECT_EQ((info.flags & V3_PARAM_READ_ONLY) != 0, def.readOnly) << def.name;
        EXPECT_EQ((info.flags & V3_PARAM_CAN_AUTOMATE) != 0, !def.readOnly) << def.name;
        EXPECT_EQ((info.flags & V3_PARAM_IS_BYPASS) != 0, i == kBypass) << def.name;
        EXPECT_EQ((info.flags & V3_PARAM_IS_LIST) != 0, !def.valueStrings.empty()) << def.name;
        if (!def.valueStrings.empty()) {
            // Steps are the gaps between choices, so a parameter with 3 words has a step count of
            // 2.
            EXPECT_EQ(info.step_count, int32_t(def.valueStrings.size() - 1)) << def.name;
        }
        // The range through normalised values, both ends and the default.
        auto plain = [&](double n) {
            // `n` is normalised, so 0 and 1 have to land on the two ends of the plain range.
            return controller->normalised_parameter_to_plain(instance->controller, i, n);
        };
        EXPECT_FLOAT_EQ(plain(0), def.minValue) << def.name;
        EXPECT_FLOAT_EQ(plain(1), def.maxValue) << def.name;
        EXPECT_FLOAT_EQ(plain(info.default_normalised_value), def.defaultValue) << def.name;
        // Reads the live value and not the declared default, so a fresh instance has to start at
        // its defaults.
        EXPECT_FLOAT_EQ(instance->plain(i), def.defaultValue) << def.name;
        // Both ends go to normalised and back, which would show a mapping that is not its own
        // inverse there.
        for (double value : {double(def.minValue), double(def.maxValue)})
            EXPECT_FLOAT_EQ(plain(normalised(i, value)), value) << def.name;
    }
    v3_param_info info{};
    ASSERT_EQ(controller->get_parameter_info(instance->controller, int32_t(table.size()), &info), V3_OK);
    EXPECT_EQ(info.param_id, kProgram);
    // The index after the program parameter is past the end and has to be refused.
    EXPECT_NE(controller->get_parameter_info(instance->controller, int32_t(table.size() + 1), &info), V3_OK);

    // Words both ways through the plug-in's own table.
    EXPECT_EQ(text(kDelayTime, 3), "1/8D");
    EXPECT_EQ(text(kLevel, -3), "-3.0 dB");
    EXPECT_EQ(text(kEqHighFreq, 12120), "12.1 kHz");
    // Starts outside 0 to 1, so a call that reports success without writing a value would be
    // noticed.
    double n = -1;
    auto limit = utf16("limit");
    ASSERT_EQ(controller->get_parameter_value_for_string(instance->controller, kOptoMode, limit.data(), &n),
              V3_OK);
    EXPECT_EQ(controller->normalised_parameter_to_plain(instance->controller, kOptoMode, n), 1);
    auto level = utf16("-6 dB");
    ASSERT_EQ(controller->get_parameter_value_for_string(instance->controller, kLevel, level.data(), &n),
              V3_OK);
    EXPECT_NEAR(controller->normalised_parameter_to_plain(instance->controller, kLevel, n), -6, 1e-4);
    // A word that is neither a number nor a name for this parameter has to be refused, not read as
    // 0.
    auto loud = utf16("loud");
    EXPECT_NE(controller->get_parameter_value_for_string(instance->controller, kLevel, loud.data(), &n),
              V3_OK);

    // A meter is the plug-in's own.
    EXPECT_NE(controller->set_parameter_normalised(instance->controller, kInputMeter, 0.5), V3_OK);
    // The write of 0.5 was refused, so the meter still shows -60, the value it has before audio
    // has run.
    EXPECT_FLOAT_EQ(instance->plain(kInputMeter), -60);
}

// The factory presets are the root unit's program list; picking one applies it and asks the host to read
// every value again, once the host's call is over.
TEST_F(Vst3Plugin, TheFactoryPresetsAreTheProgramList) {
    const auto presets = Vostral::factoryPresets();
    auto** units =
        static_cast<v3_unit_information**>(vst3_host::query(instance->component, v3_unit_information_iid));
    ASSERT_NE(units, nullptr);
    auto* unit = v3_cpp_obj(units);
    ASSERT_EQ(unit->get_unit_count(units), 1);
    v3_unit_info root{};
    ASSERT_EQ(unit->get_unit_info(units, 0, &root), V3_OK);
    ASSERT_EQ(unit->get_program_list_count(units), 1);
    v3_program_list_info list{};
    ASSERT_EQ(unit->get_program_list_info(units, 0, &list), V3_OK);
    // A host finds the list through the unit, so the two IDs have to match.
    EXPECT_EQ(list.id, root.program_list_id);
    ASSERT_EQ(list.programCount, int32_t(presets.size()));
    v3_str_128 name{};
    for (int32_t i = 0; i < list.programCount; ++i) {
        ASSERT_EQ(unit->get_program_name(units, list.id, i, name), V3_OK);
        EXPECT_EQ(utf8(name), presets[size_t(i)].name);
    }
    v3_param_info info{};
    instance->ctrl()->get_parameter_info(
        instance->controller, instance->ctrl()->get_parameter_count(instance->controller) - 1, &info);
    // The program parameter is the last one listed. Its flag and its unit tie it to the preset
    // list, and its step count is one less than the number of presets.
    EXPECT_TRUE(info.flags & V3_PARAM_PROGRAM_CHANGE);
    EXPECT_EQ(info.step_count, list.programCount - 1);
    EXPECT_EQ(info.unit_id, root.id);

    // An entry other than the first, so a pick that fell back to index 0 would fail the name and
    // value checks.
    const size_t pick = 2;
    ASSERT_GT(presets.size(), pick);
    ASSERT_EQ(instance->ctrl()->set_parameter_normalised(instance->controller, kProgram,
                                                         normalised(kProgram, pick)),
              V3_OK);
    EXPECT_EQ(text(kProgram, pick), presets[pick].name);
    EXPECT_NEAR(instance->normalised(kProgram), normalised(kProgram, pick), 1e-9);
    EXPECT_TRUE(handler.restarts.empty()) << "not from inside the host's call";
    // Stands for the host's next turn of its run loop, where the deferred restart request is sent.
    loop.fire();
    ASSERT_EQ(handler.restarts.size(), 1u);
    EXPECT_EQ(handler.restarts[0], V3_RESTART_PARAM_VALUES_CHANGED);
    // A second round must bring no second request, and the one-shot timer has to have unregistered
    // itself.
    loop.fire();
    EXPECT_EQ(handler.restarts.size(), 1u);
    EXPECT_TRUE(loop.timers.empty());
    const auto table = Vostral::parameterTable();
    for (size_t i = 0; i < presets[pick].values.size(); ++i) {
        // Parameters marked this way are not part of a preset, so their stored value says nothing
        // about the instance.
        if (table[i].omitFromPresets) continue;
        EXPECT_FLOAT_EQ(instance->plain(v3_param_id(i)), presets[pick].values[i]) << table[i].name;
    }
    vst3_host::release(units);
}

// Sends the same audio and changes through the plug-in, which gets them as queues for a whole
// block, and through the component, which is run in pieces with a parameter set between them.
TEST_F(Vst3Plugin, RendersAsTheComponentWithEachChangeAtItsSample) {
    ASSERT_TRUE(instance->start(kRate, kBlock));
    const Planar in{signals::sine(220, kRate, kBlock, 0.3), signals::whiteNoise(kBlock, 0.2, 5)};
    Planar out = silence(2, kBlock), expected = silence(2, kBlock);
    auto unit = component();
    struct Change {
        int32_t at;
        v3_param_id id;
        double plain;
    };
    for (int block = 0; block < 4; ++block) {
        std::vector<Change> changes;
        // Block 0 runs before a change and blocks 2 and 3 after, so the comparison covers the
        // state carried across blocks too. Two changes share sample 300 to test equal offsets.
        if (block == 1) changes = {{100, kDrive, 30}, {300, kEqLow, 6}, {300, kOptoMode, 1}};
        vst3_host::ParamChanges queues;
        for (const Change& c : changes) queues.add(c.id, c.at, normalised(c.id, c.plain));
        ASSERT_EQ(instance->process(out, in, &queues), V3_OK);
        // The component with the same changes at the same samples, at the values the normalised ones stand
        // for.
        int32_t at = 0;
        // With changes at 100, 300 and 300 the component renders 100, 200 and 0 frames, setting
        // one parameter after each piece.
        for (const Change& c : changes) {
            const float* from[2] = {in[0].data() + at, in[1].data() + at};
            float* to[2] = {expected[0].data() + at, expected[1].data() + at};
            unit->process(from, to, 2, UInt32(c.at - at));
            // The plug-in receives a normalised value, so the component is given what that value
            // converts back to; the rounding is then the same on both sides.
            const double plain = instance->ctrl()->normalised_parameter_to_plain(instance->controller, c.id,
                                                                                 normalised(c.id, c.plain));
            ASSERT_NEAR(plain, c.plain, 1e-4);
            unit->setParameter(c.id, kAudioUnitScope_Global, 0, float(plain), 0);
            at = c.at;
        }
        const float* from[2] = {in[0].data() + at, in[1].data() + at};
        float* to[2] = {expected[0].data() + at, expected[1].data() + at};
        // Renders what is left after the last change, 512 - 300 = 212 frames in block 1 and the
        // whole block where nothing changed.
        unit->process(from, to, 2, UInt32(kBlock - at));
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < kBlock; ++i)
                ASSERT_NEAR(out[size_t(c)][size_t(i)], expected[size_t(c)][size_t(i)], 1e-6f)
                    << "block " << block << " channel " << c << " sample " << i;
    }
    EXPECT_FLOAT_EQ(instance->plain(kDrive), 30);
    // A block of no audio still takes its changes: a host's parameter flush.
    vst3_host::ParamChanges flush;
    flush.add(kDrive, 0, normalised(kDrive, 12));
    // No channels means 0 frames, and the new value still has to be readable afterwards.
    Planar none;
    EXPECT_EQ(instance->process(none, none, &flush), V3_OK);
    EXPECT_NEAR(instance->plain(kDrive), 12, 1e-4);
}

// Parameter changes and the transport are read in place: process() allocates nothing.
TEST_F(Vst3Plugin, ProcessAllocatesNothing) {
    ASSERT_TRUE(instance->start(kRate, kBlock));
    const Planar in{signals::sine(220, kRate, kBlock, 0.3), signals::sine(330, kRate, kBlock, 0.3)};
    Planar out = silence(2, kBlock);
    v3_process_context context{};
    // Marks the tempo as valid, so the blocks below also cover the reading of the transport.
    context.state = V3_PROCESS_CTX_TEMPO_VALID;
    context.bpm = 100;
    ASSERT_EQ(instance->process(out, in, nullptr, &context), V3_OK);  // warmed up
    for (int block = 0; block < 4; ++block) {
        // The queues are filled before the guard is created, because building them allocates
        // memory of its own.
        vst3_host::ParamChanges changes;
        changes.add(kDrive, 10 * block, normalised(kDrive, 5.0 * block));
        changes.add(kEqMid, 200, normalised(kEqMid, -2.0 * block));
        // A second point for the same parameter goes into the existing queue, so a queue with
        // several points is covered as well.
        changes.add(kEqMid, 400, normalised(kEqMid, 2.0 * block));
        // Counting starts here. Instance::process keeps its arrays on the stack, so a non-zero
        // count comes from the plug-in's call.
        testing_support::AllocationGuard guard;
        ASSERT_EQ(instance->process(out, in, &changes, &context), V3_OK);
        EXPECT_EQ(guard.count(), 0u) << "block " << block;
    }
}

// The delay's note values follow the host's tempo; without one it runs at 120 BPM.
TEST_F(Vst3Plugin, TheTransportsTempoSetsTheDelay) {
    auto** needs = static_cast<v3_process_context_requirements**>(
        vst3_host::query(instance->component, v3_process_context_requirements_iid));
    ASSERT_NE(needs, nullptr);
    // A host may leave out transport fields that a plug-in does not ask for, so the tempo has to
    // be requested.
    EXPECT_TRUE(v3_cpp_obj(needs)->get_process_context_requirements(needs) & V3_PROCESS_CTX_NEED_TEMPO);
    vst3_host::release(needs);
    // Long enough for the later echo: a quarter note at 90 BPM is 32000 frames, and with 281 of
    // latency it arrives near 32281.
    const int frames = 40000;
    auto echoAt = [&](double bpm) {
        // A new instance for each tempo, so no echo of an earlier run is left in the delay.
        vst3_host::Instance plugin(module.factory);
        EXPECT_TRUE(plugin.start(kRate, kBlock));
        auto set = [&](v3_param_id id, double plain) {
            auto* c = plugin.ctrl();
            c->set_parameter_normalised(plugin.controller, id,
                                        c->plain_parameter_to_normalised(plugin.controller, id, plain));
        };
        set(kDelay, 1);
        set(kDelayTime, 4);  // 1/4
        set(kDelayFeedback, 0);
        v3_process_context context{};
        // A tempo of 0 stands for a host that gives none: the valid flag is left out and the field
        // must not be used.
        context.state = bpm > 0 ? V3_PROCESS_CTX_TEMPO_VALID : 0;
        context.bpm = bpm;
        const auto impulse = signals::impulse(frames, 0);
        std::vector<float> left(static_cast<size_t>(frames));
        // Whole blocks only: 78 of them cover 39936 frames, and the last 64 samples of `left` stay
        // zero.
        for (int at = 0; at + kBlock <= frames; at += kBlock) {
            const Planar block(2, std::vector<float>(impulse.begin() + at, impulse.begin() + at + kBlock));
            Planar out = silence(2, kBlock);
            EXPECT_EQ(plugin.process(out, block, nullptr, &context), V3_OK);
            std::copy(out[0].begin(), out[0].end(), left.begin() + at);
        }
        // The direct impulse comes out at about the latency, so the search starts 2000 frames
        // later, at 2281, and the loudest sample from there on is taken as the echo.
        size_t best = kLatency48k + 2000;
        for (size_t i = best; i < left.size(); ++i)
            if (std::fabs(left[i]) > std::fabs(left[best])) best = i;
        // Taking the latency off leaves the delay time itself.
        return static_cast<double>(best - kLatency48k);
    };
    const double at120 = echoAt(0), at90 = echoAt(90);
    std::printf("1/4 echo after the latency: %.0f frames without a tempo, %.0f at 90 BPM\n", at120, at90);
    // Half a second at 48 kHz is 24000 frames. The margin of 200 leaves room for the echo's peak
    // to be shifted or spread a little.
    EXPECT_NEAR(at120, 0.5 * kRate, 200.0) << "120 BPM without a tempo";
    EXPECT_NEAR(at90, 60.0 / 90.0 * kRate, 200.0);
}

// The meters reach the host as the plug-in's own parameter changes, only when they move.
TEST_F(Vst3Plugin, TheMetersReachTheHostAsOutputChanges) {
    ASSERT_TRUE(instance->start(kRate, kBlock));
    const Planar loud(2, signals::sine(1000, kRate, kBlock, 0.5));
    Planar out = silence(2, kBlock);
    // Collects the changes of all 20 blocks, so the last point of a queue is the newest value and
    // the meter has had time to settle.
    vst3_host::ParamChanges heard;
    for (int block = 0; block < 20; ++block)
        ASSERT_EQ(instance->process(out, loud, nullptr, nullptr, &heard), V3_OK);
    auto queue = std::find_if(heard.queues.begin(), heard.queues.end(),
                              [](const auto& q) { return q.id == v3_param_id(kInputMeter); });
    ASSERT_NE(queue, heard.queues.end()) << "no input meter";
    // The reading describes the whole block, so its point sits on the last sample, 511.
    EXPECT_EQ(queue->points.back().first, kBlock - 1);
    const double db = instance->ctrl()->normalised_parameter_to_plain(instance->controller, kInputMeter,
                                                                      queue->points.back().second);
    // A peak of 0.5 is 20 * log10(0.5), about -6.02 dB.
    EXPECT_NEAR(db, -6.0, 1.0) << "a half-scale sine";
    // The controller has to show the same value that was sent to the host.
    EXPECT_NEAR(instance->plain(kInputMeter), db, 1e-3);
    // Meter IDs start at kProcessed, so an ID below it would be one of the user's controls sent
    // back as if the plug-in had changed it.
    for (const auto& q : heard.queues)
        EXPECT_GE(q.id, v3_param_id(VostralParam::kProcessed)) << "meters only";

    // Silence after the meters fell: nothing more to say.
    const Planar quiet = silence(2, kBlock);
    // 400 blocks are about 4.3 seconds, time for the meters to fall to rest before the changes are
    // counted.
    for (int block = 0; block < 400; ++block) instance->process(out, quiet);
    vst3_host::ParamChanges settled;
    instance->process(out, quiet, nullptr, nullptr, &settled);
    // Two blocks share one collection, so a meter repeating the same value in both would go over
    // the limit.
    instance->process(out, quiet, nullptr, nullptr, &settled);
    size_t points = 0;
    for (const auto& q : settled.queues) points += q.points.size();
    EXPECT_LE(points, VostralParam::kMeters) << "at most one last value per meter";
}

// The host's bypass parameter: once its fade is over the output is the input, delayed by the latency the
// host compensates.
TEST_F(Vst3Plugin, TheBypassParameterPassesTheAlignedInput) {
    ASSERT_TRUE(instance->start(kRate, kBlock));
    // Read from the plug-in, because this is the figure by which a host shifts the track.
    const uint32_t latency = instance->proc()->get_latency_samples(instance->processor);
    const int frames = 8 * kBlock;
    const Planar in{signals::sine(330, kRate, frames, 0.5), signals::whiteNoise(frames, 0.3, 9)};
    Planar all = silence(2, frames);
    for (int at = 0; at < frames; at += kBlock) {
        Planar block{std::vector<float>(in[0].begin() + at, in[0].begin() + at + kBlock),
                     std::vector<float>(in[1].begin() + at, in[1].begin() + at + kBlock)};
        Planar out = silence(2, kBlock);
        vst3_host::ParamChanges changes;
        // Sent once, in the first block, so the later blocks also show that the bypass stays on.
        if (at == 0) changes.add(kBypass, 0, 1.0);
        ASSERT_EQ(instance->process(out, block, &changes), V3_OK);
        for (int c = 0; c < 2; ++c)
            std::copy(out[size_t(c)].begin(), out[size_t(c)].end(), all[size_t(c)].begin() + at);
    }
    double worst = 0;
    // Starts at frame 2048 of 4096, which leaves about 43 ms for the fade and keeps i - latency
    // positive: 2048 - 281 = 1767.
    for (int c = 0; c < 2; ++c)
        for (int i = frames / 2; i < frames; ++i)
            worst = std::max(
                worst, double(std::fabs(all[size_t(c)][size_t(i)] - in[size_t(c)][size_t(i) - latency])));
    EXPECT_LT(worst, 1e-6) << "bypassed output against the input " << latency << " samples earlier";
}

TEST_F(Vst3Plugin, StateIsTheComponentsAndMovesBetweenThem) {
    set(kDrive, 33);
    set(kOptoMode, 1);
    // Receives the bytes the plug-in writes; they are then read straight from the string.
    vst3_host::Stream saved;
    ASSERT_EQ(instance->comp()->get_state(instance->component, saved.get()), V3_OK);

    // The bytes are the component's class info, exactly as every format writes them.
    auto unit = component();
    ASSERT_EQ(restoreClassInfo(*unit, saved.bytes), noErr);
    float drive = 0;
    unit->getParameter(kDrive, kAudioUnitScope_Global, 0, &drive);
    EXPECT_EQ(drive, 33);
    // The component has to write back the very bytes it was given, so nothing is lost or reordered
    // on the way through.
    EXPECT_EQ(classInfoBytes(*unit), saved.bytes);

    // And back: the component's state loads into the plug-in, and the controller reads it.
    unit->setParameter(kDrive, kAudioUnitScope_Global, 0, 12, 0);
    // A second state that differs from the plug-in's in DRIVE, so loading it has a visible effect.
    const std::string own = classInfoBytes(*unit);
    vst3_host::Stream moved(own);
    ASSERT_EQ(instance->comp()->set_state(instance->component, moved.get()), V3_OK);
    // A new stream, because reading moves the position and `moved` may already stand at its end.
    vst3_host::Stream again(own);
    EXPECT_EQ(instance->ctrl()->set_component_state(instance->controller, again.get()), V3_OK);
    EXPECT_FLOAT_EQ(instance->plain(kDrive), 12);
    // The mode was set in the plug-in, went to the component and came back, so it has to be
    // unchanged by the round trip.
    EXPECT_FLOAT_EQ(instance->plain(kOptoMode), 1);
    EXPECT_TRUE(handler.edits.empty()) << "a restored state is not sent back as edits";

    // A host that keeps a second instance as the controller hands it the component's state.
    vst3_host::Instance controllerOnly(module.factory);
    vst3_host::Stream forController(own);
    // This instance gets its state through the controller call alone, without set_state on its
    // component.
    ASSERT_EQ(controllerOnly.ctrl()->set_component_state(controllerOnly.controller, forController.get()),
              V3_OK);
    EXPECT_FLOAT_EQ(controllerOnly.plain(kDrive), 12);

    // Bytes that are no state of this plug-in change nothing.
    for (const char* foreign : {"<plist><dict/></plist>", "", "\x89PNG\r\n"}) {
        vst3_host::Stream bad{std::string(foreign)};
        EXPECT_NE(instance->comp()->set_state(instance->component, bad.get()), V3_OK) << foreign;
        // Still 12 from the last good state, so refused bytes were not applied in part.
        EXPECT_FLOAT_EQ(instance->plain(kDrive), 12);
    }
}

// The latency a host compensates is the chain's; a new sample rate moves it, and the host hears so on the
// main thread after it activated the plug-in again (from its run loop, or at once without one), never
// from process().
TEST_F(Vst3Plugin, LatencyIsTheChainsAndItsChangeAsksForARestart) {
    ASSERT_TRUE(instance->start(kRate, kBlock));
    auto* processor = instance->proc();
    EXPECT_EQ(processor->get_latency_samples(instance->processor), uint32_t(kLatency48k));
    // Compared with the chain itself as well as with the constant, so the plug-in must report the
    // chain's figure and not one of its own.
    EXPECT_EQ(processor->get_latency_samples(instance->processor), component()->chain().latencySamples());
    Planar in = silence(2, kBlock), out = silence(2, kBlock);
    ASSERT_EQ(instance->process(out, in), V3_OK);
    // Neither the first activation nor a processed block may ask for a restart.
    EXPECT_TRUE(handler.restarts.empty());

    instance->stop();
    // Runs at 96 kHz, where the chain's latency in samples is a different number.
    ASSERT_TRUE(instance->start(2 * kRate, kBlock));
    EXPECT_TRUE(handler.restarts.empty()) << "not from inside the activation";
    loop.fire();
    ASSERT_EQ(handler.restarts.size(), 1u);
    EXPECT_EQ(handler.restarts[0], V3_RESTART_LATENCY_CHANGED);
    const uint32_t doubled = processor->get_latency_samples(instance->processor);
    EXPECT_NE(doubled, uint32_t(kLatency48k));
    instance->stop();
    // The rate is unchanged this time, so the count below has to stay at 1.
    ASSERT_TRUE(instance->start(2 * kRate, kBlock));
    loop.fire();
    EXPECT_EQ(handler.restarts.size(), 1u) << "the same figure again is no change";

    // This handler has no run loop, so the request has to arrive during the second start, without
    // a fire().
    vst3_host::Handler plain;
    vst3_host::Instance other(module.factory);
    other.ctrl()->set_component_handler(other.controller, plain.get());
    ASSERT_TRUE(other.start(kRate, kBlock));
    other.proc()->get_latency_samples(other.processor);
    other.stop();
    ASSERT_TRUE(other.start(2 * kRate, kBlock));
    // Comparing the whole list shows that there was exactly one request and that the first start
    // made none.
    EXPECT_EQ(plain.restarts, std::vector<int32_t>{V3_RESTART_LATENCY_CHANGED});
}

// The monitor reverb rings on in a real-time pass and is absent from an offline one (an export), each
// exactly as the component renders it live or offline, whether the host says so in the set-up or in each
// block; the tail the host waits for follows.
TEST_F(Vst3Plugin, TheMonitorBranchIsHeardOnlyInRealTime) {
    // One second of audio. Whole blocks cover 47616 of the 48000 frames, and the rest stays zero
    // in the render and the reference alike.
    const int frames = int(kRate);
    const Planar impulse(2, signals::impulse(frames, 100, 0.8f));
    auto render = [&](int32_t mode, uint32_t* tail, int32_t blockMode) {
        vst3_host::Instance plugin(module.factory);
        EXPECT_TRUE(plugin.start(kRate, kBlock, mode));
        // Set after start(), which stores the set-up's mode here; this is how the set-up and the
        // blocks can say different things.
        plugin.processMode = blockMode;
        for (v3_param_id id : {kMonitor, kReverb})
            plugin.ctrl()->set_parameter_normalised(plugin.controller, id, 1.0);
        *tail = plugin.proc()->get_tail_samples(plugin.processor);
        // Only the left channel is filled and returned, which is the one the reference returns
        // too.
        Planar all = silence(2, frames);
        for (int at = 0; at + kBlock <= frames; at += kBlock) {
            Planar block{std::vector<float>(impulse[0].begin() + at, impulse[0].begin() + at + kBlock),
                         std::vector<float>(impulse[1].begin() + at, impulse[1].begin() + at + kBlock)};
            Planar out = silence(2, kBlock);
            EXPECT_EQ(plugin.process(out, block), V3_OK);
            std::copy(out[0].begin(), out[0].end(), all[0].begin() + at);
        }
        return all[0];
    };
    auto reference = [&](bool offline) {
        // The component learns of offline rendering through a property set before it is
        // initialised, not block by block.
        auto unit = component(offline);
        for (v3_param_id id : {kMonitor, kReverb}) unit->setParameter(id, kAudioUnitScope_Global, 0, 1, 0);
        std::vector<float> left(static_cast<size_t>(frames)), right(static_cast<size_t>(frames));
        // Every host renders with denormals flushed, and so does the plug-in: a reverb tail reaches them.
        const zur::ScopedFlushToZero flushed;
        // Uses the same blocks as the plug-in's loop, since the outputs are compared for exact
        // equality.
        for (int at = 0; at + kBlock <= frames; at += kBlock) {
            const float* from[2] = {impulse[0].data() + at, impulse[1].data() + at};
            float* to[2] = {left.data() + at, right.data() + at};
            unit->process(from, to, 2, kBlock);
        }
        return left;
    };
    uint32_t liveTail = 0, offlineTail = 0;
    const auto live = render(V3_REALTIME, &liveTail, V3_REALTIME);
    const auto exported = render(V3_OFFLINE, &offlineTail, V3_OFFLINE);
    // The window starts at frame 9600, well after the impulse at 100 and the latency, so it
    // measures the tail and not the direct sound.
    const double liveRms = signals::rms(live, frames / 5, frames),
                 exportedRms = signals::rms(exported, frames / 5, frames);
    std::printf("reverb tail rms 0.2-1 s after an impulse: real time %.3g, offline %.3g\n", liveRms,
                exportedRms);
    EXPECT_GT(liveRms, 1e-4) << "real time: the reverb is heard";
    EXPECT_LT(exportedRms, 1e-7) << "offline: no reverb in the export";
    // Exact equality of all samples, so the adapter may not alter the signal in the slightest in
    // either mode.
    EXPECT_EQ(live, reference(false));
    EXPECT_EQ(exported, reference(true));
    uint32_t unused = 0;
    // The set-up says real time and the blocks say offline, and the block has the last word.
    EXPECT_EQ(render(V3_REALTIME, &unused, V3_OFFLINE), exported) << "a host that says so in each block only";
    // More than 4800 samples, a tenth of a second, so a host keeps processing after the input
    // stops; the offline figure has to be 0.
    EXPECT_GT(liveTail, uint32_t(kRate / 10));
    EXPECT_EQ(offlineTail, 0u);
}

TEST_F(Vst3Plugin, TheMonoStripRendersAsTheMonoComponent) {
    // The last argument gives one speaker on each bus, so the plug-in is activated as mono.
    ASSERT_TRUE(instance->start(kRate, kBlock, V3_REALTIME, 1));
    const Planar in{signals::sine(440, kRate, kBlock, 0.4)};
    Planar out = silence(1, kBlock);
    auto unit = component(false, 1);
    std::vector<float> expected(static_cast<size_t>(kBlock));
    // Later blocks depend on filter and dynamics state left by earlier ones, so three in a row
    // compare more than the first output.
    for (int block = 0; block < 3; ++block) {
        ASSERT_EQ(instance->process(out, in), V3_OK);
        const float* from[1] = {in[0].data()};
        float* to[1] = {expected.data()};
        unit->process(from, to, 1, kBlock);
        // Compared exactly; without parameter changes there is no conversion to allow for.
        ASSERT_EQ(out[0], expected) << "block " << block;
    }
}

// The editor embedded in a host's window, polled on the host's run loop: a drag on DRIVE reaches the
// component handler as one edit, begun, performed with normalised values, and ended.
TEST(Vst3Editor, ADragOnDriveReachesTheComponentHandlerAsOneEdit) {
    testing_support::DisplayServer display;
    if (!display.ready()) GTEST_SKIP() << display.why();
    if (!testing_support::onPath("xdotool")) GTEST_SKIP() << "xdotool is not installed";
    vst3_host::Module module(VOSTRAL_VST3);
    ASSERT_TRUE(module.loaded()) << module.error();
    // Handler and frame are declared outside the inner block, so they outlive the instance and the
    // view that keep pointers to them.
    vst3_host::Handler handler;
    vst3_host::Frame frame;
    {
        vst3_host::Instance instance(module.factory);
        ASSERT_TRUE(instance.created());
        ASSERT_EQ(instance.ctrl()->set_component_handler(instance.controller, handler.get()), V3_OK);
        ASSERT_TRUE(instance.start(kRate, kBlock));
        // Hosts name the kind of view they want, and a name other than the editor's has to give
        // null.
        EXPECT_EQ(instance.ctrl()->create_view(instance.controller, "other"), nullptr);
        v3_plugin_view** view = instance.ctrl()->create_view(instance.controller, "editor");
        ASSERT_NE(view, nullptr);
        auto* plugView = v3_cpp_obj(view);
        EXPECT_EQ(plugView->is_platform_type_supported(view, V3_VIEW_PLATFORM_TYPE_X11), V3_OK);
        EXPECT_NE(plugView->is_platform_type_supported(view, V3_VIEW_PLATFORM_TYPE_HWND), V3_OK);
        auto** scale = static_cast<v3_plugin_view_content_scale**>(
            vst3_host::query(view, v3_plugin_view_content_scale_iid));
        ASSERT_NE(scale, nullptr);
        // Fixes the scale at 1, so the sizes and mouse positions below are known pixel numbers.
        ASSERT_EQ(v3_cpp_obj(scale)->set_content_scale_factor(scale, 1.0f), V3_OK);
        vst3_host::release(scale);
        v3_view_rect size{};
        ASSERT_EQ(plugView->get_size(view, &size), V3_OK);
        EXPECT_EQ(size.right - size.left, 1280);
        EXPECT_EQ(size.bottom - size.top, 660);
        // The host's resizing keeps the panel's proportions.
        v3_view_rect wider{0, 0, 2000, 660};
        ASSERT_EQ(plugView->check_size_constraint(view, &wider), V3_OK);
        // At a height of 660 the panel's proportions allow a width of 1280, so the extra 720
        // pixels are cut off.
        EXPECT_EQ(wider.right, 1280);
        EXPECT_EQ(wider.bottom, 660);
        v3_view_rect larger{0, 0, 2560, 1400};
        ASSERT_EQ(plugView->check_size_constraint(view, &larger), V3_OK);
        EXPECT_EQ(larger.right, 2560);
        // A width of 2560 is twice 1280, so the height becomes 2 * 660 = 1320, which fits within
        // the 1400 offered.
        EXPECT_EQ(larger.bottom, 1320);

        Display* x = XOpenDisplay(nullptr);
        ASSERT_NE(x, nullptr);
        const Window parent = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 1280, 660, 0, 0, 0);
        XMapWindow(x, parent);
        // Waits until the server has created the window, because its ID is about to be used from
        // outside this connection.
        XSync(x, False);
        ASSERT_EQ(plugView->set_frame(view, frame.get()), V3_OK);
        // X11 window IDs are numbers, and the interface passes them in a pointer's place.
        ASSERT_EQ(plugView->attached(view, reinterpret_cast<void*>(parent), V3_VIEW_PLATFORM_TYPE_X11),
                  V3_OK);
        ASSERT_EQ(frame.loop.timers.size(), 1u) << "the poll runs on the host's run loop";
        EXPECT_EQ(frame.loop.timers[0].periodMs, 33u);
        // Fires the timers without regard to their 33 ms period. The short sleep gives X events
        // time to arrive between rounds.
        auto pump = [&](int times) {
            for (int i = 0; i < times; ++i) {
                frame.loop.fire();
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        };
        pump(20);
        auto xdotool = [&](const std::string& arguments) {
            const std::string command = "xdotool " + arguments + " >/dev/null 2>&1";
            ASSERT_EQ(std::system(command.c_str()), 0) << command;
            // xdotool returns once its events are sent, so the editor needs these rounds to pick
            // them up before the next step.
            pump(10);
        };
        xdotool("mousemove --window " + std::to_string(parent) + " 124 260 mousedown 1");  // DRIVE
        // The two dashes end the options, so -90 is read as a distance: 90 pixels up.
        xdotool("mousemove_relative -- 0 -90");
        xdotool("mouseup 1");

        // One begin, at least one performed value and one end.
        ASSERT_GE(handler.edits.size(), 3u);
        EXPECT_EQ(handler.edits.front().kind, 'b');
        EXPECT_EQ(handler.edits.back().kind, 'e');
        for (const auto& e : handler.edits) EXPECT_EQ(e.id, v3_param_id(kDrive));
        const double expected =
            instance.ctrl()->plain_parameter_to_normalised(instance.controller, kDrive, 30);
        // The last entry is the end, so the one before it holds the final performed value.
        EXPECT_NEAR(handler.edits[handler.edits.size() - 2].value, expected, 1e-9);
        EXPECT_FLOAT_EQ(instance.plain(kDrive), 30);

        // A preset from the editor's own menu asks the host to read every value again. The menu runs its
        // loop inside the host's timer call, so the keys that choose come from a process of their own, again
        // each second until the test has seen the choice (a loaded machine may open the menu late).
        const size_t restartsBefore = handler.restarts.size();
        const std::string chosen = (settings.folder() / "chosen").string();
        // A marker left from an earlier run would stop the key sender before it had sent a key.
        std::filesystem::remove(chosen);
        // The trailing & puts the loop in the background, so system() returns at once and the
        // status checks the launch alone.
        ASSERT_EQ(std::system(("(for i in 1 2 3 4 5 6 7 8; do sleep 1; [ -e '" + chosen +
                               "' ] && exit; xdotool key Down Down Return; done) >/dev/null 2>&1 &")
                                  .c_str()),
                  0);
        xdotool("mousemove --window " + std::to_string(parent) + " 640 92 click 1");  // the preset display
        for (int i = 0; i < 300 && handler.restarts.size() == restartsBefore; ++i) pump(1);
        // Creating the marker ends the key sender, which would otherwise go on typing into the
        // resize steps below.
        std::ofstream{chosen} << "done";
        ASSERT_GT(handler.restarts.size(), restartsBefore) << "the editor's preset reached no restart";
        EXPECT_EQ(handler.restarts.back(), V3_RESTART_PARAM_VALUES_CHANGED);

        // The grip's new sizes go to the host's frame: out to scale 1.25 and back, so the stored scale is
        // the one the test began with.
        auto drag = [&](const std::string& from, int by, int width) {
            // Presses on the grip, moves by `by` pixels and holds the button until the frame has
            // been asked for `width`, or 100 rounds have passed.
            xdotool("mousemove --window " + std::to_string(parent) + " " + from + " mousedown 1");
            xdotool("mousemove_relative -- " + std::to_string(by) + " 0");
            for (int i = 0; i < 100 && (frame.resizes.empty() || frame.resizes.back().right != width); ++i)
                pump(1);
            xdotool("mouseup 1");
        };
        drag("1275 655", 320, 1600);
        ASSERT_FALSE(frame.resizes.empty()) << "the grip asked the frame for no size";
        EXPECT_EQ(frame.resizes.back().right - frame.resizes.back().left, 1600) << "scale 1.25";
        // Dragging 320 pixels out makes 1280 + 320 = 1600, a scale of 1.25, and 660 * 1.25 is 825.
        EXPECT_EQ(frame.resizes.back().bottom - frame.resizes.back().top, 825);
        XResizeWindow(x, parent, 1600, 825);  // as the host does for its frame
        XSync(x, False);
        pump(10);
        // The grip has moved with the corner: 5 pixels in from 1600 by 825, as it was from 1280 by
        // 660.
        drag("1595 820", -320, 1280);
        EXPECT_EQ(frame.resizes.back().right - frame.resizes.back().left, 1280) << "scale 1 again";

        ASSERT_EQ(plugView->removed(view), V3_OK);
        EXPECT_TRUE(frame.loop.timers.empty()) << "the timer goes with the window";
        // The view drops its pointer to the frame before it is released, and the parent window is
        // destroyed only after that.
        plugView->set_frame(view, nullptr);
        vst3_host::release(view);
        XDestroyWindow(x, parent);
        XCloseDisplay(x);
    }
}

}  // namespace
