// The plug-in as a host sees it, initialize and the render cycle: the bundle loaded from the build
// folder, every call through the component's own Lookup.
#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <tuple>
#include <vector>

#include "plugin/Vostral.h"
#include "support/AllocationCounter.h"
#include "support/Heard.h"
#include "support/MidiProbeLog.h"
#include "support/Signals.h"
#include "support/TestHost.h"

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
// Render cycle

namespace {

using Planar = std::vector<std::vector<float>>;
using testing_support::MidiProbeLog;

// Every render notification: the flags it saw, and the first output pointer of the list.
struct NotifyLog {
    // One entry for each call, so a block that passes the initial checks leaves two: one before
    // the work and one after it.
    std::vector<AudioUnitRenderActionFlags> flags;
    static OSStatus record(void* self, AudioUnitRenderActionFlags* flags, const AudioTimeStamp*, UInt32,
                           UInt32, AudioBufferList*) {
        // The flags are recorded before they are overwritten below; the other way round, the log
        // would hold only the callback's own value.
        static_cast<NotifyLog*>(self)->flags.push_back(*flags);
        *flags = 0xFFFF;  // a callback's change must reach nobody
        return noErr;
    }
};

// An input callback that remembers where the unit asked it to write, and the control register.
struct InputSpy {
    // The buffer addresses seen in the latest call, for the first two channels. They stay null
    // until the unit pulls input.
    void* data[2] = {};
    unsigned controlState = 0;
    static OSStatus render(void* self, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32,
                           UInt32 frames, AudioBufferList* list) {
        auto* spy = static_cast<InputSpy*>(self);
        // The limit of 2 is the size of the data array; a mono input fills only the first entry
        // and leaves the second null.
        for (UInt32 c = 0; c < list->mNumberBuffers && c < 2; ++c) {
            spy->data[c] = list->mBuffers[c].mData;
            std::fill_n(static_cast<float*>(list->mBuffers[c].mData), frames, 0.25f);
        }
        // Read inside the callback, in the middle of the render call, because the register's state
        // after the call says nothing about the modes used during it.
        spy->controlState = _mm_getcsr();
        return noErr;
    }
};

// Renders bus 0 at sample time 0. Successive calls repeat the same time, so these tests do not
// depend on a moving clock. Without flags the unit gets a null pointer, which it must accept.
OSStatus render(AudioUnit unit, UInt32 frames, AudioBufferList* list,
                AudioUnitRenderActionFlags* flags = nullptr) {
    const AudioTimeStamp time = timeStampAt(0);
    return AudioUnitRender(unit, flags, &time, 0, frames, list);
}

// The tests rely on a read starting the event log afresh, so a read whose result is ignored serves
// to drop what came before. The check is an EXPECT because a gtest ASSERT can only be used in a
// function that returns void.
MidiProbeLog readLog(TestUnit& probe) {
    MidiProbeLog log{};
    EXPECT_EQ(probe.get(MidiProbeLog::kProperty, log), noErr);
    return log;
}

// A unit with the given channel counts, initialized.
void configure(TestUnit& unit, UInt32 in, UInt32 out, double rate = 44100) {
    // Both formats must be set before the unit is initialized, since it refuses a change
    // afterwards. A failing ASSERT leaves only this helper; the test that called it goes on.
    ASSERT_EQ(unit.setFormat(kAudioUnitScope_Input, rate, in), noErr);
    ASSERT_EQ(unit.setFormat(kAudioUnitScope_Output, rate, out), noErr);
    ASSERT_EQ(AudioUnitInitialize(unit), noErr);
}

}  // namespace

TEST(Render, ChecksComeInOrderAndNotifyNobody) {
    TestUnit unit;
    NotifyLog log;
    ASSERT_EQ(AudioUnitAddRenderNotify(unit, NotifyLog::record, &log), noErr);
    // One channel against the unit's stereo output, and 4097 frames against a limit of 4096, so
    // the list itself carries two of the errors tested below.
    HostBuffers one(1, 4097);
    AudioBufferList* mono = one.point(4097);
    // This call is wrong in every respect at once, and the ones that follow put right one cause at
    // a time. The status returned is that of the first check to fail: state, element, frame count,
    // missing time stamp, missing list, and last the number of buffers.
    EXPECT_EQ(AudioUnitRender(unit, nullptr, nullptr, 1, 4097, mono), kAudioUnitErr_Uninitialized);
    ASSERT_EQ(AudioUnitInitialize(unit), noErr);
    EXPECT_EQ(AudioUnitRender(unit, nullptr, nullptr, 1, 4097, mono), kAudioUnitErr_InvalidElement);
    EXPECT_EQ(AudioUnitRender(unit, nullptr, nullptr, 0, 4097, mono), kAudioUnitErr_TooManyFramesToProcess);
    EXPECT_EQ(AudioUnitRender(unit, nullptr, nullptr, 0, 4096, mono), -50);
    const AudioTimeStamp time = timeStampAt(0);
    EXPECT_EQ(AudioUnitRender(unit, nullptr, &time, 0, 4096, nullptr), -50);
    EXPECT_EQ(AudioUnitRender(unit, nullptr, &time, 0, 4096, mono), kAudioUnitErr_FormatNotSupported);
    // The checks run before the first notification, so a refused call leaves the log empty.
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
    // OutputIsSilence is 0x10. With the pre-render bit 0x4 it makes 0x14, and with the post-render
    // bit 0x8 it makes 0x18. The second log matches the first although the first callback wrote
    // 0xFFFF, so neither the next callback nor the post-render call sees that change.
    AudioUnitRenderActionFlags flags = kAudioUnitRenderAction_OutputIsSilence;
    ASSERT_EQ(render(unit, 64, out.point(64), &flags), noErr);
    const std::vector<AudioUnitRenderActionFlags> expected = {0x14, 0x18};
    EXPECT_EQ(first.flags, expected);
    EXPECT_EQ(second.flags, expected);
    EXPECT_EQ(flags, kAudioUnitRenderAction_OutputIsSilence) << "the caller's flags are not written back";
    // The block is pulled from the input once, however many notification callbacks are registered.
    EXPECT_EQ(feed.calls, 1);
}

TEST(Render, WithoutInputTheBlockFailsWithNoConnection) {
    TestUnit unit;
    NotifyLog log;
    ASSERT_EQ(AudioUnitAddRenderNotify(unit, NotifyLog::record, &log), noErr);
    ASSERT_EQ(AudioUnitInitialize(unit), noErr);
    HostBuffers out(2, 128);
    // Null pointers ask the unit to supply the output memory.
    AudioBufferList* list = out.nullPointers(128);
    EXPECT_EQ(render(unit, 128, list), kAudioUnitErr_NoConnection);
    // The pre-render call sees 0x4. After the failed pull the post-render call sees 0x108, the
    // post-render bit 0x8 with the error bit 0x100. Unlike a call refused by the initial checks,
    // this one does notify.
    EXPECT_EQ(log.flags, (std::vector<AudioUnitRenderActionFlags>{0x4, 0x108}));
    // Even though the block failed, the list must be left usable: each channel has its own memory,
    // and its size is 128 frames of 4 bytes, 512 in all.
    EXPECT_NE(list->mBuffers[0].mData, nullptr);
    EXPECT_NE(list->mBuffers[1].mData, nullptr);
    EXPECT_NE(list->mBuffers[0].mData, list->mBuffers[1].mData);
    EXPECT_EQ(list->mBuffers[1].mDataByteSize, 128u * 4);
    UInt32 status[2] = {9, 9};
    ASSERT_EQ(unit.get(zur::kRenderStatusProperty, status), noErr);
    EXPECT_EQ(status[0], 0u) << "nothing was processed";
}

TEST(Render, InputComesFromAnUpstreamUnitUntilACallbackReplacesIt) {
    // The upstream unit is declared first, so it is destroyed after the unit that pulls from it.
    // It passes its input through unchanged, which lets the output be compared with the source
    // sample by sample.
    TestUnit upstream(testing_support::probeComponent(kAudioUnitType_MusicEffect));
    const Planar source = {signals::whiteNoise(256, 0.5, 11), signals::whiteNoise(256, 0.5, 12)};
    InputFeed upstreamFeed(source);
    ASSERT_EQ(upstreamFeed.attach(upstream), noErr);
    ASSERT_EQ(AudioUnitInitialize(upstream), noErr);

    TestUnit unit;
    InputFeed direct({std::vector<float>(256, 0.125f)});
    ASSERT_EQ(direct.attach(unit), noErr);
    // Output bus 0 of the upstream unit feeds input bus 0. The connection is made after the
    // callback was attached, and the later setting wins.
    const AudioUnitConnection connection{upstream.unit(), 0, 0};
    ASSERT_EQ(unit.set(kAudioUnitProperty_MakeConnection, connection, kAudioUnitScope_Input), noErr);
    ASSERT_EQ(unit.set(kAudioUnitProperty_BypassEffect, UInt32{1}), noErr);  // output = input, exactly
    ASSERT_EQ(AudioUnitInitialize(unit), noErr);

    HostBuffers out(2, 256);
    ASSERT_EQ(render(unit, 256, out.point(256)), noErr);
    EXPECT_EQ(out.samples(0), source[0]);
    EXPECT_EQ(out.samples(1), source[1]);
    EXPECT_EQ(direct.calls, 0) << "the connection cleared the callback";

    // Now the other way round: attaching the callback again drops the connection, so the upstream
    // feed stays at the one call of the first render.
    ASSERT_EQ(direct.attach(unit), noErr);
    ASSERT_EQ(render(unit, 256, out.point(256)), noErr);
    EXPECT_EQ(direct.calls, 1);
    EXPECT_EQ(upstreamFeed.calls, 1) << "the callback cleared the connection";
    // The direct feed has a single channel holding 0.125 throughout, and the second output gets it
    // too, so one sample is enough to tell it from the upstream noise.
    EXPECT_EQ(out.samples(1)[17], 0.125f);
}

TEST(Render, NullOutputPointersGetTheInputOrTheUnitsOwnStorage) {
    // With in-place processing on, the first output shares the memory of the input; with it off,
    // the unit must use other storage. Each value gets a fresh unit.
    for (const UInt32 inPlace : {1u, 0u}) {
        TestUnit unit;
        InputSpy spy;
        ASSERT_EQ(unit.setInputCallback(InputSpy::render, &spy), noErr);
        ASSERT_EQ(unit.set(kAudioUnitProperty_InPlaceProcessing, inPlace), noErr);
        // Mono in and stereo out, so only one input buffer exists and the second output always
        // needs storage of its own.
        configure(unit, 1, 2);
        HostBuffers out(2, 64);
        AudioBufferList* list = out.nullPointers(64);
        ASSERT_EQ(render(unit, 64, list), noErr);
        // Read after the render, because the call itself puts the addresses into the list.
        void* first = list->mBuffers[0].mData;
        void* second = list->mBuffers[1].mData;
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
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

// A quiet block is processed first to give the meters a reading. Then a much louder one passes
// through host bypass, where it must leave the meters alone.
TEST(Render, HostBypassCopiesAMonoInputToBothOutputsAndLeavesTheMeters) {
    TestUnit unit;
    const std::vector<float> quiet = signals::sine(440, 44100, 2048, 0.05);
    const std::vector<float> loud = signals::sine(1000, 44100, 2048, 0.9);
    InputFeed feed({quiet});
    ASSERT_EQ(feed.attach(unit), noErr);
    configure(unit, 1, 2);
    HostBuffers out(2, 2048);
    ASSERT_EQ(render(unit, 2048, out.point(2048)), noErr);
    const float meters[2] = {unit.parameter(Vostral::kInputMeter), unit.parameter(Vostral::kVuMeter)};
    EXPECT_GT(meters[0], -60.0f);

    // The loud sine peaks at 0.9 against 0.05 before, so the meters would rise if the bypassed
    // block were processed.
    ASSERT_EQ(unit.set(kAudioUnitProperty_BypassEffect, UInt32{1}), noErr);
    InputFeed loudFeed({loud});
    ASSERT_EQ(loudFeed.attach(unit), noErr);
    ASSERT_EQ(render(unit, 2048, out.point(2048)), noErr);
    // The match is exact and without delay, even though the unit reports a latency: host bypass
    // hands the input straight to the output.
    EXPECT_EQ(out.samples(0), loud);
    EXPECT_EQ(out.samples(1), loud);
    EXPECT_EQ(unit.parameter(Vostral::kInputMeter), meters[0]);
    EXPECT_EQ(unit.parameter(Vostral::kVuMeter), meters[1]);
    UInt32 status[2] = {};
    ASSERT_EQ(unit.get(zur::kRenderStatusProperty, status), noErr);
    // One block was processed, the quiet one, and the bypassed one is not counted there. The
    // second value is 1 after this bypassed block, while it stays 0 in the test that bypasses
    // none.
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
    ASSERT_GT(unit.parameter(Vostral::kInputMeter), -60.0f);

    // Two sets of the same value give two notifications, unlike the maximum frame count, which
    // reports only real changes. The meter must keep its reading through both.
    ASSERT_EQ(unit.set(kAudioUnitProperty_BypassEffect, UInt32{1}), noErr);
    ASSERT_EQ(unit.set(kAudioUnitProperty_BypassEffect, UInt32{1}), noErr);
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
    // Three blocks of 128 frames raise the first value to 3; it counts blocks, not frames.
    for (int i = 0; i < 3; ++i) ASSERT_EQ(render(unit, 128, out.point(128)), noErr);
    // The start values of 9 match neither result, so both entries must really be written.
    UInt32 status[2] = {9, 9};
    ASSERT_EQ(unit.get(zur::kRenderStatusProperty, status), noErr);
    EXPECT_EQ(status[0], 3u);
    EXPECT_EQ(status[1], 0u);
}

TEST(Render, SixteenRenderNotifySlots) {
    TestUnit unit;
    NotifyLog log, other;
    // Fourteen entries and the two that follow fill the 16 slots, since duplicates each take one.
    // The next add gets -108, the status for lack of memory.
    for (int i = 0; i < 14; ++i) ASSERT_EQ(AudioUnitAddRenderNotify(unit, NotifyLog::record, &log), noErr);
    ASSERT_EQ(AudioUnitAddRenderNotify(unit, NotifyLog::record, &other), noErr);
    ASSERT_EQ(AudioUnitAddRenderNotify(unit, NotifyLog::record, &other), noErr);
    EXPECT_EQ(AudioUnitAddRenderNotify(unit, NotifyLog::record, &log), -108);
    // The removal takes out both entries for this function and user data, which frees two slots:
    // two more adds succeed and the third is refused again.
    EXPECT_EQ(AudioUnitRemoveRenderNotify(unit, NotifyLog::record, &other), noErr);  // frees both
    EXPECT_EQ(AudioUnitAddRenderNotify(unit, NotifyLog::record, &log), noErr);
    EXPECT_EQ(AudioUnitAddRenderNotify(unit, NotifyLog::record, &log), noErr);
    EXPECT_EQ(AudioUnitAddRenderNotify(unit, NotifyLog::record, &log), -108);
}

TEST(Render, FlushToZeroAndDenormalsAreZeroOnlyDuringTheCall) {
    // Bit 15 (0x8000) of the control register is flush-to-zero and bit 6 (0x40) is
    // denormals-are-zero.
    constexpr unsigned kFlushModes = 0x8040;
    const unsigned before = _mm_getcsr();
    // Both modes are cleared first, so that finding them set in the callback and clear after the
    // call can only be the unit's doing, whatever state the thread was in.
    _mm_setcsr(before & ~kFlushModes);
    TestUnit unit;
    InputSpy spy;
    ASSERT_EQ(unit.setInputCallback(InputSpy::render, &spy), noErr);
    ASSERT_EQ(AudioUnitInitialize(unit), noErr);
    HostBuffers out(2, 32);
    ASSERT_EQ(render(unit, 32, out.point(32)), noErr);
    EXPECT_EQ(spy.controlState & kFlushModes, kFlushModes);
    EXPECT_EQ(_mm_getcsr() & kFlushModes, 0u);
    // The register belongs to the thread, which goes on to run other tests, so the state found at
    // the start is put back.
    _mm_setcsr(before);
}

TEST(Render, MIDIToAPlainEffectIsRefused) {
    TestUnit unit;
    // The default test unit takes no MIDI; the note is answered with an invalid property status.
    EXPECT_EQ(MusicDeviceMIDIEvent(unit, 0x90, 60, 100, 0), kAudioUnitErr_InvalidProperty);
}

TEST(Render, MIDISplitsTheBlockAtEventOffsetsInArrivalOrder) {
    TestUnit probe(testing_support::probeComponent(kAudioUnitType_MusicEffect));
    const Planar source = {signals::whiteNoise(256, 0.5, 21), signals::whiteNoise(256, 0.5, 22)};
    InputFeed feed(source);
    ASSERT_EQ(feed.attach(probe), noErr);
    ASSERT_EQ(AudioUnitInitialize(probe), noErr);
    // Drops what was logged up to here, so that the log read after the render holds only that
    // block's entries.
    readLog(probe);

    // The events arrive with offsets 100, 0 and 100. They must be sorted by offset, while the two
    // at 100 keep their order of arrival.
    ASSERT_EQ(MusicDeviceMIDIEvent(probe, 0x90, 0x3C, 0x64, 100), noErr);
    // 0xBD loses its top bit and becomes 0x3D, and 0xFF becomes 0x7F, so the probe must see
    // 0x913D7F, which packs status and data bytes into 24 bits.
    ASSERT_EQ(MusicDeviceMIDIEvent(probe, 0x91, 0xBD, 0xFF, 0), noErr);  // data bytes keep 7 bits
    ASSERT_EQ(MusicDeviceMIDIEvent(probe, 0x92, 0x3E, 0x64, 100), noErr);
    HostBuffers out(2, 256);
    ASSERT_EQ(render(probe, 256, out.point(256)), noErr);

    const MidiProbeLog log = readLog(probe);
    using L = MidiProbeLog;
    // The event at 0 comes before any audio, so no empty segment is logged. Then 100 frames run,
    // both events at 100 are delivered, and the remaining 256 - 100 = 156 frames follow. The 1
    // with each segment stands for input being present.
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
    // No input is attached yet, so the pull fails before any event is delivered. The event at
    // offset 300 must outlive the failed call and turn up in the next one.
    EXPECT_EQ(render(probe, 256, out.point(256)), kAudioUnitErr_NoConnection);
    EXPECT_EQ(readLog(probe).handled, 0u);
    InputFeed feed({std::vector<float>(4096, 0.0f)});
    ASSERT_EQ(feed.attach(probe), noErr);
    ASSERT_EQ(render(probe, 256, out.point(256)), noErr);
    MidiProbeLog log = readLog(probe);
    // Offset 300 lies beyond the 256 frames, so the block runs in one piece and the event is
    // delivered after it. It is neither dropped nor held back for a later block.
    ASSERT_EQ(log.count, 2u);
    EXPECT_EQ(log.entries[0].kind, MidiProbeLog::kProcess);
    EXPECT_EQ(log.entries[0].value, 256u);
    EXPECT_EQ(log.entries[1].kind, MidiProbeLog::kMIDI) << "an event past the block comes after it";

    // The 513th event is dropped.
    for (int i = 0; i < 513; ++i) ASSERT_EQ(MusicDeviceMIDIEvent(probe, 0xB0, 7, i & 0x7F, 0), noErr);
    ASSERT_EQ(render(probe, 256, out.point(256)), noErr);
    // The queue holds 512 events. The add of the 513th still returned success, so only the count
    // handled shows that it was dropped.
    EXPECT_EQ(readLog(probe).handled, 512u);

    // Host bypass discards the queue; reset empties it.
    ASSERT_EQ(MusicDeviceMIDIEvent(probe, 0x90, 1, 1, 0), noErr);
    ASSERT_EQ(probe.set(kAudioUnitProperty_BypassEffect, UInt32{1}), noErr);
    // The bypassed block discards the first note without handling it. The note sent after bypass
    // is switched off is then left for the reset to remove.
    ASSERT_EQ(render(probe, 256, out.point(256)), noErr);
    ASSERT_EQ(probe.set(kAudioUnitProperty_BypassEffect, UInt32{0}), noErr);
    ASSERT_EQ(MusicDeviceMIDIEvent(probe, 0x90, 1, 1, 0), noErr);
    // Read before the reset, so that the check for one more reset does not depend on how many came
    // earlier.
    const UInt32 resets = readLog(probe).resets;
    ASSERT_EQ(AudioUnitReset(probe, kAudioUnitScope_Global, 0), noErr);
    ASSERT_EQ(render(probe, 256, out.point(256)), noErr);
    log = readLog(probe);
    // Zero covers both notes: had either the bypassed block or the reset kept its note, this
    // render would have handled it.
    EXPECT_EQ(log.handled, 0u);
    EXPECT_EQ(log.resets, resets + 1) << "a host reset reaches an initialized unit";
}

TEST(Render, AnInstrumentRendersWithoutInput) {
    TestUnit synth(testing_support::probeComponent(kAudioUnitType_MusicDevice));
    AudioStreamBasicDescription format{};
    // An instrument has no input bus: the input format is refused as an invalid element, while the
    // element count can be read and is 0. Bypass and in-place processing do not exist for it, and
    // an input callback fails on the scope.
    EXPECT_EQ(synth.get(kAudioUnitProperty_StreamFormat, format, kAudioUnitScope_Input), -10877);
    UInt32 inputs = 9;
    EXPECT_EQ(synth.get(kAudioUnitProperty_ElementCount, inputs, kAudioUnitScope_Input), noErr);
    EXPECT_EQ(inputs, 0u);
    EXPECT_EQ(synth.set(kAudioUnitProperty_BypassEffect, UInt32{1}), -10879);
    EXPECT_EQ(synth.set(kAudioUnitProperty_InPlaceProcessing, UInt32{1}), -10879);
    EXPECT_EQ(synth.setInputCallback(InputFeed::render, nullptr), -10866);
    // Only the output format has to be set; there is no input format for it to agree with.
    ASSERT_EQ(synth.setFormat(kAudioUnitScope_Output, 48000, 1), noErr);
    ASSERT_EQ(AudioUnitInitialize(synth), noErr) << "any output count, no input";
    readLog(synth);

    ASSERT_EQ(MusicDeviceMIDIEvent(synth, 0x90, 60, 100, 10), noErr);
    HostBuffers out(1, 64);
    out.samples(0).assign(64, 1.0f);
    AudioBufferList* list = out.nullPointers(64);
    ASSERT_EQ(render(synth, 64, list), noErr);
    const MidiProbeLog log = readLog(synth);
    // The event at offset 10 splits the 64 frames into 10 before it and 54 after it, with the
    // event in between.
    ASSERT_EQ(log.count, 3u);
    EXPECT_EQ(log.entries[0].value, 10u);
    EXPECT_EQ(log.entries[0].extra, 0u) << "no input array";
    EXPECT_EQ(log.entries[1].kind, MidiProbeLog::kMIDI);
    EXPECT_EQ(log.entries[2].value, 54u);
    // There is no input memory to share, so the unit must provide its own storage for the null
    // pointer.
    EXPECT_NE(list->mBuffers[0].mData, nullptr);
}

// ---------------------------------------------------------------------------------------------------
// Initialize

TEST(Initialize, ChannelPairsAndRatesMustFitAConfiguration) {
    // Stereo to mono fails because it is not among the supported configurations, and 44100 in with
    // 48000 out fails because both sides must run at the same rate.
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
        // Each format is acceptable by itself and is taken without complaint. The pair is judged
        // only when the unit is initialized, so a host can set the two in either order.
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
        // Latency is reported in seconds, so multiplying by the rate gives frames. The division
        // and multiplication may leave a tiny rounding error, hence the tolerance of 1e-6.
        const double frames = latency * rate;
        EXPECT_GT(frames, 100.0);
        EXPECT_NEAR(frames, std::round(frames), 1e-6) << "a whole number of frames at " << rate;

        Float64 tail = -1;
        ASSERT_EQ(unit.get(kAudioUnitProperty_TailTime, tail), noErr);
        EXPECT_EQ(tail, 0.0) << "no reverb, no delay";
        // The tail follows the parameter while the unit is initialized. At 1.83 * 1.2 + 0.2 it
        // comes to 2.396 seconds, the same at both rates.
        ASSERT_EQ(unit.setParameter(Vostral::kReverb, 1.0f), noErr);
        ASSERT_EQ(unit.get(kAudioUnitProperty_TailTime, tail), noErr);
        EXPECT_NEAR(tail, 1.83 * 1.2 + 0.2, 1e-6);
        // The reverb is still on, so the offline setting alone brings the tail back to 0.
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
    // The list must name the switch of each module and the limiter; one left on would change the
    // samples and break the exact comparison in the test below.
    const AudioUnitParameterID switches[] = {0, 5, 9, 13, 18, 25, 29, 32, 36, 39, 43};
    for (const AudioUnitParameterID id : switches) ASSERT_EQ(unit.setParameter(id, 0.0f), noErr) << id;
}

}  // namespace

TEST(WholeRender, EverythingOffIsTheInputDelayedByTheReportedLatency) {
    constexpr double kRate = 48000;
    constexpr size_t kFrames = 96000;  // two seconds
    const Planar input = {signals::whiteNoise(kFrames, 0.7, 31), signals::sine(997, kRate, kFrames, 0.5)};
    // One frame is the smallest block and 4096 the default limit. The 96000 frames are not a
    // multiple of 37, 512 or 4096, so the result must not depend on how the stream is divided.
    // Each size gets a new unit, whose delay starts out empty.
    for (const UInt32 block : {1u, 37u, 512u, 4096u}) {
        TestUnit unit;
        switchEverythingOff(unit);
        configure(unit, 2, 2, kRate);
        Float64 latency = 0;
        ASSERT_EQ(unit.get(kAudioUnitProperty_Latency, latency), noErr);
        // Rounded rather than truncated, because seconds times rate may land just below the whole
        // number and lose a frame. It is read after initializing, when the rate is settled.
        const auto delay = static_cast<size_t>(std::lround(latency * kRate));

        const Planar output = testing_support::renderThrough(unit, input, 2, block);
        for (int c = 0; c < 2; ++c) {
            size_t mismatches = 0;
            for (size_t i = 0; i < kFrames; ++i) {
                // Until the delay has passed the output is silence; after that, frame i is the
                // input at i - delay. With a delay of 100, for example, output frame 150 would be
                // input frame 50.
                const float expected = i < delay ? 0.0f : input[c][i - delay];
                // The bytes are compared, so even -0.0 in place of 0.0 counts as a difference.
                // Mismatches are summed so that a failure gives one message per channel instead of
                // one per sample.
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
    // Reverb, delay and compressor are switched on so that the count covers their processing too,
    // not just an idle strip.
    ASSERT_EQ(unit.setParameter(Vostral::kReverb, 1.0f), noErr);
    ASSERT_EQ(unit.setParameter(Vostral::kDelay, 1.0f), noErr);
    ASSERT_EQ(unit.setParameter(kPeakReduction, 6.0f), noErr);  // PEAK REDUCTION: the compressor works
    ASSERT_EQ(AudioUnitInitialize(unit), noErr);
    HostBuffers out(2, 512);
    // One block is rendered before the guard exists, so work done only on the first render stays
    // out of the count.
    ASSERT_EQ(render(unit, 512, out.nullPointers(512)), noErr);

    testing_support::AllocationGuard guard;
    for (int i = 0; i < 40; ++i) {
        ASSERT_EQ(render(unit, 512, i % 2 ? out.point(512) : out.nullPointers(512)), noErr);
        // The plug-in's own bypass changes every two blocks while the pointer mode changes every
        // block, so both pointer modes are rendered in both bypass states. The parameter changes
        // fall under the guard as well.
        ASSERT_EQ(unit.setParameter(Vostral::kBypass, i % 4 < 2 ? 1.0f : 0.0f), noErr);
    }
    EXPECT_EQ(guard.count(), 0u);
}

// The counterpart to the test above: a count of 0 there means something only if allocations made
// inside the bundle are counted at all.
TEST(WholeRender, TheAllocationCounterSeesInsideTheBundle) {
    TestUnit unit;
    std::vector<Heard> heard;
    // Reserved before the guard starts, so the test's own vector cannot supply the allocation that
    // is expected from the bundle.
    heard.reserve(4);
    testing_support::AllocationGuard guard;
    ASSERT_EQ(AudioUnitAddPropertyListener(unit, kAudioUnitProperty_BypassEffect, hear, &heard), noErr);
    EXPECT_GT(guard.count(), 0u) << "the listener list grew inside the bundle";
}
