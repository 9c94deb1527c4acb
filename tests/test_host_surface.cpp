// The plug-in as a host sees it: the bundle loaded from the build folder, every call through the
// component's own Lookup.
#include <elf.h>
#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "plugin/Vostral.h"
#include "support/AllocationCounter.h"
#include "support/MidiProbeLog.h"
#include "support/Signals.h"
#include "support/TestHost.h"

using testing_support::HostBuffers;
using testing_support::InputFeed;
using testing_support::TestUnit;
using testing_support::timeStampAt;

namespace {

// Two sample parameters: kDrive is a numeric one whose maximum is 60, kPhase has named values, so
// the value-string tests use it.
constexpr AudioUnitParameterID kDrive = 1, kPhase = 4;

// Every property listener call, in order.
struct Heard {
    AudioUnitPropertyID id;
    AudioUnitScope scope;
    AudioUnitElement element;
    // Member-wise equality lets whole logs be compared as vectors, so an extra, missing or
    // reordered notification fails a test.
    bool operator==(const Heard&) const = default;
};
// Has the property listener signature. The user-data pointer is the log itself, so one function
// can fill several logs, and two registrations of it differ by that pointer alone. The vector must
// be alive whenever a property it listens to changes.
void hear(void* log, AudioUnit, AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element) {
    static_cast<std::vector<Heard>*>(log)->push_back({id, scope, element});
}

// A null string, or one whose UTF-8 text and terminator do not fit in 256 bytes, gives an empty
// result, so a comparison with real text fails cleanly. The caller keeps its reference; nothing is
// released here.
std::string cfString(CFStringRef s) {
    char text[256] = {};
    return s && CFStringGetCString(s, text, sizeof text, kCFStringEncodingUTF8) ? text : "";
}

// The dynamic symbols an ELF image defines itself (what another image can bind to).
std::vector<std::string> definedDynamicSymbols(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    // The whole file is held in memory so that the offsets stored in the ELF headers can be added
    // directly to the start of the image.
    const std::string image((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<std::string> names;
    // A file that cannot be opened reads as zero bytes and ends here with an empty list, which the
    // caller's comparison with one expected name then rejects.
    if (image.size() < sizeof(Elf64_Ehdr)) return names;
    const auto* header = reinterpret_cast<const Elf64_Ehdr*>(image.data());
    const auto* sections = reinterpret_cast<const Elf64_Shdr*>(image.data() + header->e_shoff);
    for (int i = 0; i < header->e_shnum; ++i) {
        if (sections[i].sh_type != SHT_DYNSYM) continue;
        // In a dynamic symbol section sh_link is the index of the string table that the symbols'
        // st_name offsets count into.
        const char* strings = image.data() + sections[sections[i].sh_link].sh_offset;
        const auto* symbols = reinterpret_cast<const Elf64_Sym*>(image.data() + sections[i].sh_offset);
        // Undefined entries are imports from other images, and a name offset of 0 marks a nameless
        // entry such as the null symbol that opens the table. Neither counts as an export.
        for (size_t k = 0; k < sections[i].sh_size / sizeof(Elf64_Sym); ++k)
            if (symbols[k].st_shndx != SHN_UNDEF && symbols[k].st_name != 0)
                names.push_back(strings + symbols[k].st_name);
    }
    return names;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// The bundle and the component entry

TEST(Bundle, RegistersTheEffectAndExportsOnlyItsFactory) {
    AudioComponent component = testing_support::vostralComponent();
    ASSERT_NE(component, nullptr);
    AudioComponentDescription d{};
    ASSERT_EQ(AudioComponentGetDescription(component, &d), noErr);
    EXPECT_EQ(d.componentType, kAudioUnitType_Effect);
    EXPECT_EQ(d.componentSubType, ZUR_FOURCC('V', 's', 't', 'l'));
    EXPECT_EQ(d.componentManufacturer, ZUR_FOURCC('Z', 'u', 'r', 'a'));
    CFStringRef name = nullptr;
    ASSERT_EQ(AudioComponentCopyName(component, &name), noErr);
    EXPECT_EQ(cfString(name), "Zurano: Vostral");
    // The Copy call hands a reference to the caller, so the name has to be released here.
    CFRelease(name);
    UInt32 version = 0;
    ASSERT_EQ(AudioComponentGetVersion(component, &version), noErr);
    // The version packs the major number in the upper 16 bits and minor and patch in one byte
    // each, so 0x00010000 is 1.0.0.
    EXPECT_EQ(version, 0x00010000u);

    const auto symbols =
        definedDynamicSymbols(testing_support::vostralBundlePath() + "/Contents/MacOS/Vostral");
    // Comparing the complete list, not searching it for the factory, also catches a helper
    // function or class that becomes visible by accident.
    EXPECT_EQ(symbols, std::vector<std::string>{"VostralFactory"});
}

// Works on the raw interface record that the factory returns, in the order a host has to keep:
// factory, Open, Lookup and the calls found through it, Close. The record itself is the self
// argument of Open and Close and of the looked-up render function.
TEST(Entry, LookupServesTheSelectorTableOnly) {
    AudioComponentFactoryFunction factory = testing_support::vostralFactory();
    ASSERT_NE(factory, nullptr);
    const AudioComponentDescription description{kAudioUnitType_Effect, ZUR_FOURCC('V', 's', 't', 'l'),
                                                ZUR_FOURCC('Z', 'u', 'r', 'a'), 0, 0};
    AudioComponentPlugInInterface* record = factory(&description);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->reserved, nullptr);
    ASSERT_EQ(record->Open(record, nullptr), noErr);

    using Render = OSStatus (*)(void*, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32,
                                AudioBufferList*);
    AudioComponentMethod render = record->Lookup(kAudioUnitRenderSelect);
    ASSERT_NE(render, nullptr);
    const AudioTimeStamp time = timeStampAt(0);
    HostBuffers out(2, 16);
    EXPECT_EQ(reinterpret_cast<Render>(render)(record, nullptr, &time, 0, 16, out.point(16)),
              kAudioUnitErr_Uninitialized);  // it is the render adapter: the unit is not initialized yet
    // For a selector without an entry Lookup returns null rather than a stub that fails when
    // called, so a caller can tell that the call is unsupported before making it.
    EXPECT_EQ(record->Lookup(kAudioUnitProcessSelect), nullptr);
    EXPECT_EQ(record->Lookup(8), nullptr);
    EXPECT_EQ(record->Lookup(kMusicDevicePrepareInstrumentSelect), nullptr);
    EXPECT_EQ(record->Close(record), noErr);
}

// A complete message from F0 to F7 returns noErr even though this effect refuses ordinary MIDI
// events (see MIDIToAPlainEffectIsRefused). DRIVE staying at its default of 0 is the sample check
// that the message moved nothing.
TEST(Entry, SysExIsAcceptedAndIgnored) {
    TestUnit unit;
    const UInt8 message[] = {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7};
    EXPECT_EQ(MusicDeviceSysEx(unit, message, sizeof message), noErr);
    EXPECT_EQ(unit.parameter(kDrive), 0.0f);
}

TEST(Entry, OpenThenCloseFreesEverything) {
    // Finding the component comes before the baseline count, so that objects created by loading
    // and registering the bundle are not charged to the instance.
    ASSERT_NE(testing_support::vostralComponent(), nullptr);
    const long live = zurCFLiveObjectCount();
    {
        TestUnit unit;
        EXPECT_GT(zurCFLiveObjectCount(), live);  // the parameter names
    }
    // The unit was closed at the end of the inner scope, so an equal count means that closing
    // released what opening created.
    EXPECT_EQ(zurCFLiveObjectCount(), live);
}

TEST(Entry, TwoInstancesAreIndependent) {
    TestUnit a, b;
    ASSERT_NE(a.unit(), b.unit());
    EXPECT_EQ(a.setParameter(kDrive, 30.0f), noErr);
    // Gives a state that b must not share: a stored parameter, a smaller block limit and, next,
    // the initialized state. A static or global behind any of the three would show up in the
    // checks on b.
    EXPECT_EQ(a.set(kAudioUnitProperty_MaximumFramesPerSlice, UInt32{512}), noErr);
    EXPECT_EQ(AudioUnitInitialize(a), noErr);
    EXPECT_EQ(b.parameter(kDrive), 0.0f);
    UInt32 frames = 0;
    EXPECT_EQ(b.get(kAudioUnitProperty_MaximumFramesPerSlice, frames), noErr);
    EXPECT_EQ(frames, 4096u);
    // b is still uninitialized, so it may change its format while a may not.
    EXPECT_EQ(b.setFormat(kAudioUnitScope_Output, 48000, 2), noErr);
    // The request has to be a real change for this refusal. 48000 differs from the default 44100,
    // whereas a request equal to the current format is accepted even while initialized.
    EXPECT_EQ(a.setFormat(kAudioUnitScope_Output, 48000, 2), kAudioUnitErr_Initialized);
}

TEST(Entry, ParameterCallsReachTheStore) {
    TestUnit unit;
    float value = 0.0f;
    // The codes are kAudioUnitErr_InvalidScope (-10866), kAudioUnitErr_InvalidParameter (-10878)
    // and the general parameter error (-50). IDs run from 0 to 49, so 50 is the first one past the
    // end.
    EXPECT_EQ(AudioUnitGetParameter(unit, kDrive, kAudioUnitScope_Input, 0, &value), -10866);
    EXPECT_EQ(AudioUnitGetParameter(unit, 50, kAudioUnitScope_Global, 0, &value), -10878);
    EXPECT_EQ(AudioUnitGetParameter(unit, kDrive, kAudioUnitScope_Global, 0, nullptr), -50);
    EXPECT_EQ(AudioUnitSetParameter(unit, kDrive, kAudioUnitScope_Output, 0, 1.0f, 0), -10866);
    // A value out of range is no error: 75 is accepted and stored as DRIVE's maximum, 60.
    EXPECT_EQ(unit.setParameter(kDrive, 75.0f), noErr);
    EXPECT_EQ(unit.parameter(kDrive), 60.0f);

    AudioUnitParameterEvent events[2]{};
    events[0].scope = kAudioUnitScope_Global;
    events[0].parameter = kDrive;
    // A ramped event counts through its end value: once the call returns, the parameter reads 12.
    events[0].eventType = kParameterEvent_Ramped;
    events[0].eventValues.ramp.endValue = 12.0f;
    events[1] = events[0];
    events[1].parameter = 99;
    // Events are applied in order and not rolled back. The first one takes effect although the
    // unknown ID 99 in the second makes the call as a whole report kAudioUnitErr_InvalidParameter.
    EXPECT_EQ(AudioUnitScheduleParameters(unit, events, 2), -10878);
    EXPECT_EQ(unit.parameter(kDrive), 12.0f);
}

// ---------------------------------------------------------------------------------------------------
// Properties

TEST(Properties, EveryFailureCauseHasItsStatus) {
    TestUnit unit;
    enum Op { Info, Get, Set };
    struct Case {
        const char* what;
        Op op;
        AudioUnitPropertyID id;
        AudioUnitScope scope;
        // For parameter info and value strings the element carries the parameter ID. An unknown ID
        // of 50 gives -10878 for the info but -10879 for the value strings, the same code as for
        // DRIVE, a known parameter without named values.
        AudioUnitElement element;
        UInt32 size;  // get: caller's size; set: bytes passed
        bool nullData;
        OSStatus expected;
    };
    constexpr auto G = kAudioUnitScope_Global, I = kAudioUnitScope_Input, O = kAudioUnitScope_Output;
    const Case cases[] = {
        {"context name is unsupported", Get, kAudioUnitProperty_ContextName, G, 0, 64, false, -10879},
        {"element name is unsupported", Get, kAudioUnitProperty_ElementName, G, 0, 64, false, -10879},
        {"unknown custom property", Info, 64001, G, 0, 0, false, -10879},
        {"class info outside global", Get, kAudioUnitProperty_ClassInfo, O, 0, 8, false, -10866},
        {"latency in the input scope", Info, kAudioUnitProperty_Latency, I, 0, 0, false, -10866},
        {"64000 in the output scope", Get, zur::kRenderStatusProperty, O, 0, 8, false, -10866},
        {"stream format in global", Get, kAudioUnitProperty_StreamFormat, G, 0, 40, false, -10866},
        {"stream format element 1", Get, kAudioUnitProperty_StreamFormat, I, 1, 40, false, -10877},
        {"presentation latency element 1", Set, kAudioUnitProperty_PresentationLatency, O, 1, 8, false,
         -10877},
        {"render callback on the output", Set, kAudioUnitProperty_SetRenderCallback, O, 0, 16, false, -10866},
        {"connection element 1", Set, kAudioUnitProperty_MakeConnection, I, 1, 16, false, -10877},
        {"connection cannot be read", Get, kAudioUnitProperty_MakeConnection, I, 0, 16, false, -10879},
        {"render callback cannot be read", Get, kAudioUnitProperty_SetRenderCallback, I, 0, 16, false,
         -10879},
        {"stream format, 39-byte buffer", Get, kAudioUnitProperty_StreamFormat, O, 0, 39, false, -10851},
        {"stream format, null data", Get, kAudioUnitProperty_StreamFormat, O, 0, 40, true, -50},
        {"set with null data", Set, kAudioUnitProperty_BypassEffect, G, 0, 4, true, -50},
        {"set stream format, 39 bytes", Set, kAudioUnitProperty_StreamFormat, O, 0, 39, false, -10851},
        {"set connection, 8 bytes", Set, kAudioUnitProperty_MakeConnection, I, 0, 8, false, -10851},
        {"set maximum frames, 2 bytes", Set, kAudioUnitProperty_MaximumFramesPerSlice, G, 0, 2, false,
         -10851},
        {"set latency (read-only)", Set, kAudioUnitProperty_Latency, G, 0, 8, false, -10865},
        {"set last render error", Set, kAudioUnitProperty_LastRenderError, G, 0, 4, false, -10865},
        {"set 64000", Set, zur::kRenderStatusProperty, G, 0, 8, false, -10865},
        {"parameter info of ID 50", Get, kAudioUnitProperty_ParameterInfo, G, 50, 104, false, -10878},
        {"parameter info outside global", Get, kAudioUnitProperty_ParameterInfo, I, 1, 104, false, -10866},
        {"value strings of DRIVE", Get, kAudioUnitProperty_ParameterValueStrings, G, kDrive, 8, false,
         -10879},
        {"value strings of ID 50", Get, kAudioUnitProperty_ParameterValueStrings, G, 50, 8, false, -10879},
        {"value strings outside global", Get, kAudioUnitProperty_ParameterValueStrings, O, kPhase, 8, false,
         -10866},
    };
    for (const Case& c : cases) {
        // Holds the largest size in the table, 104 bytes, with alignment enough for the structs
        // and pointers the properties carry.
        alignas(16) Byte data[128] = {};
        // A get takes the size through a pointer and may write it back, so each case works on a
        // copy and the table stays constant.
        UInt32 size = c.size;
        void* pointer = c.nullData ? nullptr : data;
        OSStatus status = 0;
        if (c.op == Info) {
            Boolean writable = 0;
            status = AudioUnitGetPropertyInfo(unit, c.id, c.scope, c.element, &size, &writable);
        } else if (c.op == Get) {
            status = AudioUnitGetProperty(unit, c.id, c.scope, c.element, pointer, &size);
        } else {
            status = AudioUnitSetProperty(unit, c.id, c.scope, c.element, pointer, c.size);
        }
        EXPECT_EQ(status, c.expected) << c.what;
    }
    AudioStreamBasicDescription format{};
    // The gets in the loop pass a real size pointer, so the null one needs a call of its own.
    EXPECT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, &format,
                                   nullptr),
              -50)
        << "null size pointer";
}

TEST(Properties, InfoReportsSizeAndWhetherSettable) {
    TestUnit unit;
    struct Case {
        AudioUnitPropertyID id;
        AudioUnitScope scope;
        UInt32 size;
        bool writable;
    };
    constexpr auto G = kAudioUnitScope_Global, I = kAudioUnitScope_Input, O = kAudioUnitScope_Output;
    // The sizes follow from the payloads: 200 for the parameter list is 50 IDs of 4 bytes, 12 for
    // the channel configurations is 3 pairs of 16-bit counts, and 40 for the host callbacks is
    // five 8-byte pointers. Outside the global scope the parameter list is empty, which is
    // reported as size 0 and not as an error.
    const Case cases[] = {
        {kAudioUnitProperty_ClassInfo, G, 8, true},
        {kAudioUnitProperty_MakeConnection, I, 16, true},
        {kAudioUnitProperty_SampleRate, O, 8, true},
        {kAudioUnitProperty_ParameterList, G, 200, false},
        {kAudioUnitProperty_ParameterList, I, 0, false},
        {kAudioUnitProperty_StreamFormat, I, 40, true},
        {kAudioUnitProperty_ElementCount, kAudioUnitScope_Group, 4, false},
        {kAudioUnitProperty_Latency, G, 8, false},
        {kAudioUnitProperty_SupportedNumChannels, G, 12, false},
        {kAudioUnitProperty_MaximumFramesPerSlice, G, 4, true},
        {kAudioUnitProperty_TailTime, G, 8, false},
        {kAudioUnitProperty_BypassEffect, G, 4, true},
        {kAudioUnitProperty_LastRenderError, G, 4, false},
        {kAudioUnitProperty_SetRenderCallback, I, 16, true},
        {kAudioUnitProperty_FactoryPresets, G, 8, false},
        {kAudioUnitProperty_HostCallbacks, G, 40, true},
        {kAudioUnitProperty_InPlaceProcessing, G, 4, true},
        {kAudioUnitProperty_CocoaUI, G, 16, false},
        {kAudioUnitProperty_PresentPreset, G, 16, true},
        {kAudioUnitProperty_OfflineRender, G, 4, true},
        {kAudioUnitProperty_PresentationLatency, I, 8, true},
        {kAudioUnitProperty_ShouldAllocateBuffer, O, 4, true},
        {zur::kRenderStatusProperty, G, 8, false},
    };
    for (const Case& c : cases) {
        // No row expects 999, so a size that the call leaves unwritten fails.
        UInt32 size = 999;
        Boolean writable = 2;
        ASSERT_EQ(AudioUnitGetPropertyInfo(unit, c.id, c.scope, 0, &size, &writable), noErr) << c.id;
        EXPECT_EQ(size, c.size) << c.id;
        EXPECT_EQ(writable != 0, c.writable) << c.id;
    }
    // Both output pointers are optional; a host may ask merely whether the property exists.
    EXPECT_EQ(AudioUnitGetPropertyInfo(unit, kAudioUnitProperty_Latency, G, 0, nullptr, nullptr), noErr);
    ASSERT_EQ(AudioUnitInitialize(unit), noErr);
    // Starts at 1 so that the 0 has to come from the call. The table above ran on the
    // uninitialized unit, where the stream format was reported as settable.
    Boolean writable = 1;
    EXPECT_EQ(AudioUnitGetPropertyInfo(unit, kAudioUnitProperty_StreamFormat, O, 0, nullptr, &writable),
              noErr);
    EXPECT_EQ(writable, 0) << "formats are fixed while initialized";
}

TEST(Properties, ValueStringsAreNewArraysOfTheDisplayTexts) {
    TestUnit unit;
    // Counted after the unit exists, so the objects it owns, such as its parameter names, belong
    // to the baseline.
    const long live = zurCFLiveObjectCount();
    CFArrayRef strings = nullptr;
    ASSERT_EQ(unit.get(kAudioUnitProperty_ParameterValueStrings, strings, kAudioUnitScope_Global, kPhase),
              noErr);
    ASSERT_NE(strings, nullptr);
    ASSERT_EQ(CFArrayGetCount(strings), 2);
    // CFArrayGetValueAtIndex lends the string without adding a reference, so the strings are not
    // released here, just the array.
    EXPECT_EQ(cfString(static_cast<CFStringRef>(CFArrayGetValueAtIndex(strings, 0))), "Normal");
    EXPECT_EQ(cfString(static_cast<CFStringRef>(CFArrayGetValueAtIndex(strings, 1))), "Inverted");
    CFRelease(strings);
    EXPECT_EQ(zurCFLiveObjectCount(), live) << "the caller's release frees the array and its strings";
}

TEST(Properties, StreamFormatChangeNotifiesFormatThenRate) {
    TestUnit unit;
    std::vector<Heard> heard;
    // The listeners are registered in the opposite order to the notifications expected below, so
    // hearing the format first proves the unit's own order and not the order of registration.
    ASSERT_EQ(AudioUnitAddPropertyListener(unit, kAudioUnitProperty_SampleRate, hear, &heard), noErr);
    ASSERT_EQ(AudioUnitAddPropertyListener(unit, kAudioUnitProperty_StreamFormat, hear, &heard), noErr);

    AudioStreamBasicDescription request = TestUnit::floatFormat(48000, 2);
    // The request has two gaps for the unit to fill: the packed flag is absent and the bytes per
    // packet are zero.
    request.mFormatFlags = kAudioFormatFlagIsFloat | kAudioFormatFlagIsNonInterleaved;  // packed unsaid
    request.mBytesPerPacket = 0;
    ASSERT_EQ(unit.set(kAudioUnitProperty_StreamFormat, request, kAudioUnitScope_Output), noErr);
    const std::vector<Heard> expected = {{kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0},
                                         {kAudioUnitProperty_SampleRate, kAudioUnitScope_Output, 0}};
    EXPECT_EQ(heard, expected);

    Float64 rate = 0;
    ASSERT_EQ(unit.get(kAudioUnitProperty_SampleRate, rate, kAudioUnitScope_Output), noErr);
    EXPECT_EQ(rate, 48000.0);
    AudioStreamBasicDescription stored{};
    ASSERT_EQ(unit.get(kAudioUnitProperty_StreamFormat, stored, kAudioUnitScope_Output), noErr);
    // 0x29 is float 0x01 plus packed 0x08 plus non-interleaved 0x20, so the packed flag was added.
    // The zero bytes per packet became 4, one 32-bit sample.
    EXPECT_EQ(stored.mFormatFlags, 0x29u);
    EXPECT_EQ(stored.mBytesPerPacket, 4u);
    ASSERT_EQ(unit.get(kAudioUnitProperty_SampleRate, rate, kAudioUnitScope_Input), noErr);
    EXPECT_EQ(rate, 44100.0) << "each scope keeps its own format";

    heard.clear();
    // The same incomplete request again completes to the format already stored. It succeeds
    // without a notification, which requires comparing after the gaps are filled: a comparison of
    // the raw request would see a difference and notify.
    EXPECT_EQ(unit.set(kAudioUnitProperty_StreamFormat, request, kAudioUnitScope_Output), noErr);
    // Setting the rate by itself is a change of the stream format as well, so going from 44100 to
    // 22050 sends both notifications, in the same order as before.
    EXPECT_EQ(unit.set(kAudioUnitProperty_SampleRate, Float64{22050}, kAudioUnitScope_Input), noErr);
    const std::vector<Heard> onlyTheRealChange = {{kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0},
                                                  {kAudioUnitProperty_SampleRate, kAudioUnitScope_Input, 0}};
    EXPECT_EQ(heard, onlyTheRealChange);
}

TEST(Properties, UnsupportedFormatsAreRefused) {
    TestUnit unit;
    // Builds a refused format out of one that is accepted, so the fields altered by the lambda are
    // what the refusal is about.
    const auto with = [](auto change) {
        AudioStreamBasicDescription f = TestUnit::floatFormat(48000, 2);
        change(f);
        return f;
    };
    using F = AudioStreamBasicDescription;
    const struct {
        const char* what;
        AudioStreamBasicDescription format;
    } cases[] = {
        {"16-bit integers", with([](F& f) {
             f.mFormatFlags = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsNonInterleaved;
             f.mBitsPerChannel = 16;
             // The byte counts follow the 16-bit samples, so the format agrees with itself and is
             // refused for its sample type.
             f.mBytesPerFrame = f.mBytesPerPacket = 2;
         })},
        {"interleaved float", with([](F& f) {
             f.mFormatFlags = kAudioFormatFlagsNativeFloatPacked;
             // Two interleaved channels of 4 bytes share a frame, hence 8 bytes.
             f.mBytesPerFrame = f.mBytesPerPacket = 8;
         })},
        {"3 channels", with([](F& f) { f.mChannelsPerFrame = 3; })},
        {"4000 Hz", with([](F& f) { f.mSampleRate = 4000; })},
        {"800 kHz", with([](F& f) { f.mSampleRate = 800000; })},
        {"not linear PCM", with([](F& f) { f.mFormatID = ZUR_FOURCC('a', 'a', 'c', ' '); })},
    };
    for (const auto& c : cases) {
        // -10868 is kAudioUnitErr_FormatNotSupported. Both scopes are tried because each stores
        // its own format and has to refuse on its own.
        EXPECT_EQ(unit.set(kAudioUnitProperty_StreamFormat, c.format, kAudioUnitScope_Output), -10868)
            << c.what;
        EXPECT_EQ(unit.set(kAudioUnitProperty_StreamFormat, c.format, kAudioUnitScope_Input), -10868)
            << c.what;
    }
    // Both ends of the rate range are inclusive: 8000 and 768000 pass where 4000 and 800000
    // failed. The scopes may disagree at this point, since the two rates are compared when the
    // unit is initialized.
    EXPECT_EQ(unit.setFormat(kAudioUnitScope_Output, 768000, 1), noErr) << "the top of the range";
    EXPECT_EQ(unit.setFormat(kAudioUnitScope_Input, 8000, 1), noErr) << "the bottom of the range";
}

TEST(Properties, FormatsAreFixedWhileInitialized) {
    TestUnit unit;
    ASSERT_EQ(AudioUnitInitialize(unit), noErr);
    EXPECT_EQ(unit.setFormat(kAudioUnitScope_Output, 48000, 2), kAudioUnitErr_Initialized);
    // The sample rate property is another way to the same stored format, so it has to be locked
    // along with it.
    EXPECT_EQ(unit.set(kAudioUnitProperty_SampleRate, Float64{48000}, kAudioUnitScope_Input),
              kAudioUnitErr_Initialized);
    EXPECT_EQ(unit.setFormat(kAudioUnitScope_Output, 44100, 2), noErr) << "a request that changes nothing";
    EXPECT_EQ(AudioUnitUninitialize(unit), noErr);
    // Uninitializing unlocks the formats, so a host that wants another rate goes through
    // uninitialize, set, initialize.
    EXPECT_EQ(unit.setFormat(kAudioUnitScope_Output, 48000, 2), noErr);
}

TEST(Properties, MaximumFramesNotifiesOnlyARealChange) {
    TestUnit unit;
    std::vector<Heard> heard;
    ASSERT_EQ(AudioUnitAddPropertyListener(unit, kAudioUnitProperty_MaximumFramesPerSlice, hear, &heard),
              noErr);
    // Zero and 70000 lie outside the accepted range and give kAudioUnitErr_InvalidPropertyValue. A
    // refused value must leave the listeners silent.
    EXPECT_EQ(unit.set(kAudioUnitProperty_MaximumFramesPerSlice, UInt32{0}), -10851);
    EXPECT_EQ(unit.set(kAudioUnitProperty_MaximumFramesPerSlice, UInt32{70000}), -10851);
    EXPECT_TRUE(heard.empty());
    EXPECT_EQ(unit.set(kAudioUnitProperty_MaximumFramesPerSlice, UInt32{512}), noErr);
    EXPECT_EQ(heard,
              (std::vector<Heard>{{kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0}}));
    // Repeating the current value succeeds without a notification, unlike the bypass property,
    // which notifies on every set.
    EXPECT_EQ(unit.set(kAudioUnitProperty_MaximumFramesPerSlice, UInt32{512}), noErr);
    EXPECT_EQ(heard.size(), 1u);
    UInt32 frames = 0;
    EXPECT_EQ(unit.get(kAudioUnitProperty_MaximumFramesPerSlice, frames), noErr);
    EXPECT_EQ(frames, 512u);
}

TEST(Properties, MaximumFramesChangedWhileInitializedRemakesTheBuffers) {
    TestUnit unit;
    InputFeed feed({signals::whiteNoise(4096, 0.5, 7)});
    ASSERT_EQ(feed.attach(unit), noErr);
    ASSERT_EQ(AudioUnitInitialize(unit), noErr);
    // Unlike the formats, the block limit may change while the unit is initialized. Shrinking it
    // first and growing it later forces the buffers to be made again for the larger size.
    ASSERT_EQ(unit.set(kAudioUnitProperty_MaximumFramesPerSlice, UInt32{64}), noErr);
    HostBuffers out(2, 4096);
    const AudioTimeStamp time = timeStampAt(0);
    // One frame above the new limit shows that the smaller value applies at once, without
    // initializing again.
    EXPECT_EQ(AudioUnitRender(unit, nullptr, &time, 0, 65, out.point(65)),
              kAudioUnitErr_TooManyFramesToProcess);
    ASSERT_EQ(unit.set(kAudioUnitProperty_MaximumFramesPerSlice, UInt32{4096}), noErr);
    // With null output pointers the unit has to lend its own storage for the whole 4096 frames, so
    // buffers still sized for 64 would be overrun here.
    EXPECT_EQ(AudioUnitRender(unit, nullptr, &time, 0, 4096, out.nullPointers(4096)), noErr);
}

TEST(Properties, ListenersAreRemovedByFunctionOrByFunctionAndUserData) {
    TestUnit unit;
    std::vector<Heard> first, second;
    const auto id = kAudioUnitProperty_BypassEffect;
    ASSERT_EQ(AudioUnitAddPropertyListener(unit, id, hear, &first), noErr);
    ASSERT_EQ(AudioUnitAddPropertyListener(unit, id, hear, &second), noErr);
    ASSERT_EQ(AudioUnitAddPropertyListener(unit, id, hear, &second), noErr);  // duplicates are kept
    // The value stays 0, but a bypass set notifies regardless, which makes it a simple trigger for
    // counting listeners.
    ASSERT_EQ(unit.set(id, UInt32{0}), noErr);
    EXPECT_EQ(first.size(), 1u);
    EXPECT_EQ(second.size(), 2u);

    // Matches on function and user data together, so both duplicate entries for second go while
    // the entry for first stays: the next set brings first to 2 and leaves second at 2.
    EXPECT_EQ(AudioUnitRemovePropertyListenerWithUserData(unit, id, hear, &second), noErr);
    ASSERT_EQ(unit.set(id, UInt32{0}), noErr);
    EXPECT_EQ(first.size(), 2u);
    EXPECT_EQ(second.size(), 2u);
    // Without user data the function alone decides, so the remaining entry for first goes too.
    EXPECT_EQ(AudioUnitRemovePropertyListener(unit, id, hear), noErr);
    EXPECT_EQ(AudioUnitRemovePropertyListener(unit, id, hear), noErr) << "nothing left to remove";
    ASSERT_EQ(unit.set(id, UInt32{0}), noErr);
    EXPECT_EQ(first.size(), 2u);
}

namespace {
// A listener that unregisters itself from inside its own call, so the unit's listener list changes
// while the unit is working through it. The callback is static because the interface takes a plain
// function; the object arrives as the user-data pointer.
struct SelfRemover {
    AudioUnit unit;
    int calls = 0;
    static void heard(void* self, AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope, AudioUnitElement) {
        auto* me = static_cast<SelfRemover*>(self);
        // Counted before the removal, so the call that removes the listener is included.
        ++me->calls;
        AudioUnitRemovePropertyListenerWithUserData(unit, id, heard, self);
    }
};
}  // namespace

TEST(Properties, AListenerMayRemoveItselfWhileCalled) {
    TestUnit unit;
    // Two removers stand next to each other on purpose: if removing a during its call shifted or
    // invalidated the list being walked, b would be skipped, or worse, on the first set.
    SelfRemover a{unit}, b{unit};
    ASSERT_EQ(AudioUnitAddPropertyListener(unit, kAudioUnitProperty_BypassEffect, SelfRemover::heard, &a),
              noErr);
    ASSERT_EQ(AudioUnitAddPropertyListener(unit, kAudioUnitProperty_BypassEffect, SelfRemover::heard, &b),
              noErr);
    ASSERT_EQ(unit.set(kAudioUnitProperty_BypassEffect, UInt32{1}), noErr);
    // Both listeners are gone by now, so this second change must leave the counts at 1.
    ASSERT_EQ(unit.set(kAudioUnitProperty_BypassEffect, UInt32{0}), noErr);
    EXPECT_EQ(a.calls, 1);
    EXPECT_EQ(b.calls, 1);
}

TEST(Properties, HostCallbacksShortWriteIsZeroFilled) {
    TestUnit unit;
    Byte full[40];
    // The two fill bytes tell the writes apart. After the 24-byte write the last 16 bytes must
    // read 0 and not 0xAB, so a shorter structure does not inherit pointers from the earlier,
    // longer one.
    std::memset(full, 0xAB, sizeof full);
    ASSERT_EQ(
        AudioUnitSetProperty(unit, kAudioUnitProperty_HostCallbacks, kAudioUnitScope_Global, 0, full, 40),
        noErr);
    // 24 bytes cover the user data and the first two of the four procedure pointers.
    Byte part[24];
    std::memset(part, 0x5C, sizeof part);
    ASSERT_EQ(
        AudioUnitSetProperty(unit, kAudioUnitProperty_HostCallbacks, kAudioUnitScope_Global, 0, part, 24),
        noErr);
    Byte stored[40];
    ASSERT_EQ(unit.get(kAudioUnitProperty_HostCallbacks, stored), noErr);
    for (int i = 0; i < 40; ++i) EXPECT_EQ(stored[i], i < 24 ? 0x5C : 0) << i;
    std::memset(stored, 0, sizeof stored);  // leave no stale callback pointers behind
    ASSERT_EQ(unit.set(kAudioUnitProperty_HostCallbacks, stored), noErr);
}

TEST(Properties, SimpleValues) {
    TestUnit unit;
    // Starts from 99, a value no check below expects, so a read that succeeds without writing
    // anything still fails.
    const auto read32 = [&](AudioUnitPropertyID id, AudioUnitScope scope = kAudioUnitScope_Global) {
        UInt32 v = 99;
        EXPECT_EQ(unit.get(id, v, scope), noErr) << id;
        return v;
    };
    EXPECT_EQ(read32(kAudioUnitProperty_ElementCount), 1u);
    EXPECT_EQ(read32(kAudioUnitProperty_ElementCount, kAudioUnitScope_Input), 1u);
    EXPECT_EQ(read32(kAudioUnitProperty_ElementCount, kAudioUnitScope_Output), 1u);
    // A scope without elements answers 0; asking about it is not an error.
    EXPECT_EQ(read32(kAudioUnitProperty_ElementCount, kAudioUnitScope_Group), 0u);
    EXPECT_EQ(read32(kAudioUnitProperty_LastRenderError), 0u);
    EXPECT_EQ(read32(kAudioUnitProperty_ShouldAllocateBuffer, kAudioUnitScope_Output), 1u);
    EXPECT_EQ(read32(kAudioUnitProperty_InPlaceProcessing), 1u);
    EXPECT_EQ(read32(kAudioUnitProperty_OfflineRender), 0u);
    EXPECT_EQ(read32(kAudioUnitProperty_BypassEffect), 0u);

    EXPECT_EQ(unit.set(kAudioUnitProperty_InPlaceProcessing, UInt32{7}), noErr);
    EXPECT_EQ(read32(kAudioUnitProperty_InPlaceProcessing), 1u) << "stored as a switch";
    // The write is accepted but has no effect: the property goes on reading 1, so a host that sets
    // it sees success and has to read back to learn the value in force.
    EXPECT_EQ(unit.set(kAudioUnitProperty_ShouldAllocateBuffer, UInt32{0}, kAudioUnitScope_Output), noErr);
    EXPECT_EQ(read32(kAudioUnitProperty_ShouldAllocateBuffer, kAudioUnitScope_Output), 1u);

    EXPECT_EQ(unit.set(kAudioUnitProperty_PresentationLatency, Float64{0.25}, kAudioUnitScope_Input), noErr);
    Float64 latency = 0;
    EXPECT_EQ(unit.get(kAudioUnitProperty_PresentationLatency, latency, kAudioUnitScope_Output), noErr);
    EXPECT_EQ(latency, 0.25) << "one value for both scopes";

    AudioUnitParameterID ids[50];
    ASSERT_EQ(unit.get(kAudioUnitProperty_ParameterList, ids), noErr);
    // The IDs are consecutive from 0 and listed in order, which is what makes 50 an unknown
    // parameter in the failure tests.
    for (UInt32 i = 0; i < 50; ++i) EXPECT_EQ(ids[i], i);
    AudioUnitParameterInfo info{};
    ASSERT_EQ(unit.get(kAudioUnitProperty_ParameterInfo, info, kAudioUnitScope_Global, kDrive), noErr);
    EXPECT_STREQ(info.name, "DRIVE");
    EXPECT_EQ(info.maxValue, 60.0f);
}

TEST(Properties, SupportedChannelConfigurations) {
    TestUnit unit;
    AUChannelInfo configurations[3] = {};
    ASSERT_EQ(unit.get(kAudioUnitProperty_SupportedNumChannels, configurations), noErr);
    // Pairs of input and output counts: mono to mono, mono to stereo, stereo to stereo. Stereo to
    // mono is not offered, and initializing with that pair is refused accordingly. The order of
    // the list is checked too.
    const int expected[3][2] = {{1, 1}, {1, 2}, {2, 2}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(configurations[i].inChannels, expected[i][0]) << i;
        EXPECT_EQ(configurations[i].outChannels, expected[i][1]) << i;
    }
}

TEST(Properties, CocoaViewNamesTheBundleAndTheViewFactory) {
    TestUnit unit;
    const long live = zurCFLiveObjectCount();
    AudioUnitCocoaViewInfo view{};
    ASSERT_EQ(unit.get(kAudioUnitProperty_CocoaUI, view), noErr);
    CFStringRef path = CFURLCopyFileSystemPath(view.mCocoaAUViewBundleLocation, kCFURLPOSIXPathStyle);
    char expected[PATH_MAX];
    // realpath removes symbolic links and relative parts from the build folder's path, so both
    // sides are compared in the same resolved form. Its result buffer has to hold PATH_MAX bytes.
    ASSERT_NE(realpath(testing_support::vostralBundlePath().c_str(), expected), nullptr);
    EXPECT_EQ(cfString(path), expected);
    EXPECT_EQ(cfString(view.mCocoaAUViewClass[0]), "VOSTRAL_ViewFactory_20261111233647");
    // The path is this test's own copy, while the URL and the class name came with the property.
    // All three must be released for the count to return to the baseline.
    CFRelease(path);
    CFRelease(view.mCocoaAUViewBundleLocation);
    CFRelease(view.mCocoaAUViewClass[0]);
    EXPECT_EQ(zurCFLiveObjectCount(), live) << "both references belong to the host";
}

TEST(Properties, StateAndPresetsReachTheHost) {
    TestUnit unit;
    std::vector<Heard> heard;
    ASSERT_EQ(AudioUnitAddPropertyListener(unit, kAudioUnitProperty_PresentPreset, hear, &heard), noErr);
    CFArrayRef presets = nullptr;
    ASSERT_EQ(unit.get(kAudioUnitProperty_FactoryPresets, presets), noErr);
    ASSERT_NE(presets, nullptr);
    EXPECT_EQ(CFArrayGetCount(presets), 13);
    CFRelease(presets);

    // The number alone selects a preset, so the name may stay null. Numbering starts at 0, which
    // makes 1 the second preset.
    const AUPreset second{1, nullptr};
    ASSERT_EQ(unit.set(kAudioUnitProperty_PresentPreset, second), noErr);
    AUPreset present{};
    ASSERT_EQ(unit.get(kAudioUnitProperty_PresentPreset, present), noErr);
    EXPECT_EQ(present.presetNumber, 1);
    // A name that is read back comes with a reference for the caller, who releases it.
    if (present.presetName) CFRelease(present.presetName);

    CFPropertyListRef state = nullptr;
    ASSERT_EQ(unit.get(kAudioUnitProperty_ClassInfo, state), noErr);
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(CFGetTypeID(state), CFDictionaryGetTypeID());
    // Writing back the very state just read still counts as a change of the present preset.
    // Together with choosing the preset this makes two notifications; the reads in between must
    // add none.
    EXPECT_EQ(unit.set(kAudioUnitProperty_ClassInfo, state), noErr);
    CFRelease(state);
    EXPECT_EQ(heard.size(), 2u) << "choosing a preset and restoring state both change the present preset";
}

// ---------------------------------------------------------------------------------------------------
// Render cycle

namespace {

using Planar = std::vector<std::vector<float>>;
using testing_support::MidiProbeLog;

// Every render notification: the flags it saw, and the first output pointer of the list.
struct NotifyLog {
    std::vector<AudioUnitRenderActionFlags> flags;
    static OSStatus record(void* self, AudioUnitRenderActionFlags* flags, const AudioTimeStamp*, UInt32,
                           UInt32, AudioBufferList*) {
        // The flags are logged before they are overwritten below, so the entry made by the next
        // callback shows whether it received a copy of its own or the altered value.
        static_cast<NotifyLog*>(self)->flags.push_back(*flags);
        *flags = 0xFFFF;  // a callback's change must reach nobody
        return noErr;
    }
};

// An input callback that remembers where the unit asked it to write, and the control register.
struct InputSpy {
    void* data[2] = {};
    // The SSE control register as it stands inside the callback, that is, while the unit is
    // rendering.
    unsigned controlState = 0;
    static OSStatus render(void* self, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32,
                           UInt32 frames, AudioBufferList* list) {
        auto* spy = static_cast<InputSpy*>(self);
        // Bounded by the two slots of data. A mono input fills the first one and leaves the second
        // null.
        for (UInt32 c = 0; c < list->mNumberBuffers && c < 2; ++c) {
            spy->data[c] = list->mBuffers[c].mData;
            std::fill_n(static_cast<float*>(list->mBuffers[c].mData), frames, 0.25f);
        }
        spy->controlState = _mm_getcsr();
        return noErr;
    }
};

// Renders output element 0 at sample time 0 and returns the status unchecked, so tests can expect
// failures as well. The flags pointer may be null, which the unit has to accept.
OSStatus render(AudioUnit unit, UInt32 frames, AudioBufferList* list,
                AudioUnitRenderActionFlags* flags = nullptr) {
    const AudioTimeStamp time = timeStampAt(0);
    return AudioUnitRender(unit, flags, &time, 0, frames, list);
}

// The tests rely on a read starting the log afresh: they call this once and drop the result to get
// rid of entries made during set-up, and later reads cover just what happened since.
MidiProbeLog readLog(TestUnit& probe) {
    MidiProbeLog log{};
    EXPECT_EQ(probe.get(MidiProbeLog::kProperty, log), noErr);
    return log;
}

// A unit with the given channel counts, initialized.
void configure(TestUnit& unit, UInt32 in, UInt32 out, double rate = 44100) {
    // Both formats have to be in place before AudioUnitInitialize, which checks the pair and then
    // locks it. A failing ASSERT returns from this helper alone; the calling test carries on.
    ASSERT_EQ(unit.setFormat(kAudioUnitScope_Input, rate, in), noErr);
    ASSERT_EQ(unit.setFormat(kAudioUnitScope_Output, rate, out), noErr);
    ASSERT_EQ(AudioUnitInitialize(unit), noErr);
}

}  // namespace

TEST(Render, ChecksComeInOrderAndNotifyNobody) {
    TestUnit unit;
    NotifyLog log;
    ASSERT_EQ(AudioUnitAddRenderNotify(unit, NotifyLog::record, &log), noErr);
    // One frame more than the default limit of 4096 and one buffer fewer than the stereo output
    // needs, so a single list can break two rules.
    HostBuffers one(1, 4097);
    AudioBufferList* mono = one.point(4097);
    // The first call breaks several rules at once and each later call repairs what was reported
    // before. The codes therefore reveal the order of the checks: initialized, output element,
    // frame count, null time stamp, null buffer list, buffer layout.
    EXPECT_EQ(AudioUnitRender(unit, nullptr, nullptr, 1, 4097, mono), kAudioUnitErr_Uninitialized);
    ASSERT_EQ(AudioUnitInitialize(unit), noErr);
    EXPECT_EQ(AudioUnitRender(unit, nullptr, nullptr, 1, 4097, mono), kAudioUnitErr_InvalidElement);
    EXPECT_EQ(AudioUnitRender(unit, nullptr, nullptr, 0, 4097, mono), kAudioUnitErr_TooManyFramesToProcess);
    EXPECT_EQ(AudioUnitRender(unit, nullptr, nullptr, 0, 4096, mono), -50);
    const AudioTimeStamp time = timeStampAt(0);
    EXPECT_EQ(AudioUnitRender(unit, nullptr, &time, 0, 4096, nullptr), -50);
    EXPECT_EQ(AudioUnitRender(unit, nullptr, &time, 0, 4096, mono), kAudioUnitErr_FormatNotSupported);
    // None of the calls got past the checks, so neither a pre-render nor a post-render
    // notification was due.
    EXPECT_TRUE(log.flags.empty());
}

TEST(Render, NotificationsSurroundTheBlockWithTheCallersFlags) {
    TestUnit unit;
    NotifyLog first, second;
    ASSERT_EQ(AudioUnitAddRenderNotify(unit, NotifyLog::record, &first), noErr);
    ASSERT_EQ(AudioUnitAddRenderNotify(unit, NotifyLog::record, &second), noErr);
    InputFeed feed({signals::whiteNoise(64, 0.5, 3)});
    ASSERT_EQ(feed.attach(unit), noErr);
    ASSERT_EQ(AudioUnitInitialize(unit), noErr);
    HostBuffers out(2, 64);
    AudioUnitRenderActionFlags flags = kAudioUnitRenderAction_OutputIsSilence;
    ASSERT_EQ(render(unit, 64, out.point(64), &flags), noErr);
    // The caller's silence flag 0x10 joined with pre-render 0x04 gives 0x14, and with post-render
    // 0x08 gives 0x18. The second log shows the same values although the first callback wrote
    // 0xFFFF, so the flags have to be set up anew for every callback.
    const std::vector<AudioUnitRenderActionFlags> expected = {0x14, 0x18};
    EXPECT_EQ(first.flags, expected);
    EXPECT_EQ(second.flags, expected);
    EXPECT_EQ(flags, kAudioUnitRenderAction_OutputIsSilence) << "the caller's flags are not written back";
    EXPECT_EQ(feed.calls, 1);
}

TEST(Render, WithoutInputTheBlockFailsWithNoConnection) {
    TestUnit unit;
    NotifyLog log;
    ASSERT_EQ(AudioUnitAddRenderNotify(unit, NotifyLog::record, &log), noErr);
    ASSERT_EQ(AudioUnitInitialize(unit), noErr);
    HostBuffers out(2, 128);
    AudioBufferList* list = out.nullPointers(128);
    EXPECT_EQ(render(unit, 128, list), kAudioUnitErr_NoConnection);
    // 0x4 is pre-render, and 0x108 is post-render 0x008 with the post-render error flag 0x100.
    // Once the opening notification has been sent, the closing one follows even when the block
    // fails, so a listener that pairs the two stays balanced.
    EXPECT_EQ(log.flags, (std::vector<AudioUnitRenderActionFlags>{0x4, 0x108}));
    // The failing call still replaces the null pointers, so the host is left with two separate
    // buffers of 128 frames, at 4 bytes a sample.
    EXPECT_NE(list->mBuffers[0].mData, nullptr);
    EXPECT_NE(list->mBuffers[1].mData, nullptr);
    EXPECT_NE(list->mBuffers[0].mData, list->mBuffers[1].mData);
    EXPECT_EQ(list->mBuffers[1].mDataByteSize, 128u * 4);
    // Starts at 9 so that the 0 below has to be written by the unit.
    UInt32 status[2] = {9, 9};
    ASSERT_EQ(unit.get(zur::kRenderStatusProperty, status), noErr);
    EXPECT_EQ(status[0], 0u) << "nothing was processed";
}

TEST(Render, InputComesFromAnUpstreamUnitUntilACallbackReplacesIt) {
    // The probe passes its input through unchanged, which the exact comparison of this test's
    // output with the source relies on.
    TestUnit upstream(testing_support::probeComponent(kAudioUnitType_MusicEffect));
    const Planar source = {signals::whiteNoise(256, 0.5, 11), signals::whiteNoise(256, 0.5, 12)};
    InputFeed upstreamFeed(source);
    ASSERT_EQ(upstreamFeed.attach(upstream), noErr);
    ASSERT_EQ(AudioUnitInitialize(upstream), noErr);

    TestUnit unit;
    InputFeed direct({std::vector<float>(256, 0.125f)});
    ASSERT_EQ(direct.attach(unit), noErr);
    // The fields are the source unit, its output element and the input element of the unit being
    // set.
    const AudioUnitConnection connection{upstream.unit(), 0, 0};
    // A unit has one input source at a time, and the latest one set wins: this connection drops
    // the callback attached just above, and attaching the callback again further down drops the
    // connection.
    ASSERT_EQ(unit.set(kAudioUnitProperty_MakeConnection, connection, kAudioUnitScope_Input), noErr);
    ASSERT_EQ(unit.set(kAudioUnitProperty_BypassEffect, UInt32{1}), noErr);  // output = input, exactly
    ASSERT_EQ(AudioUnitInitialize(unit), noErr);

    HostBuffers out(2, 256);
    ASSERT_EQ(render(unit, 256, out.point(256)), noErr);
    EXPECT_EQ(out.samples(0), source[0]);
    EXPECT_EQ(out.samples(1), source[1]);
    EXPECT_EQ(direct.calls, 0) << "the connection cleared the callback";

    ASSERT_EQ(direct.attach(unit), noErr);
    ASSERT_EQ(render(unit, 256, out.point(256)), noErr);
    EXPECT_EQ(direct.calls, 1);
    EXPECT_EQ(upstreamFeed.calls, 1) << "the callback cleared the connection";
    // The feed has a single channel, yet the right output reads 0.125 as well, so the one channel
    // served both inputs.
    EXPECT_EQ(out.samples(1)[17], 0.125f);
}

TEST(Render, NullOutputPointersGetTheInputOrTheUnitsOwnStorage) {
    for (const UInt32 inPlace : {1u, 0u}) {
        TestUnit unit;
        InputSpy spy;
        ASSERT_EQ(unit.setInputCallback(InputSpy::render, &spy), noErr);
        ASSERT_EQ(unit.set(kAudioUnitProperty_InPlaceProcessing, inPlace), noErr);
        // Mono to stereo is the telling case: output 0 can share the buffer the input was pulled
        // into, while output 1 has no input channel behind it and needs storage of its own.
        configure(unit, 1, 2);
        HostBuffers out(2, 64);
        AudioBufferList* list = out.nullPointers(64);
        ASSERT_EQ(render(unit, 64, list), noErr);
        void* first = list->mBuffers[0].mData;
        void* second = list->mBuffers[1].mData;
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        // With in-place processing on, the host receives the very buffer the input callback wrote
        // to; with it off, the two must be different memory.
        EXPECT_EQ(first == spy.data[0], inPlace == 1) << "in place " << inPlace;
        EXPECT_NE(second, spy.data[0]) << "the mono input has no second channel to share";
        EXPECT_NE(first, second);

        // A host's own pointers are kept.
        list = out.point(64);
        ASSERT_EQ(render(unit, 64, list), noErr);
        EXPECT_EQ(list->mBuffers[0].mData, out.channel(0));
        EXPECT_EQ(list->mBuffers[1].mData, out.channel(1));
    }
}

TEST(Render, HostBypassCopiesAMonoInputToBothOutputsAndLeavesTheMeters) {
    TestUnit unit;
    const std::vector<float> quiet = signals::sine(440, 44100, 2048, 0.05);
    const std::vector<float> loud = signals::sine(1000, 44100, 2048, 0.9);
    InputFeed feed({quiet});
    ASSERT_EQ(feed.attach(unit), noErr);
    configure(unit, 1, 2);
    HostBuffers out(2, 2048);
    ASSERT_EQ(render(unit, 2048, out.point(2048)), noErr);
    // Taken after one quiet block that was processed. The block rendered under bypass is far
    // louder, so metering that kept running would raise these values.
    const float meters[2] = {unit.parameter(Vostral::kInputMeter), unit.parameter(Vostral::kVuMeter)};
    EXPECT_GT(meters[0], -60.0f);

    ASSERT_EQ(unit.set(kAudioUnitProperty_BypassEffect, UInt32{1}), noErr);
    InputFeed loudFeed({loud});
    ASSERT_EQ(loudFeed.attach(unit), noErr);
    ASSERT_EQ(render(unit, 2048, out.point(2048)), noErr);
    // The samples match without any offset, so host bypass does not apply the latency delay of the
    // processed path.
    EXPECT_EQ(out.samples(0), loud);
    EXPECT_EQ(out.samples(1), loud);
    EXPECT_EQ(unit.parameter(Vostral::kInputMeter), meters[0]);
    EXPECT_EQ(unit.parameter(Vostral::kVuMeter), meters[1]);
    UInt32 status[2] = {};
    ASSERT_EQ(unit.get(zur::kRenderStatusProperty, status), noErr);
    // The first word counts processed blocks and still shows the quiet one, so the bypassed block
    // was not added. The second word reads 1 here and 0 in RenderStatusCountsProcessedBlocks,
    // where bypass stays off.
    EXPECT_EQ(status[0], 1u);
    EXPECT_EQ(status[1], 1u);
}

TEST(Render, BypassNotifiesEverySetAndResetsWhenSwitchedOff) {
    TestUnit unit;
    std::vector<Heard> heard;
    ASSERT_EQ(AudioUnitAddPropertyListener(unit, kAudioUnitProperty_BypassEffect, hear, &heard), noErr);
    InputFeed feed({signals::sine(1000, 44100, 4096, 0.5)});
    ASSERT_EQ(feed.attach(unit), noErr);
    ASSERT_EQ(AudioUnitInitialize(unit), noErr);
    HostBuffers out(2, 1024);
    ASSERT_EQ(render(unit, 1024, out.point(1024)), noErr);
    // Makes sure the meter has left its floor of -60; otherwise the check at the end would pass
    // without any reset.
    ASSERT_GT(unit.parameter(Vostral::kInputMeter), -60.0f);

    ASSERT_EQ(unit.set(kAudioUnitProperty_BypassEffect, UInt32{1}), noErr);
    ASSERT_EQ(unit.set(kAudioUnitProperty_BypassEffect, UInt32{1}), noErr);
    // Setting 1 twice is heard twice: bypass does not compare with the old value before notifying.
    EXPECT_EQ(heard.size(), 2u);
    EXPECT_GT(unit.parameter(Vostral::kInputMeter), -60.0f) << "switching bypass on resets nothing";
    ASSERT_EQ(unit.set(kAudioUnitProperty_BypassEffect, UInt32{0}), noErr);
    EXPECT_EQ(heard.size(), 3u);
    // The reset takes effect on the audio thread, at the first processed block: fed silence, that block
    // shows a cleared meter, where the sine's peak would still be decaying without the reset.
    InputFeed silence({std::vector<float>(1024, 0.0f)});
    ASSERT_EQ(silence.attach(unit), noErr);
    ASSERT_EQ(render(unit, 1024, out.point(1024)), noErr);
    EXPECT_EQ(unit.parameter(Vostral::kInputMeter), -60.0f) << "switching it off reset the plug-in";
}

TEST(Render, RenderStatusCountsProcessedBlocks) {
    TestUnit unit;
    InputFeed feed({signals::whiteNoise(512, 0.1, 5)});
    ASSERT_EQ(feed.attach(unit), noErr);
    ASSERT_EQ(AudioUnitInitialize(unit), noErr);
    HostBuffers out(2, 128);
    // Three blocks take 384 of the feed's 512 frames.
    for (int i = 0; i < 3; ++i) ASSERT_EQ(render(unit, 128, out.point(128)), noErr);
    UInt32 status[2] = {9, 9};
    ASSERT_EQ(unit.get(zur::kRenderStatusProperty, status), noErr);
    EXPECT_EQ(status[0], 3u);
    EXPECT_EQ(status[1], 0u);
}

TEST(Render, SixteenRenderNotifySlots) {
    TestUnit unit;
    NotifyLog log, other;
    // Fourteen entries and the two that follow fill the 16 slots, with duplicates taking a slot
    // each. One more is refused with -108, the out-of-memory status, instead of growing the list.
    for (int i = 0; i < 14; ++i) ASSERT_EQ(AudioUnitAddRenderNotify(unit, NotifyLog::record, &log), noErr);
    ASSERT_EQ(AudioUnitAddRenderNotify(unit, NotifyLog::record, &other), noErr);
    ASSERT_EQ(AudioUnitAddRenderNotify(unit, NotifyLog::record, &other), noErr);
    EXPECT_EQ(AudioUnitAddRenderNotify(unit, NotifyLog::record, &log), -108);
    EXPECT_EQ(AudioUnitRemoveRenderNotify(unit, NotifyLog::record, &other), noErr);  // frees both
    EXPECT_EQ(AudioUnitAddRenderNotify(unit, NotifyLog::record, &log), noErr);
    // Removing the duplicate pair freed two slots, so exactly two further callbacks fit before the
    // list is full again.
    EXPECT_EQ(AudioUnitAddRenderNotify(unit, NotifyLog::record, &log), noErr);
    EXPECT_EQ(AudioUnitAddRenderNotify(unit, NotifyLog::record, &log), -108);
}

TEST(Render, FlushToZeroAndDenormalsAreZeroOnlyDuringTheCall) {
    // Bit 0x8000 of the SSE control register is flush-to-zero and bit 0x0040 is
    // denormals-are-zero.
    constexpr unsigned kFlushModes = 0x8040;
    const unsigned before = _mm_getcsr();
    // Both modes are cleared first. Finding them set inside the callback must then be the unit's
    // doing, and finding them clear afterwards shows that the caller's state was put back.
    _mm_setcsr(before & ~kFlushModes);
    TestUnit unit;
    InputSpy spy;
    ASSERT_EQ(unit.setInputCallback(InputSpy::render, &spy), noErr);
    ASSERT_EQ(AudioUnitInitialize(unit), noErr);
    HostBuffers out(2, 32);
    ASSERT_EQ(render(unit, 32, out.point(32)), noErr);
    EXPECT_EQ(spy.controlState & kFlushModes, kFlushModes);
    EXPECT_EQ(_mm_getcsr() & kFlushModes, 0u);
    // The register belongs to the thread, so the tests that run after this one get it back as it
    // was.
    _mm_setcsr(before);
}

TEST(Render, MIDIToAPlainEffectIsRefused) {
    TestUnit unit;
    // The same call is accepted by the music effect probe used below; the refusal comes with the
    // plain effect type.
    EXPECT_EQ(MusicDeviceMIDIEvent(unit, 0x90, 60, 100, 0), kAudioUnitErr_InvalidProperty);
}

TEST(Render, MIDISplitsTheBlockAtEventOffsetsInArrivalOrder) {
    TestUnit probe(testing_support::probeComponent(kAudioUnitType_MusicEffect));
    const Planar source = {signals::whiteNoise(256, 0.5, 21), signals::whiteNoise(256, 0.5, 22)};
    InputFeed feed(source);
    ASSERT_EQ(feed.attach(probe), noErr);
    ASSERT_EQ(AudioUnitInitialize(probe), noErr);
    // Drops entries logged while the probe was being set up, so the comparison below sees this
    // block alone.
    readLog(probe);

    // The last argument is the frame offset. The events arrive with offsets 100, 0 and 100, so the
    // one at 0 has to move to the front while the two at 100 keep their order: the sort has to be
    // stable.
    ASSERT_EQ(MusicDeviceMIDIEvent(probe, 0x90, 0x3C, 0x64, 100), noErr);
    // 0xBD keeps 0x3D and 0xFF keeps 0x7F, which together with the status byte is logged as
    // 0x913D7F.
    ASSERT_EQ(MusicDeviceMIDIEvent(probe, 0x91, 0xBD, 0xFF, 0), noErr);  // data bytes keep 7 bits
    ASSERT_EQ(MusicDeviceMIDIEvent(probe, 0x92, 0x3E, 0x64, 100), noErr);
    HostBuffers out(2, 256);
    ASSERT_EQ(render(probe, 256, out.point(256)), noErr);

    const MidiProbeLog log = readLog(probe);
    using L = MidiProbeLog;
    // For a MIDI entry the value is its offset and the extra field holds the packed bytes; for a
    // process entry they are the frame count and whether an input was passed. The 256 frames split
    // into 100 and 156. The event at 0 causes no empty leading segment, and the two at 100 cause a
    // single cut.
    const std::vector<std::tuple<UInt32, UInt32, UInt32>> expected = {{L::kMIDI, 0, 0x913D7F},
                                                                      {L::kProcess, 100, 1},
                                                                      {L::kMIDI, 100, 0x903C64},
                                                                      {L::kMIDI, 100, 0x923E64},
                                                                      {L::kProcess, 156, 1}};
    std::vector<std::tuple<UInt32, UInt32, UInt32>> seen;
    for (UInt32 i = 0; i < log.count; ++i)
        seen.emplace_back(log.entries[i].kind, log.entries[i].value, log.entries[i].extra);
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(out.samples(0), source[0]) << "each segment runs at its place in the buffers";
    EXPECT_EQ(out.samples(1), source[1]);
}

TEST(Render, MIDIQueueEdges) {
    TestUnit probe(testing_support::probeComponent(kAudioUnitType_MusicEffect));
    HostBuffers out(2, 256);
    ASSERT_EQ(AudioUnitInitialize(probe), noErr);
    readLog(probe);

    // A failed pull keeps the queue for the next call.
    ASSERT_EQ(MusicDeviceMIDIEvent(probe, 0x90, 1, 1, 300), noErr);
    // No input source is attached yet, so the pull fails before any event is delivered.
    EXPECT_EQ(render(probe, 256, out.point(256)), kAudioUnitErr_NoConnection);
    EXPECT_EQ(readLog(probe).handled, 0u);
    InputFeed feed({std::vector<float>(4096, 0.0f)});
    ASSERT_EQ(feed.attach(probe), noErr);
    ASSERT_EQ(render(probe, 256, out.point(256)), noErr);
    MidiProbeLog log = readLog(probe);
    // The offset of 300 is not carried over into the next block: the 256 frames run as one segment
    // and the event follows within the same call.
    ASSERT_EQ(log.count, 2u);
    EXPECT_EQ(log.entries[0].kind, MidiProbeLog::kProcess);
    EXPECT_EQ(log.entries[0].value, 256u);
    EXPECT_EQ(log.entries[1].kind, MidiProbeLog::kMIDI) << "an event past the block comes after it";

    // The 513th event is dropped.
    for (int i = 0; i < 513; ++i) ASSERT_EQ(MusicDeviceMIDIEvent(probe, 0xB0, 7, i & 0x7F, 0), noErr);
    ASSERT_EQ(render(probe, 256, out.point(256)), noErr);
    // The queue holds 512 events. The surplus one is lost although the call that sent it returned
    // noErr, so a host cannot tell from the status.
    EXPECT_EQ(readLog(probe).handled, 512u);

    // Host bypass discards the queue; reset empties it.
    ASSERT_EQ(MusicDeviceMIDIEvent(probe, 0x90, 1, 1, 0), noErr);
    ASSERT_EQ(probe.set(kAudioUnitProperty_BypassEffect, UInt32{1}), noErr);
    ASSERT_EQ(render(probe, 256, out.point(256)), noErr);
    ASSERT_EQ(probe.set(kAudioUnitProperty_BypassEffect, UInt32{0}), noErr);
    ASSERT_EQ(MusicDeviceMIDIEvent(probe, 0x90, 1, 1, 0), noErr);
    // Read just before the reset, so the comparison below counts from here, and earlier resets do
    // not matter.
    const UInt32 resets = readLog(probe).resets;
    ASSERT_EQ(AudioUnitReset(probe, kAudioUnitScope_Global, 0), noErr);
    ASSERT_EQ(render(probe, 256, out.point(256)), noErr);
    log = readLog(probe);
    EXPECT_EQ(log.handled, 0u);
    EXPECT_EQ(log.resets, resets + 1) << "a host reset reaches an initialized unit";
}

TEST(Render, AnInstrumentRendersWithoutInput) {
    TestUnit synth(testing_support::probeComponent(kAudioUnitType_MusicDevice));
    AudioStreamBasicDescription format{};
    // An instrument has no input element at all, so even element 0 of the input scope is invalid,
    // and the element count below is 0.
    EXPECT_EQ(synth.get(kAudioUnitProperty_StreamFormat, format, kAudioUnitScope_Input), -10877);
    UInt32 inputs = 9;
    EXPECT_EQ(synth.get(kAudioUnitProperty_ElementCount, inputs, kAudioUnitScope_Input), noErr);
    EXPECT_EQ(inputs, 0u);
    // Bypass and in-place processing both need an input to pass on, so for an instrument they are
    // unsupported properties (-10879), while the render callback fails on its scope (-10866).
    EXPECT_EQ(synth.set(kAudioUnitProperty_BypassEffect, UInt32{1}), -10879);
    EXPECT_EQ(synth.set(kAudioUnitProperty_InPlaceProcessing, UInt32{1}), -10879);
    EXPECT_EQ(synth.setInputCallback(InputFeed::render, nullptr), -10866);
    ASSERT_EQ(synth.setFormat(kAudioUnitScope_Output, 48000, 1), noErr);
    ASSERT_EQ(AudioUnitInitialize(synth), noErr) << "any output count, no input";
    readLog(synth);

    ASSERT_EQ(MusicDeviceMIDIEvent(synth, 0x90, 60, 100, 10), noErr);
    HostBuffers out(1, 64);
    out.samples(0).assign(64, 1.0f);
    AudioBufferList* list = out.nullPointers(64);
    ASSERT_EQ(render(synth, 64, list), noErr);
    const MidiProbeLog log = readLog(synth);
    ASSERT_EQ(log.count, 3u);
    // The event at frame 10 cuts the 64 frames into 10 and 54, by the same rule as for the effect
    // probe.
    EXPECT_EQ(log.entries[0].value, 10u);
    EXPECT_EQ(log.entries[0].extra, 0u) << "no input array";
    EXPECT_EQ(log.entries[1].kind, MidiProbeLog::kMIDI);
    EXPECT_EQ(log.entries[2].value, 54u);
    EXPECT_NE(list->mBuffers[0].mData, nullptr);
}

// ---------------------------------------------------------------------------------------------------
// Initialize

TEST(Initialize, ChannelPairsAndRatesMustFitAConfiguration) {
    // The channel pair has to be one of the supported configurations and the two rates have to be
    // equal; otherwise the result is -10868, format not supported.
    const struct {
        UInt32 in, out;
        double inRate, outRate;
        OSStatus expected;
    } cases[] = {
        {2, 1, 44100, 44100, -10868}, {1, 2, 44100, 44100, noErr},  {1, 1, 48000, 48000, noErr},
        {2, 2, 96000, 96000, noErr},  {2, 2, 44100, 48000, -10868},
    };
    for (const auto& c : cases) {
        TestUnit unit;
        // Each format is valid by itself and accepted here, even in the rows that fail later. The
        // combination is judged at initialization, so a host can set the scopes one after the
        // other and pass through a mismatch.
        ASSERT_EQ(unit.setFormat(kAudioUnitScope_Input, c.inRate, c.in), noErr);
        ASSERT_EQ(unit.setFormat(kAudioUnitScope_Output, c.outRate, c.out), noErr);
        EXPECT_EQ(AudioUnitInitialize(unit), c.expected)
            << c.in << " in, " << c.out << " out, " << c.inRate << " / " << c.outRate << " Hz";
    }
}

TEST(Initialize, LatencyAndTailAreReportedInSeconds) {
    for (const double rate : {44100.0, 48000.0}) {
        TestUnit unit;
        configure(unit, 2, 2, rate);
        Float64 latency = 0;
        ASSERT_EQ(unit.get(kAudioUnitProperty_Latency, latency), noErr);
        // Converts the reported seconds back to frames. The small tolerance covers the rounding of
        // dividing by the rate and multiplying again.
        const double frames = latency * rate;
        EXPECT_GT(frames, 100.0);
        EXPECT_NEAR(frames, std::round(frames), 1e-6) << "a whole number of frames at " << rate;

        Float64 tail = -1;
        ASSERT_EQ(unit.get(kAudioUnitProperty_TailTime, tail), noErr);
        EXPECT_EQ(tail, 0.0) << "no reverb, no delay";
        ASSERT_EQ(unit.setParameter(Vostral::kReverb, 1.0f), noErr);
        ASSERT_EQ(unit.get(kAudioUnitProperty_TailTime, tail), noErr);
        // With the reverb on and the delay off this is 1.83 * 1.2 + 0.2 = 2.396 seconds at both
        // rates. The tail follows the parameter at once, without initializing again.
        EXPECT_NEAR(tail, 1.83 * 1.2 + 0.2, 1e-6);
        ASSERT_EQ(unit.set(kAudioUnitProperty_OfflineRender, UInt32{1}), noErr);
        ASSERT_EQ(unit.get(kAudioUnitProperty_TailTime, tail), noErr);
        EXPECT_EQ(tail, 0.0) << "an offline render has no monitor returns";
    }
}

// ---------------------------------------------------------------------------------------------------
// Whole renders through the bundle

namespace {

// Every module and the limiter off: the strip is a pure delay.
void switchEverythingOff(TestUnit& unit) {
    // The list has to cover every switch that is on by default. One left out would keep its module
    // working and break the bit-exact comparison below.
    const AudioUnitParameterID switches[] = {0, 5, 9, 13, 18, 25, 29, 32, 36, 39, 43};
    for (const AudioUnitParameterID id : switches) ASSERT_EQ(unit.setParameter(id, 0.0f), noErr) << id;
}

}  // namespace

TEST(WholeRender, EverythingOffIsTheInputDelayedByTheReportedLatency) {
    constexpr double kRate = 48000;
    constexpr size_t kFrames = 96000;  // two seconds
    const Planar input = {signals::whiteNoise(kFrames, 0.7, 31), signals::sine(997, kRate, kFrames, 0.5)};
    // Runs from single frames up to the default limit. The total is not a multiple of 37 (96000 =
    // 2594 * 37 + 22), so a short last block is covered too.
    for (const UInt32 block : {1u, 37u, 512u, 4096u}) {
        TestUnit unit;
        // Done before configure, which initializes the unit, so the modules are already off when
        // the first block arrives.
        switchEverythingOff(unit);
        configure(unit, 2, 2, kRate);
        Float64 latency = 0;
        ASSERT_EQ(unit.get(kAudioUnitProperty_Latency, latency), noErr);
        // Rounded, because a latency in seconds may come back a hair below the whole number and a
        // plain cast would then lose a frame.
        const auto delay = static_cast<size_t>(std::lround(latency * kRate));

        const Planar output = testing_support::renderThrough(unit, input, 2, block);
        for (int c = 0; c < 2; ++c) {
            size_t mismatches = 0;
            for (size_t i = 0; i < kFrames; ++i) {
                // The delay starts out empty, so the output is zero until the first input sample
                // has travelled through it.
                const float expected = i < delay ? 0.0f : input[c][i - delay];
                // Compares the bits, not the values: a float comparison would let -0.0 pass for
                // 0.0.
                mismatches += std::memcmp(&output[c][i], &expected, sizeof(float)) != 0;
            }
            EXPECT_EQ(mismatches, 0u) << "block " << block << ", channel " << c << ", delay " << delay;
        }
    }
}

TEST(WholeRender, RenderCallsAllocateNothing) {
    TestUnit unit;
    InputFeed feed({signals::whiteNoise(48000, 0.5, 41), signals::whiteNoise(48000, 0.5, 42)});
    ASSERT_EQ(feed.attach(unit), noErr);
    ASSERT_EQ(unit.setParameter(Vostral::kReverb, 1.0f), noErr);
    ASSERT_EQ(unit.setParameter(Vostral::kDelay, 1.0f), noErr);
    ASSERT_EQ(unit.setParameter(14, 6.0f), noErr);  // PEAK REDUCTION: the compressor works
    ASSERT_EQ(AudioUnitInitialize(unit), noErr);
    HostBuffers out(2, 512);
    // One block is rendered before counting starts, so memory set up on first use is not held
    // against the blocks that follow.
    ASSERT_EQ(render(unit, 512, out.nullPointers(512)), noErr);

    testing_support::AllocationGuard guard;
    for (int i = 0; i < 40; ++i) {
        // Alternates host buffers with null pointers, so both ways of supplying the output are
        // covered by the count.
        ASSERT_EQ(render(unit, 512, i % 2 ? out.point(512) : out.nullPointers(512)), noErr);
        // The bypass parameter is set to 1 after blocks 0 and 1 and to 0 after blocks 2 and 3, and
        // so on, so switching in both directions falls under the guard as well.
        ASSERT_EQ(unit.setParameter(Vostral::kBypass, i % 4 < 2 ? 1.0f : 0.0f), noErr);
    }
    EXPECT_EQ(guard.count(), 0u);
}

// The counterpart of RenderCallsAllocateNothing: a count of zero there means something only if the
// guard sees allocations made by code inside the bundle, which this test proves with a call that
// has to allocate.
TEST(WholeRender, TheAllocationCounterSeesInsideTheBundle) {
    TestUnit unit;
    std::vector<Heard> heard;
    // Reserved ahead of the guard, so growth of the test's own log cannot be what is counted.
    heard.reserve(4);
    testing_support::AllocationGuard guard;
    ASSERT_EQ(AudioUnitAddPropertyListener(unit, kAudioUnitProperty_BypassEffect, hear, &heard), noErr);
    EXPECT_GT(guard.count(), 0u) << "the listener list grew inside the bundle";
}
