/*
 * Wraps a prebuilt plug-in image in throwaway .component folders, loads them through
 * zurAudioComponentLoadBundle and drives the resulting units through the AudioUnit C API. Bundles
 * does the packaging and loading, and HostCalls adds one open unit for each test. The plug-in
 * records arguments of the calls it gets as readable parameters, so param() shows what arrived on
 * its side. The listener tests collect callbacks in a Heard record passed as the user pointer and
 * check it straight after the call that should trigger them.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/au/AudioToolbox.h"
#include "platform/au/ComponentBundle.h"
#include "support/TemporaryFolder.h"

namespace {

namespace fs = std::filesystem;

// These codes must spell the same characters as the default subtype and manufacturer in Entry: the
// bundles carry the strings, while the searches use the codes.
constexpr OSType kTiny = ZUR_FOURCC('t', 'i', 'n', 'y');
constexpr OSType kMaker = ZUR_FOURCC('Z', 'u', 'r', 'T');
// Private properties of the tiny component, in the range from 64000 up that is left to plug-in
// makers. One returns the description its factory was given, the other the handle its open call
// was given.
constexpr AudioUnitPropertyID kDescriptionProperty = 64001;
constexpr AudioUnitPropertyID kInstanceProperty = 64002;
// The order is the plug-in's own numbering, from kGain as 0 to kLastOffset as 4, so reordering
// here would read the wrong parameter. Tests use 99 as an id the unit does not have.
enum : AudioUnitParameterID { kGain, kLastMIDI, kSysExLength, kResets, kLastOffset };

// The defaults describe an entry that loads, so a test spells out only the field it varies.
struct Entry {
    std::string type = "aufx", subtype = "tiny", manufacturer = "ZurT", name = "Zur: Tiny Gain";
    std::string factory = "TinyGainFactory";
    // Written to the plist in decimal, as 66051 (65536 + 2 * 256 + 3), and expected back from
    // AudioComponentGetVersion as the same number.
    int version = 0x00010203;
};

// Values go into the XML unescaped, so a name with an ampersand or an angle bracket would spoil
// the document. With no entries the AudioComponents key is still there, holding an empty array.
std::string infoPlist(const std::string& executable, const std::vector<Entry>& entries) {
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
        "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\"><dict>\n"
        "<key>CFBundleExecutable</key><string>" +
        executable +
        "</string>\n"
        "<key>AudioComponents</key><array>\n";
    for (const Entry& e : entries) {
        xml += "<dict><key>type</key><string>" + e.type + "</string><key>subtype</key><string>" + e.subtype +
               "</string><key>manufacturer</key><string>" + e.manufacturer +
               "</string><key>name</key><string>" + e.name + "</string><key>factoryFunction</key><string>" +
               e.factory + "</string><key>version</key><integer>" + std::to_string(e.version) +
               "</integer></dict>\n";
    }
    return xml + "</array></dict></plist>\n";
}

// Packages the tiny component into fresh bundles under a private temporary folder.
class Bundles : public ::testing::Test {
  protected:
    // The image is always stored as TinyGain, so only a plist with that executable name can load
    // it. Use a name once per test: copy_file throws when the target already exists.
    fs::path make(const std::string& name, const std::string& plist, bool withImage = true) {
        const fs::path bundle = root / (name + ".component");
        fs::create_directories(bundle / "Contents/MacOS");
        // The temporary stream closes at the end of this statement, so the whole plist is on disk
        // before a load reads it.
        std::ofstream(bundle / "Contents/Info.plist") << plist;
        if (withImage) fs::copy_file(TINY_COMPONENT_IMAGE, bundle / "Contents/MacOS/TinyGain");
        return bundle;
    }

    AudioComponent load(const fs::path& bundle) {
        // Cleared first so that a reason left by an earlier load cannot satisfy a check on this
        // one.
        error[0] = '\0';
        return zurAudioComponentLoadBundle(bundle.c_str(), error, sizeof error);
    }

    // The component's own count of open instances, read from the loaded copy of its image.
    static int liveInstances(const fs::path& bundle) {
        // RTLD_NOLOAD yields a handle only if the image is already loaded, so the count comes from
        // the host's copy and asking never loads one. The result -1 means no image or no such
        // symbol, which keeps it apart from 0 open instances.
        void* image = dlopen((bundle / "Contents/MacOS/TinyGain").c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (image == nullptr) return -1;
        auto count = reinterpret_cast<int (*)()>(dlsym(image, "TinyGainLiveInstances"));
        const int n = count ? count() : -1;
        // Even with RTLD_NOLOAD a successful dlopen takes a reference, which would keep the image
        // loaded if it were not given back.
        dlclose(image);
        return n;
    }

    // Must stay above root, which is initialised from it; members are constructed in declaration
    // order.
    testing_support::TemporaryFolder scratch{"zur_bundles"};
    const fs::path root = scratch.path();
    char error[512] = {};
};

// The two entries share subtype, manufacturer and factory and differ in type and name, so the type
// alone has to tell them apart in searches. Loading returns the component of the first entry; the
// second has to be found by description.
TEST_F(Bundles, LoadsEveryRegistrationEntry) {
    Entry second;
    second.type = "aumf";
    second.name = "Zur: Tiny Music Effect";
    const fs::path bundle = make("Tiny", infoPlist("TinyGain", {Entry{}, second}));
    AudioComponent first = load(bundle);
    ASSERT_NE(first, nullptr) << error;
    EXPECT_EQ(load(bundle), first) << "a bundle is registered once";

    AudioComponentDescription d{};
    ASSERT_EQ(AudioComponentGetDescription(first, &d), noErr);
    EXPECT_EQ(d.componentType, kAudioUnitType_Effect);
    EXPECT_EQ(d.componentSubType, kTiny);
    EXPECT_EQ(d.componentManufacturer, kMaker);
    UInt32 version = 0;
    ASSERT_EQ(AudioComponentGetVersion(first, &version), noErr);
    EXPECT_EQ(version, 0x00010203u);
    CFStringRef name = nullptr;
    ASSERT_EQ(AudioComponentCopyName(first, &name), noErr);
    EXPECT_STREQ(CFStringGetCStringPtr(name, kCFStringEncodingUTF8), "Zur: Tiny Gain");
    // The name is a copy owned by the caller, and the C string compared above lies inside it, so
    // the release comes last.
    CFRelease(name);

    // A search goes on from the component passed in. The null result of the second search shows
    // that loading the bundle twice did not register the music effect twice.
    const AudioComponentDescription musicEffects{kAudioUnitType_MusicEffect, kTiny, kMaker, 0, 0};
    AudioComponent musicEffect = AudioComponentFindNext(nullptr, &musicEffects);
    ASSERT_NE(musicEffect, nullptr);
    EXPECT_NE(musicEffect, first);
    EXPECT_EQ(AudioComponentFindNext(musicEffect, &musicEffects), nullptr);
    // A type of 0 matches every type, so both entries count. The check is a lower bound, which
    // leaves room for other registrations with the same subtype and maker.
    const AudioComponentDescription anyTiny{0, kTiny, kMaker, 0, 0};
    EXPECT_GE(AudioComponentCount(&anyTiny), 2u);

    // The factory receives its own entry's description.
    AudioComponentInstance unit = nullptr;
    // Both entries name the same factory function, so the unit can know that it is a music effect
    // only from the description handed to it.
    ASSERT_EQ(AudioComponentInstanceNew(musicEffect, &unit), noErr);
    AudioComponentDescription given{};
    UInt32 size = sizeof given;
    ASSERT_EQ(AudioUnitGetProperty(unit, kDescriptionProperty, kAudioUnitScope_Global, 0, &given, &size),
              noErr);
    EXPECT_EQ(given.componentType, kAudioUnitType_MusicEffect);
    EXPECT_EQ(AudioComponentInstanceGetComponent(unit), musicEffect);
    EXPECT_EQ(AudioComponentInstanceDispose(unit), noErr);
}

// Every refusal has to return null and also leave a reason in error; the reasons are matched by
// fragment, so their full wording may change.
TEST_F(Bundles, RefusesBrokenBundlesWithAReason) {
    Entry badType, noFactory, missingSymbol;
    badType.type = "fx";
    noFactory.factory = "";
    missingSymbol.factory = "NoSuchFactory";
    struct Case {
        const char* name;
        std::string plist;
        bool withImage;
        const char* reason;
    };
    // Each row spoils one thing, so the reason found belongs to that defect. The type "fx" has two
    // characters instead of four, and ../../Escape would climb from Contents/MacOS to the top of
    // the bundle. NoImage has a good plist but nothing to load.
    const Case cases[] = {
        {"NotAPlist", "this is not a property list", true, "Cannot read a property list"},
        {"Escape", infoPlist("../../Escape", {Entry{}}), true, "does not name an executable"},
        {"NoEntries", infoPlist("TinyGain", {}), true, "no AudioComponents entry"},
        {"NoImage", infoPlist("TinyGain", {Entry{}}), false, "Cannot load"},
        {"BadType", infoPlist("TinyGain", {badType}), true, "four-character"},
        {"NoFactory", infoPlist("TinyGain", {noFactory}), true, "names no factory"},
        {"MissingSymbol", infoPlist("TinyGain", {missingSymbol}), true,
         "does not export the factory function NoSuchFactory"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(load(make(c.name, c.plist, c.withImage)), nullptr) << c.name;
        EXPECT_NE(std::string(error).find(c.reason), std::string::npos) << c.name << ": " << error;
    }
    // No folder was made under this name, so the load fails before there is a plist to read.
    EXPECT_EQ(load(root / "Missing.component"), nullptr);
    EXPECT_NE(std::string(error).find("Cannot find the bundle"), std::string::npos) << error;
}

// The second entry's subtype, "fail", makes the component refuse to open. It sits second because
// load returns the first entry's component, which has to be the working one.
TEST_F(Bundles, OpenAndDisposeInstances) {
    Entry failing;
    failing.subtype = "fail";
    const fs::path bundle = make("Tiny", infoPlist("TinyGain", {Entry{}, failing}));
    AudioComponent component = load(bundle);
    ASSERT_NE(component, nullptr) << error;

    AudioComponentInstance a = nullptr, b = nullptr;
    ASSERT_EQ(AudioComponentInstanceNew(component, &a), noErr);
    ASSERT_EQ(AudioComponentInstanceNew(component, &b), noErr);
    EXPECT_EQ(liveInstances(bundle), 2);
    AudioComponentInstance seen = nullptr;
    UInt32 size = sizeof seen;
    // The unit reports the handle it was opened with. A differing pointer would make its later
    // notifications name a unit the host does not know.
    ASSERT_EQ(AudioUnitGetProperty(a, kInstanceProperty, kAudioUnitScope_Global, 0, &seen, &size), noErr);
    EXPECT_EQ(seen, a) << "open receives the host's handle";

    // Only a is changed; b still reads 1.0, the starting gain.
    ASSERT_EQ(AudioUnitSetParameter(a, kGain, kAudioUnitScope_Global, 0, 0.5f, 0), noErr);
    AudioUnitParameterValue gainB = 0;
    ASSERT_EQ(AudioUnitGetParameter(b, kGain, kAudioUnitScope_Global, 0, &gainB), noErr);
    EXPECT_EQ(gainB, 1.0f) << "instances are independent";

    EXPECT_EQ(AudioComponentInstanceDispose(a), noErr);
    EXPECT_EQ(AudioComponentInstanceDispose(b), noErr);
    // A result of 0 and not -1 also shows that the image stays loaded after its last instance is
    // gone.
    EXPECT_EQ(liveInstances(bundle), 0);

    const AudioComponentDescription failingOnly{kAudioUnitType_Effect, ZUR_FOURCC('f', 'a', 'i', 'l'), kMaker,
                                                0, 0};
    // Starts as a non-null value, the handle disposed above, so the null check below proves that a
    // failed open overwrites the output. The old handle is never used as a unit.
    AudioComponentInstance refused = a;
    EXPECT_EQ(AudioComponentInstanceNew(AudioComponentFindNext(nullptr, &failingOnly), &refused), memFullErr);
    EXPECT_EQ(refused, nullptr);
    EXPECT_EQ(AudioComponentInstanceDispose(nullptr), badComponentInstance);
}

// ---- calls through the component's Lookup ----

class HostCalls : public Bundles {
  protected:
    void SetUp() override {
        Bundles::SetUp();
        const fs::path bundle = make("Tiny", infoPlist("TinyGain", {Entry{}}));
        AudioComponent component = load(bundle);
        // A failed assertion leaves only SetUp. The framework then skips the test body but still
        // runs TearDown, with unit still null.
        ASSERT_NE(component, nullptr) << error;
        ASSERT_EQ(AudioComponentInstanceNew(component, &unit), noErr);
    }
    void TearDown() override {
        // The unit is null when SetUp stopped early. Disposing here also covers tests that end at
        // a failed assertion.
        if (unit) AudioComponentInstanceDispose(unit);
        Bundles::TearDown();
    }

    // A failed read is recorded as a test failure and returns the starting -1. It uses EXPECT
    // because the ASSERT macros need a function that returns void.
    float param(AudioUnitParameterID id) {
        AudioUnitParameterValue v = -1;
        EXPECT_EQ(AudioUnitGetParameter(unit, id, kAudioUnitScope_Global, 0, &v), noErr);
        return v;
    }

    AudioComponentInstance unit = nullptr;
};

TEST_F(HostCalls, ParametersArriveWithTheirArguments) {
    // The last argument is the offset in frames within the buffer; the unit stores it, so 17 comes
    // back as kLastOffset.
    EXPECT_EQ(AudioUnitSetParameter(unit, kGain, kAudioUnitScope_Global, 0, 1.5f, 17), noErr);
    EXPECT_EQ(param(kGain), 1.5f);
    EXPECT_EQ(param(kLastOffset), 17.0f);
    // The gain exists in the global scope only, so the same id in the output scope is refused.
    EXPECT_EQ(AudioUnitSetParameter(unit, kGain, kAudioUnitScope_Output, 0, 1.0f, 0),
              kAudioUnitErr_InvalidScope);
    // The unknown id is what gets reported, even though the output pointer is null as well.
    EXPECT_EQ(AudioUnitGetParameter(unit, 99, kAudioUnitScope_Global, 0, nullptr),
              kAudioUnitErr_InvalidParameter);

    // The events are applied in array order and the second overwrites the first: the offset ends
    // at 9, not 5, and the gain at 0.75, the ramp's end value, not 0.25 or the ramp's start of 0.
    AudioUnitParameterEvent events[2] = {};
    events[0].parameter = kGain;
    events[0].eventType = kParameterEvent_Immediate;
    events[0].eventValues.immediate = {5, 0.25f};
    events[1].parameter = kGain;
    events[1].eventType = kParameterEvent_Ramped;
    events[1].eventValues.ramp = {9, 64, 0.0f, 0.75f};
    EXPECT_EQ(AudioUnitScheduleParameters(unit, events, 2), noErr);
    EXPECT_EQ(param(kGain), 0.75f);
    EXPECT_EQ(param(kLastOffset), 9.0f);

    EXPECT_EQ(MusicDeviceMIDIEvent(unit, 0x90, 60, 100, 33), noErr);
    // The unit packs status and data bytes into one number, here 9437184 + 15360 + 100 = 9452644.
    // That is below 2^24, so a float holds it exactly and equality can be tested.
    EXPECT_EQ(param(kLastMIDI), float((0x90 << 16) | (60 << 8) | 100));
    EXPECT_EQ(param(kLastOffset), 33.0f);
    // A complete message with its start and end bytes; the unit reports only the length, so 4
    // counts both of them.
    const UInt8 sysex[] = {0xF0, 0x7E, 0x00, 0xF7};
    EXPECT_EQ(MusicDeviceSysEx(unit, sysex, 4), noErr);
    EXPECT_EQ(param(kSysExLength), 4.0f);
}

TEST_F(HostCalls, PropertiesAndTheirListeners) {
    UInt32 size = 0;
    Boolean writable = false;
    ASSERT_EQ(AudioUnitGetPropertyInfo(unit, kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global,
                                       0, &size, &writable),
              noErr);
    EXPECT_EQ(size, 4u);
    EXPECT_TRUE(writable);
    // Both outputs are optional, so a caller may ask merely whether the property exists.
    EXPECT_EQ(AudioUnitGetPropertyInfo(unit, kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global,
                                       0, nullptr, nullptr),
              noErr);
    EXPECT_EQ(AudioUnitGetPropertyInfo(unit, kAudioUnitProperty_ContextName, kAudioUnitScope_Global, 0, &size,
                                       &writable),
              kAudioUnitErr_InvalidProperty);

    struct Heard {
        int calls = 0;
        AudioUnit unit = nullptr;
        AudioUnitPropertyID id = 0;
    } heard;
    // A lambda without captures converts to the plain function pointer the API takes, so its state
    // has to travel through ref. Removal has to name the same function.
    auto listener = [](void* ref, AudioUnit u, AudioUnitPropertyID id, AudioUnitScope, AudioUnitElement) {
        auto* h = static_cast<Heard*>(ref);
        ++h->calls;
        h->unit = u;
        h->id = id;
    };
    ASSERT_EQ(AudioUnitAddPropertyListener(unit, kAudioUnitProperty_MaximumFramesPerSlice, listener, &heard),
              noErr);
    const UInt32 frames = 512;
    ASSERT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0,
                                   &frames, sizeof frames),
              noErr);
    EXPECT_EQ(heard.calls, 1);
    EXPECT_EQ(heard.unit, unit);
    EXPECT_EQ(heard.id, UInt32(kAudioUnitProperty_MaximumFramesPerSlice));
    UInt32 got = 0;
    size = sizeof got;
    ASSERT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0,
                                   &got, &size),
              noErr);
    EXPECT_EQ(got, 512u);

    // This component does not serve selector 11; the call says so instead of crashing.
    EXPECT_EQ(AudioUnitRemovePropertyListener(unit, kAudioUnitProperty_MaximumFramesPerSlice, listener),
              badComponentSelector);
    // This form matches on the function and the user pointer together, so &heard must be the
    // pointer given when the listener was added.
    ASSERT_EQ(AudioUnitRemovePropertyListenerWithUserData(unit, kAudioUnitProperty_MaximumFramesPerSlice,
                                                          listener, &heard),
              noErr);
    AudioUnitSetProperty(unit, kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0, &frames,
                         sizeof frames);
    EXPECT_EQ(heard.calls, 1);
    // A null unit has no component to ask, so the host itself answers with an error.
    EXPECT_EQ(AudioUnitGetProperty(nullptr, 0, 0, 0, &got, &size), badComponentInstance);
}

// Walks the unit through its states in order: not initialised, initialised without input,
// rendering, and uninitialised again. Each state has its own result, so the order of the calls
// matters.
TEST_F(HostCalls, RenderPullsInputAndNotifies) {
    struct Source {
        // Frame i of buffer b gets i + b, so the left channel runs 0 to 7 and the right 1 to 8,
        // and swapped or duplicated channels would show.
        static OSStatus ramp(void*, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32 frames,
                             AudioBufferList* io) {
            for (UInt32 b = 0; b < io->mNumberBuffers; ++b)
                for (UInt32 i = 0; i < frames; ++i)
                    static_cast<float*>(io->mBuffers[b].mData)[i] = float(i + b);
            return noErr;
        }
    };
    // Keeps the action flags of each notification in order. It dereferences flags, so the renders
    // made while it is registered pass &flags and not null.
    struct Notes {
        std::vector<AudioUnitRenderActionFlags> flags;
        static OSStatus record(void* ref, AudioUnitRenderActionFlags* flags, const AudioTimeStamp*, UInt32,
                               UInt32, AudioBufferList*) {
            static_cast<Notes*>(ref)->flags.push_back(*flags);
            return noErr;
        }
    } notes;

    float left[8] = {}, right[8] = {};
    // AudioBufferList declares room for a single buffer, so two channels need this struct of the
    // same layout. Each buffer holds one channel of 8 floats, 32 bytes.
    struct {
        UInt32 count;
        AudioBuffer buffers[2];
    } list{2, {{1, sizeof left, left}, {1, sizeof right, right}}};
    auto* io = reinterpret_cast<AudioBufferList*>(&list);
    AudioTimeStamp time{};
    time.mFlags = kAudioTimeStampSampleTimeValid;

    EXPECT_EQ(AudioUnitRender(unit, nullptr, &time, 0, 8, io), kAudioUnitErr_Uninitialized);
    ASSERT_EQ(AudioUnitInitialize(unit), noErr);
    EXPECT_EQ(AudioUnitRender(unit, nullptr, &time, 0, 8, io), kAudioUnitErr_NoConnection);
    // Set on input element 0; from here the unit pulls its samples from ramp instead of reporting
    // a missing connection.
    const AURenderCallbackStruct input{Source::ramp, nullptr};
    ASSERT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0,
                                   &input, sizeof input),
              noErr);
    ASSERT_EQ(AudioUnitAddRenderNotify(unit, Notes::record, &notes), noErr);
    ASSERT_EQ(AudioUnitSetParameter(unit, kGain, kAudioUnitScope_Global, 0, 2.0f, 0), noErr);

    AudioUnitRenderActionFlags flags = 0;
    ASSERT_EQ(AudioUnitRender(unit, &flags, &time, 0, 8, io), noErr);
    // The last frame is 7 on the left and 8 on the right, doubled by the gain of 2.0.
    EXPECT_EQ(left[7], 14.0f);
    EXPECT_EQ(right[7], 16.0f);
    EXPECT_EQ(notes.flags, (std::vector<AudioUnitRenderActionFlags>{kAudioUnitRenderAction_PreRender,
                                                                    kAudioUnitRenderAction_PostRender}));
    // The unit has one output bus, number 0, so bus 1 is refused.
    EXPECT_EQ(AudioUnitRender(unit, &flags, &time, 1, 8, io), kAudioUnitErr_InvalidElement);

    ASSERT_EQ(AudioUnitRemoveRenderNotify(unit, Notes::record, &notes), noErr);
    ASSERT_EQ(AudioUnitRender(unit, &flags, &time, 0, 8, io), noErr);
    // Still the one pair from the first good render: neither the refused bus nor the render after
    // the removal added a note.
    EXPECT_EQ(notes.flags.size(), 2u);
    ASSERT_EQ(AudioUnitUninitialize(unit), noErr);
    EXPECT_EQ(AudioUnitRender(unit, &flags, &time, 0, 8, io), kAudioUnitErr_Uninitialized);
}

// ---- the listener registry ----

struct Heard {
    // Each callback appends one item to each vector it fills, so equal indexes belong to the same
    // call. The events vector is filled by event() alone and stays empty for a parameter listener.
    std::vector<AudioUnitParameterID> ids;
    std::vector<AudioUnitEventType> events;
    std::vector<float> values;
    std::vector<void*> objects;

    // The ref argument is the record given when the listener was created, while object is the tag
    // given when the parameter was added.
    static void parameter(void* ref, void* object, const AudioUnitParameter* p,
                          AudioUnitParameterValue value) {
        auto* h = static_cast<Heard*>(ref);
        h->ids.push_back(p->mParameterID);
        h->values.push_back(value);
        h->objects.push_back(object);
    }
    // Reads the parameter member of the event argument, so it suits parameter and gesture events,
    // the kinds registered with it here.
    static void event(void* ref, void* object, const AudioUnitEvent* e, UInt64,
                      AudioUnitParameterValue value) {
        auto* h = static_cast<Heard*>(ref);
        h->events.push_back(e->mEventType);
        h->ids.push_back(e->mArgument.mParameter.mParameterID);
        h->values.push_back(value);
        h->objects.push_back(object);
    }
};

TEST_F(HostCalls, ParameterSetReachesEveryListenerButTheSender) {
    Heard editor, automation;
    AUParameterListenerRef editorListener = nullptr, automationListener = nullptr;
    // No run loop is given and none is run. The checks follow each set directly, so they depend on
    // callbacks being delivered before AUParameterSet returns.
    ASSERT_EQ(AUListenerCreate(Heard::parameter, &editor, nullptr, nullptr, 0.0f, &editorListener), noErr);
    ASSERT_EQ(AUListenerCreate(Heard::parameter, &automation, nullptr, nullptr, 0.0f, &automationListener),
              noErr);
    const AudioUnitParameter gain{unit, kGain, kAudioUnitScope_Global, 0};
    // Only its address matters, as the object that tells this registration apart; the value is
    // never read.
    int knob = 0;
    ASSERT_EQ(AUListenerAddParameter(editorListener, &knob, &gain), noErr);
    ASSERT_EQ(AUListenerAddParameter(automationListener, nullptr, &gain), noErr);

    // The sender is named by listener and object together. A null pair, as in the next set,
    // excludes nobody.
    ASSERT_EQ(AUParameterSet(editorListener, &knob, &gain, 0.5f, 0), noErr);
    EXPECT_EQ(param(kGain), 0.5f);
    EXPECT_TRUE(editor.ids.empty()) << "the sender does not hear itself";
    ASSERT_EQ(automation.values, std::vector<float>{0.5f});

    ASSERT_EQ(AUParameterSet(nullptr, nullptr, &gain, 9.0f, 0), noErr);  // the unit clamps to 2
    EXPECT_EQ(editor.values, std::vector<float>{2.0f}) << "listeners get the value read back";
    EXPECT_EQ(editor.objects, std::vector<void*>{&knob});

    const AudioUnitParameter missing{unit, 99, kAudioUnitScope_Global, 0};
    EXPECT_EQ(AUParameterSet(nullptr, nullptr, &missing, 1.0f, 0), kAudioUnitErr_InvalidParameter);
    // The two values are 0.5 and 2.0, from the two accepted sets.
    EXPECT_EQ(automation.values.size(), 2u) << "a refused set notifies nobody";

    // Two ways to fall silent: removing one registration, or disposing the whole listener. The
    // next set reaches neither, so the counts stay at 1 and 2.
    ASSERT_EQ(AUListenerRemoveParameter(automationListener, nullptr, &gain), noErr);
    ASSERT_EQ(AUListenerDispose(editorListener), noErr);
    ASSERT_EQ(AUParameterSet(nullptr, nullptr, &gain, 1.0f, 0), noErr);
    EXPECT_EQ(editor.values.size(), 1u);
    EXPECT_EQ(automation.values.size(), 2u);
    EXPECT_EQ(AUListenerDispose(editorListener), paramErr);
    AUListenerDispose(automationListener);
}

TEST_F(HostCalls, NotificationsFromInsideThePlugInReachTheHostRegistry) {
    Heard host;
    AUEventListenerRef listener = nullptr;
    ASSERT_EQ(AUEventListenerCreate(Heard::event, &host, nullptr, nullptr, 0.0f, 0.0f, &listener), noErr);
    AudioUnitEvent gainChange{};
    gainChange.mEventType = kAudioUnitEvent_ParameterValueChange;
    gainChange.mArgument.mParameter = {unit, kGain, kAudioUnitScope_Global, 0};
    AudioUnitEvent anyChange = gainChange;
    anyChange.mArgument.mParameter.mParameterID = kAUParameterListener_AnyParameter;
    // Only the gain is registered at first, so a reset that announces all parameters must still
    // arrive once, under the gain's id and with its value after the reset, 1.0.
    ASSERT_EQ(AUEventListenerAddEventType(listener, nullptr, &gainChange), noErr);

    // The component's reset calls AUParameterListenerNotify for every parameter from its own image.
    ASSERT_EQ(AudioUnitReset(unit, kAudioUnitScope_Global, 0), noErr);
    EXPECT_EQ(host.ids, std::vector<AudioUnitParameterID>{kGain}) << "delivered as the parameter listened to";
    EXPECT_EQ(host.values, std::vector<float>{1.0f});

    // Added beside the gain registration, not in its place. The second reset therefore makes two
    // deliveries, one for each, bringing the count from 1 to 3, and the later registration is
    // served last.
    ASSERT_EQ(AUEventListenerAddEventType(listener, nullptr, &anyChange), noErr);
    ASSERT_EQ(AudioUnitReset(unit, kAudioUnitScope_Global, 0), noErr);
    EXPECT_EQ(host.ids.size(), 3u);
    EXPECT_EQ(host.ids.back(), UInt32(kAUParameterListener_AnyParameter));
    AUListenerDispose(listener);
}

TEST_F(HostCalls, GestureEventsReachOnlyTheirRegistrations) {
    Heard host;
    AUEventListenerRef listener = nullptr;
    ASSERT_EQ(AUEventListenerCreate(Heard::event, &host, nullptr, nullptr, 0.0f, 0.0f, &listener), noErr);
    AudioUnitEvent begin{};
    begin.mEventType = kAudioUnitEvent_BeginParameterChangeGesture;
    begin.mArgument.mParameter = {unit, kGain, kAudioUnitScope_Global, 0};
    AudioUnitEvent end = begin;
    end.mEventType = kAudioUnitEvent_EndParameterChangeGesture;
    ASSERT_EQ(AUEventListenerAddEventType(listener, nullptr, &begin), noErr);

    // Of the three notifications that follow, only this one matches in both event type and unit.
    // The end gesture is not registered yet, and the third names a null unit.
    ASSERT_EQ(AUEventListenerNotify(nullptr, nullptr, &begin), noErr);
    ASSERT_EQ(AUEventListenerNotify(nullptr, nullptr, &end), noErr);
    AudioUnitEvent otherUnit = begin;
    otherUnit.mArgument.mParameter.mAudioUnit = nullptr;
    ASSERT_EQ(AUEventListenerNotify(nullptr, nullptr, &otherUnit), noErr);
    EXPECT_EQ(host.events, std::vector<AudioUnitEventType>{kAudioUnitEvent_BeginParameterChangeGesture});

    ASSERT_EQ(AUEventListenerAddEventType(listener, nullptr, &end), noErr);
    ASSERT_EQ(AUEventListenerNotify(nullptr, nullptr, &end), noErr);
    EXPECT_EQ(host.events.back(), UInt32(kAudioUnitEvent_EndParameterChangeGesture));
    // Removing the begin gesture leaves the end gesture registered. The last begin is dropped, so
    // the count stays at 2, one of each.
    ASSERT_EQ(AUEventListenerRemoveEventType(listener, nullptr, &begin), noErr);
    ASSERT_EQ(AUEventListenerNotify(nullptr, nullptr, &begin), noErr);
    EXPECT_EQ(host.events.size(), 2u);

    // A property-change event with no unit or property filled in is refused when it is added, not
    // ignored later.
    AudioUnitEvent property{};
    property.mEventType = kAudioUnitEvent_PropertyChange;
    EXPECT_EQ(AUEventListenerAddEventType(listener, nullptr, &property), paramErr);
    AUListenerDispose(listener);
}

}  // namespace
