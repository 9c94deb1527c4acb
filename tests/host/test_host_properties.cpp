// The plug-in as a host sees it, its properties: the bundle loaded from the build folder, every call
// through the component's own Lookup.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "plugin/Vostral.h"
#include "support/CFText.h"
#include "support/Heard.h"
#include "support/Signals.h"
#include "support/TestHost.h"

using testing_support::cfString;
using testing_support::hear;
using testing_support::Heard;
using testing_support::HostBuffers;
using testing_support::InputFeed;
using testing_support::TestUnit;
using testing_support::timeStampAt;

namespace {

using enum VostralParam::Id;

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Properties

TEST(Properties, EveryFailureCauseHasItsStatus) {
    // One uninitialized unit serves every row. That works because each row expects a refusal, so
    // no call should leave a setting behind that a later row could trip over.
    TestUnit unit;
    enum Op { Info, Get, Set };
    // One row is one call with a single thing wrong with it. For Info the size is only an output
    // and nullData has no effect, since a property info call takes no data pointer.
    struct Case {
        const char* what;
        Op op;
        AudioUnitPropertyID id;
        AudioUnitScope scope;
        AudioUnitElement element;
        UInt32 size;  // get: caller's size; set: bytes passed
        bool nullData;
        OSStatus expected;
    };
    constexpr auto G = kAudioUnitScope_Global, I = kAudioUnitScope_Input, O = kAudioUnitScope_Output;
    // The numbers are the system's own status codes: -10879 invalid property, -10878 invalid
    // parameter, -10877 invalid element, -10866 invalid scope, -10865 not writable, -10851 invalid
    // property value, -50 bad argument. A property that exists but lacks the requested direction
    // splits two ways: reading the connection or the render callback gives -10879, while writing
    // the latency gives -10865.
    const Case cases[] = {
        {"context name is unsupported", Get, kAudioUnitProperty_ContextName, G, 0, 64, false, -10879},
        {"element name is unsupported", Get, kAudioUnitProperty_ElementName, G, 0, 64, false, -10879},
        {"unknown custom property", Info, 64099, G, 0, 0, false, -10879},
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
        {"preset baseline in the input scope", Get, zur::kPresetBaselineProperty, I, 0, 200, false, -10866},
        {"preset baseline into too small a buffer", Get, zur::kPresetBaselineProperty, G, 0, 196, false,
         -10851},
        {"set the preset baseline", Set, zur::kPresetBaselineProperty, G, 0, 200, false, -10865},
        {"parameter info of ID 50", Get, kAudioUnitProperty_ParameterInfo, G, 50, 104, false, -10878},
        {"parameter info outside global", Get, kAudioUnitProperty_ParameterInfo, I, 1, 104, false, -10866},
        {"value strings of DRIVE", Get, kAudioUnitProperty_ParameterValueStrings, G, kDrive, 8, false,
         -10879},
        {"value strings of ID 50", Get, kAudioUnitProperty_ParameterValueStrings, G, 50, 8, false, -10879},
        {"value strings outside global", Get, kAudioUnitProperty_ParameterValueStrings, O, kPhase, 8, false,
         -10866},
    };
    for (const Case& c : cases) {
        // Zeroed afresh for each row, and aligned so that the bytes can stand in for structures
        // holding doubles and pointers.
        alignas(16) Byte data[128] = {};
        // A get both reads and writes the size through its pointer, so it works on a copy of the
        // row's value. A set takes the size by value and uses the row directly.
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
        // A non-fatal check, so one wrong status doesn't hide the rows after it; the text names
        // the row that failed.
        EXPECT_EQ(status, c.expected) << c.what;
    }
    AudioStreamBasicDescription format{};
    // Kept apart from the table because the loop always passes a valid size pointer. The buffer is
    // good here, so the missing size alone must cause the -50.
    EXPECT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, &format,
                                   nullptr),
              -50)
        << "null size pointer";
}

// Reads size and writability for valid property and scope pairs, then repeats one query after
// initialization, because writability depends on the unit's state as well as on the property.
TEST(Properties, InfoReportsSizeAndWhetherSettable) {
    TestUnit unit;
    struct Case {
        AudioUnitPropertyID id;
        AudioUnitScope scope;
        UInt32 size;
        bool writable;
    };
    constexpr auto G = kAudioUnitScope_Global, I = kAudioUnitScope_Input, O = kAudioUnitScope_Output;
    // Sizes are those of the value a host would receive: the parameter list is 50 IDs of 4 bytes,
    // 200 in all, and the channel table is 3 pairs of 16-bit numbers, 12 in all. Object properties
    // report the pointer, 8 bytes, whatever the object holds. An input-scope parameter list is
    // valid but empty: size 0 with noErr, not a scope error.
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
        {zur::kPresetBaselineProperty, G, 200, false},  // a Float32 for each of the 50 parameters
    };
    for (const Case& c : cases) {
        // Start values that betray an output left unwritten: 999 is no row's size, and 2 counts as
        // true, which fails on the read-only rows.
        UInt32 size = 999;
        Boolean writable = 2;
        // Fatal, because the two outputs mean nothing once the call has failed.
        ASSERT_EQ(AudioUnitGetPropertyInfo(unit, c.id, c.scope, 0, &size, &writable), noErr) << c.id;
        EXPECT_EQ(size, c.size) << c.id;
        EXPECT_EQ(writable != 0, c.writable) << c.id;
    }
    // Both outputs are optional; a host may ask merely whether the property exists.
    EXPECT_EQ(AudioUnitGetPropertyInfo(unit, kAudioUnitProperty_Latency, G, 0, nullptr, nullptr), noErr);
    ASSERT_EQ(AudioUnitInitialize(unit), noErr);
    // Starts at 1 so that the 0 expected below can only come from the call. The size pointer is
    // null, which also shows that one output can be requested without the other.
    Boolean writable = 1;
    EXPECT_EQ(AudioUnitGetPropertyInfo(unit, kAudioUnitProperty_StreamFormat, O, 0, nullptr, &writable),
              noErr);
    EXPECT_EQ(writable, 0) << "formats are fixed while initialized";
}

TEST(Properties, ValueStringsAreNewArraysOfTheDisplayTexts) {
    TestUnit unit;
    // The baseline is taken after the unit exists, so objects the unit already holds are counted
    // in it and only those made by the query can shift the total.
    const long live = zurCFLiveObjectCount();
    CFArrayRef strings = nullptr;
    ASSERT_EQ(unit.get(kAudioUnitProperty_ParameterValueStrings, strings, kAudioUnitScope_Global, kPhase),
              noErr);
    ASSERT_NE(strings, nullptr);
    ASSERT_EQ(CFArrayGetCount(strings), 2);
    // The array keeps ownership of its strings: these references are borrowed and must not be
    // released one by one. They also have to be read before the array is released.
    EXPECT_EQ(cfString(static_cast<CFStringRef>(CFArrayGetValueAtIndex(strings, 0))), "Normal");
    EXPECT_EQ(cfString(static_cast<CFStringRef>(CFArrayGetValueAtIndex(strings, 1))), "Inverted");
    CFRelease(strings);
    EXPECT_EQ(zurCFLiveObjectCount(), live) << "the caller's release frees the array and its strings";
}

TEST(Properties, StreamFormatChangeNotifiesFormatThenRate) {
    TestUnit unit;
    std::vector<Heard> heard;
    // The rate listener is registered before the format listener, the reverse of the order
    // expected below. The notifications must therefore follow the unit's own order and not that of
    // registration.
    ASSERT_EQ(AudioUnitAddPropertyListener(unit, kAudioUnitProperty_SampleRate, hear, &heard), noErr);
    ASSERT_EQ(AudioUnitAddPropertyListener(unit, kAudioUnitProperty_StreamFormat, hear, &heard), noErr);

    AudioStreamBasicDescription request = TestUnit::floatFormat(48000, 2);
    // A request may be incomplete: this one lacks the packed flag and gives 0 bytes per packet.
    // The unit accepts it and fills in the gaps, as the stored format read back below shows.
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
    // 0x29 is float (0x1) plus packed (0x8) plus non-interleaved (0x20), so the packed flag
    // missing from the request has been added. The packet size has likewise gone from 0 to 4, one
    // 32-bit sample.
    EXPECT_EQ(stored.mFormatFlags, 0x29u);
    EXPECT_EQ(stored.mBytesPerPacket, 4u);
    ASSERT_EQ(unit.get(kAudioUnitProperty_SampleRate, rate, kAudioUnitScope_Input), noErr);
    EXPECT_EQ(rate, 44100.0) << "each scope keeps its own format";

    // The same incomplete request is sent again. Its raw fields differ from the stored format, yet
    // it must count as no change, so the comparison has to allow for the filled-in fields. The
    // rate set on the input is a real change and reports both properties, format first, although
    // only the rate was written.
    heard.clear();
    EXPECT_EQ(unit.set(kAudioUnitProperty_StreamFormat, request, kAudioUnitScope_Output), noErr);
    EXPECT_EQ(unit.set(kAudioUnitProperty_SampleRate, Float64{22050}, kAudioUnitScope_Input), noErr);
    const std::vector<Heard> onlyTheRealChange = {{kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0},
                                                  {kAudioUnitProperty_SampleRate, kAudioUnitScope_Input, 0}};
    EXPECT_EQ(heard, onlyTheRealChange);
}

TEST(Properties, UnsupportedFormatsAreRefused) {
    TestUnit unit;
    // Starts from a format the unit accepts, 48000 Hz stereo float, and applies one deviation, so
    // a refusal can be put down to that deviation alone.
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
             // The sizes are changed along with the flags, 16 bits and 2 bytes, so the format is
             // consistent in itself and is refused for its sample type, not for mismatched fields.
             f.mFormatFlags = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsNonInterleaved;
             f.mBitsPerChannel = 16;
             f.mBytesPerFrame = f.mBytesPerPacket = 2;
         })},
        {"interleaved float", with([](F& f) {
             // This flag set lacks the non-interleaved bit, so a frame holds both channels: 2
             // samples of 4 bytes make 8.
             f.mFormatFlags = kAudioFormatFlagsNativeFloatPacked;
             f.mBytesPerFrame = f.mBytesPerPacket = 8;
         })},
        {"3 channels", with([](F& f) { f.mChannelsPerFrame = 3; })},
        {"4000 Hz", with([](F& f) { f.mSampleRate = 4000; })},
        {"800 kHz", with([](F& f) { f.mSampleRate = 800000; })},
        {"not linear PCM", with([](F& f) { f.mFormatID = ZUR_FOURCC('a', 'a', 'c', ' '); })},
    };
    // Each format is tried in both scopes, since each scope stores its own and must apply the same
    // limits.
    for (const auto& c : cases) {
        EXPECT_EQ(unit.set(kAudioUnitProperty_StreamFormat, c.format, kAudioUnitScope_Output), -10868)
            << c.what;
        EXPECT_EQ(unit.set(kAudioUnitProperty_StreamFormat, c.format, kAudioUnitScope_Input), -10868)
            << c.what;
    }
    // The limits are inclusive: 768000 passes where 800000 was refused, and 8000 passes where 4000
    // was. Mono is used here, so one channel is accepted in each scope too.
    EXPECT_EQ(unit.setFormat(kAudioUnitScope_Output, 768000, 1), noErr) << "the top of the range";
    EXPECT_EQ(unit.setFormat(kAudioUnitScope_Input, 8000, 1), noErr) << "the bottom of the range";
}

TEST(Properties, FormatsAreFixedWhileInitialized) {
    TestUnit unit;
    ASSERT_EQ(AudioUnitInitialize(unit), noErr);
    // Writing the rate alone is a format change as well, so both routes must be closed while the
    // unit is initialized.
    EXPECT_EQ(unit.setFormat(kAudioUnitScope_Output, 48000, 2), kAudioUnitErr_Initialized);
    EXPECT_EQ(unit.set(kAudioUnitProperty_SampleRate, Float64{48000}, kAudioUnitScope_Input),
              kAudioUnitErr_Initialized);
    // The output already runs at 44100 Hz stereo, so the test for a real change has to come before
    // the test for being initialized. A host that repeats its current format then gets noErr
    // instead of an error.
    EXPECT_EQ(unit.setFormat(kAudioUnitScope_Output, 44100, 2), noErr) << "a request that changes nothing";
    EXPECT_EQ(AudioUnitUninitialize(unit), noErr);
    // The request refused earlier now succeeds: uninitializing is enough to unlock the formats.
    EXPECT_EQ(unit.setFormat(kAudioUnitScope_Output, 48000, 2), noErr);
}

TEST(Properties, MaximumFramesNotifiesOnlyARealChange) {
    TestUnit unit;
    std::vector<Heard> heard;
    ASSERT_EQ(AudioUnitAddPropertyListener(unit, kAudioUnitProperty_MaximumFramesPerSlice, hear, &heard),
              noErr);
    // Zero and 70000 both lie outside the accepted range. A refused value must not notify, which
    // the empty list below confirms.
    EXPECT_EQ(unit.set(kAudioUnitProperty_MaximumFramesPerSlice, UInt32{0}), -10851);
    EXPECT_EQ(unit.set(kAudioUnitProperty_MaximumFramesPerSlice, UInt32{70000}), -10851);
    EXPECT_TRUE(heard.empty());
    EXPECT_EQ(unit.set(kAudioUnitProperty_MaximumFramesPerSlice, UInt32{512}), noErr);
    EXPECT_EQ(heard,
              (std::vector<Heard>{{kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0}}));
    // Repeating the stored value succeeds but stays silent, so the count remains at 1.
    EXPECT_EQ(unit.set(kAudioUnitProperty_MaximumFramesPerSlice, UInt32{512}), noErr);
    EXPECT_EQ(heard.size(), 1u);
    UInt32 frames = 0;
    EXPECT_EQ(unit.get(kAudioUnitProperty_MaximumFramesPerSlice, frames), noErr);
    EXPECT_EQ(frames, 512u);
}

TEST(Properties, MaximumFramesChangedWhileInitializedRemakesTheBuffers) {
    TestUnit unit;
    // As many samples as the largest render below asks for, so the source can't run short.
    InputFeed feed({signals::whiteNoise(4096, 0.5, 7)});
    ASSERT_EQ(feed.attach(unit), noErr);
    ASSERT_EQ(AudioUnitInitialize(unit), noErr);
    // Unlike the formats, this limit may be changed on an initialized unit, and it applies at
    // once: with a limit of 64, a request for 65 frames is one too many.
    ASSERT_EQ(unit.set(kAudioUnitProperty_MaximumFramesPerSlice, UInt32{64}), noErr);
    HostBuffers out(2, 4096);
    const AudioTimeStamp time = timeStampAt(0);
    EXPECT_EQ(AudioUnitRender(unit, nullptr, &time, 0, 65, out.point(65)),
              kAudioUnitErr_TooManyFramesToProcess);
    // Raised again without uninitializing. The unit must be ready for 4096 frames by the next
    // render, though it was last set up for 64.
    ASSERT_EQ(unit.set(kAudioUnitProperty_MaximumFramesPerSlice, UInt32{4096}), noErr);
    EXPECT_EQ(AudioUnitRender(unit, nullptr, &time, 0, 4096, out.nullPointers(4096)), noErr);
}

TEST(Properties, ListenersAreRemovedByFunctionOrByFunctionAndUserData) {
    TestUnit unit;
    std::vector<Heard> first, second;
    const auto id = kAudioUnitProperty_BypassEffect;
    ASSERT_EQ(AudioUnitAddPropertyListener(unit, id, hear, &first), noErr);
    ASSERT_EQ(AudioUnitAddPropertyListener(unit, id, hear, &second), noErr);
    ASSERT_EQ(AudioUnitAddPropertyListener(unit, id, hear, &second), noErr);  // duplicates are kept
    // Bypass is already 0, yet the listeners are called. This property notifies on every
    // successful set, unlike the maximum frames and the stream format, which stay silent when
    // nothing changes. The counts below depend on that.
    ASSERT_EQ(unit.set(id, UInt32{0}), noErr);
    EXPECT_EQ(first.size(), 1u);
    EXPECT_EQ(second.size(), 2u);

    // One call removes both registrations that share this function and user data. The entry for
    // the first list has the same function but other data and stays, so the next set raises only
    // its count, from 1 to 2.
    EXPECT_EQ(AudioUnitRemovePropertyListenerWithUserData(unit, id, hear, &second), noErr);
    ASSERT_EQ(unit.set(id, UInt32{0}), noErr);
    EXPECT_EQ(first.size(), 2u);
    EXPECT_EQ(second.size(), 2u);
    // Without user data the function alone decides, so this takes out the remaining entry whatever
    // data it was registered with.
    EXPECT_EQ(AudioUnitRemovePropertyListener(unit, id, hear), noErr);
    EXPECT_EQ(AudioUnitRemovePropertyListener(unit, id, hear), noErr) << "nothing left to remove";
    ASSERT_EQ(unit.set(id, UInt32{0}), noErr);
    EXPECT_EQ(first.size(), 2u);
}

namespace {
// A listener that unregisters itself from inside its own notification, the case in which the
// unit's list of listeners shrinks while the unit is still working through it.
struct SelfRemover {
    AudioUnit unit;
    int calls = 0;
    // Static, because the listener interface takes a plain function pointer; the object travels as
    // the user data. Passing that same pointer to the removal matches this object's registration
    // and leaves the other object's in place.
    static void heard(void* self, AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope, AudioUnitElement) {
        auto* me = static_cast<SelfRemover*>(self);
        ++me->calls;
        AudioUnitRemovePropertyListenerWithUserData(unit, id, heard, self);
    }
};
}  // namespace

TEST(Properties, AListenerMayRemoveItselfWhileCalled) {
    TestUnit unit;
    // Two listeners, so that one is still registered when the other removes itself.
    SelfRemover a{unit}, b{unit};
    ASSERT_EQ(AudioUnitAddPropertyListener(unit, kAudioUnitProperty_BypassEffect, SelfRemover::heard, &a),
              noErr);
    ASSERT_EQ(AudioUnitAddPropertyListener(unit, kAudioUnitProperty_BypassEffect, SelfRemover::heard, &b),
              noErr);
    ASSERT_EQ(unit.set(kAudioUnitProperty_BypassEffect, UInt32{1}), noErr);
    // The second set is what proves the removal: bypass notifies on every set, so a listener still
    // registered would be called again and its count would pass 1.
    ASSERT_EQ(unit.set(kAudioUnitProperty_BypassEffect, UInt32{0}), noErr);
    EXPECT_EQ(a.calls, 1);
    EXPECT_EQ(b.calls, 1);
}

TEST(Properties, HostCallbacksShortWriteIsZeroFilled) {
    TestUnit unit;
    Byte full[40];
    // Fills all 40 bytes with a recognisable pattern first, so that anything the shorter write
    // leaves behind shows up as 0xAB. The values are no real callbacks, which is why this test
    // must not render while they are stored.
    std::memset(full, 0xAB, sizeof full);
    ASSERT_EQ(
        AudioUnitSetProperty(unit, kAudioUnitProperty_HostCallbacks, kAudioUnitScope_Global, 0, full, 40),
        noErr);
    // 24 bytes cover the first 3 of the structure's 5 pointers. A host may pass a shorter
    // structure here, whereas a connection shorter than its full 16 bytes is refused.
    Byte part[24];
    std::memset(part, 0x5C, sizeof part);
    ASSERT_EQ(
        AudioUnitSetProperty(unit, kAudioUnitProperty_HostCallbacks, kAudioUnitScope_Global, 0, part, 24),
        noErr);
    Byte stored[40];
    ASSERT_EQ(unit.get(kAudioUnitProperty_HostCallbacks, stored), noErr);
    // Bytes 0 to 23 must hold the new pattern and bytes 24 to 39 must be zero, so the callbacks a
    // host didn't supply read as null and not as those of the previous write.
    for (int i = 0; i < 40; ++i) EXPECT_EQ(stored[i], i < 24 ? 0x5C : 0) << i;
    std::memset(stored, 0, sizeof stored);  // leave no stale callback pointers behind
    ASSERT_EQ(unit.set(kAudioUnitProperty_HostCallbacks, stored), noErr);
}

TEST(Properties, SimpleValues) {
    TestUnit unit;
    // The start value 99 matches none of the expected results, so an output left unwritten is
    // noticed. The check inside is non-fatal because the fatal kind can't be used in a function
    // that returns a value.
    const auto read32 = [&](AudioUnitPropertyID id, AudioUnitScope scope = kAudioUnitScope_Global) {
        UInt32 v = 99;
        EXPECT_EQ(unit.get(id, v, scope), noErr) << id;
        return v;
    };
    EXPECT_EQ(read32(kAudioUnitProperty_ElementCount), 1u);
    EXPECT_EQ(read32(kAudioUnitProperty_ElementCount, kAudioUnitScope_Input), 1u);
    EXPECT_EQ(read32(kAudioUnitProperty_ElementCount, kAudioUnitScope_Output), 1u);
    EXPECT_EQ(read32(kAudioUnitProperty_ElementCount, kAudioUnitScope_Group), 0u);
    EXPECT_EQ(read32(kAudioUnitProperty_LastRenderError), 0u);
    EXPECT_EQ(read32(kAudioUnitProperty_ShouldAllocateBuffer, kAudioUnitScope_Output), 1u);
    EXPECT_EQ(read32(kAudioUnitProperty_InPlaceProcessing), 1u);
    EXPECT_EQ(read32(kAudioUnitProperty_OfflineRender), 0u);
    EXPECT_EQ(read32(kAudioUnitProperty_BypassEffect), 0u);

    EXPECT_EQ(unit.set(kAudioUnitProperty_InPlaceProcessing, UInt32{7}), noErr);
    EXPECT_EQ(read32(kAudioUnitProperty_InPlaceProcessing), 1u) << "stored as a switch";
    // The write is accepted but has no effect: the property still reads 1 afterwards. A host that
    // sets it gets no error, so it can't rely on the status alone.
    EXPECT_EQ(unit.set(kAudioUnitProperty_ShouldAllocateBuffer, UInt32{0}, kAudioUnitScope_Output), noErr);
    EXPECT_EQ(read32(kAudioUnitProperty_ShouldAllocateBuffer, kAudioUnitScope_Output), 1u);

    EXPECT_EQ(unit.set(kAudioUnitProperty_PresentationLatency, Float64{0.25}, kAudioUnitScope_Input), noErr);
    Float64 latency = 0;
    EXPECT_EQ(unit.get(kAudioUnitProperty_PresentationLatency, latency, kAudioUnitScope_Output), noErr);
    EXPECT_EQ(latency, 0.25) << "one value for both scopes";

    // The IDs run from 0 to 49 without gaps and in order, which makes 50 the first invalid one,
    // the ID used in the failure table.
    AudioUnitParameterID ids[50];
    ASSERT_EQ(unit.get(kAudioUnitProperty_ParameterList, ids), noErr);
    for (UInt32 i = 0; i < 50; ++i) EXPECT_EQ(ids[i], i);
    AudioUnitParameterInfo info{};
    // For parameter info the element argument carries the parameter's ID, not a bus number.
    ASSERT_EQ(unit.get(kAudioUnitProperty_ParameterInfo, info, kAudioUnitScope_Global, kDrive), noErr);
    EXPECT_STREQ(info.name, "DRIVE");
    EXPECT_EQ(info.maxValue, 60.0f);
}

TEST(Properties, SupportedChannelConfigurations) {
    TestUnit unit;
    AUChannelInfo configurations[3] = {};
    ASSERT_EQ(unit.get(kAudioUnitProperty_SupportedNumChannels, configurations), noErr);
    // Pairs of input and output channels: mono to mono, mono to stereo, stereo to stereo. Stereo
    // to mono isn't offered. The order is checked too, since entries are compared by index.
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
    // The path is resolved to an absolute one without symbolic links before comparing, because the
    // location the unit reports is expected in that form while the build path may not be.
    ASSERT_NE(realpath(testing_support::vostralBundlePath().c_str(), expected), nullptr);
    EXPECT_EQ(cfString(path), expected);
    EXPECT_EQ(cfString(view.mCocoaAUViewClass[0]), "VOSTRAL_ViewFactory_20261111233647");
    // The path string was made by a Copy call in this test, so it has to be released as well, or
    // the live count below would be one too high through no fault of the unit.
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

    // Preset numbers start at 0, so 1 selects the second. The name is null: the number is enough
    // to choose a factory preset.
    const AUPreset second{1, nullptr};
    ASSERT_EQ(unit.set(kAudioUnitProperty_PresentPreset, second), noErr);
    AUPreset present{};
    ASSERT_EQ(unit.get(kAudioUnitProperty_PresentPreset, present), noErr);
    EXPECT_EQ(present.presetNumber, 1);
    // The returned name is the caller's to release. The check is needed because CFRelease must not
    // be given null.
    if (present.presetName) CFRelease(present.presetName);

    CFPropertyListRef state = nullptr;
    ASSERT_EQ(unit.get(kAudioUnitProperty_ClassInfo, state), noErr);
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(CFGetTypeID(state), CFDictionaryGetTypeID());
    // Restoring the state just read changes no setting, yet it counts as a change of the present
    // preset. Together with the preset chosen above this makes the 2 notifications expected below;
    // the reads in between add none.
    EXPECT_EQ(unit.set(kAudioUnitProperty_ClassInfo, state), noErr);
    CFRelease(state);
    EXPECT_EQ(heard.size(), 2u) << "choosing a preset and restoring state both change the present preset";
}
