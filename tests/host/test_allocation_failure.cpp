// Memory running out inside a host call: every allocation a call makes is failed in turn, one per run.
// Each failed run must return memFullErr (or the call's own documented status), throw nothing into
// the host, leak nothing (the AddressSanitizer build checks at exit) and leave a unit that still
// initializes, renders finite audio and answers.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "platform/cf/CFPropertyList.h"
#include "support/AllocationFailure.h"
#include "support/Signals.h"
#include "support/TestHost.h"

using namespace testing_support;

namespace {

constexpr double kRate = 48000.0;
constexpr UInt32 kBlock = 256;
constexpr std::size_t kMostAllocations = 20000;  // far more than any one call makes

void ignoreProperty(void*, AudioUnit, AudioUnitPropertyID, AudioUnitScope, AudioUnitElement) {}
OSStatus ignoreRender(void*, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32,
                      AudioBufferList*) {
    return noErr;
}

// A unit set up as a host sets it up: formats, an input, initialized, listening to the properties that
// notify.
struct Host {
    TestUnit unit;
    InputFeed feed{{signals::whiteNoise(static_cast<int>(kRate), 0.5, 7),
                    signals::whiteNoise(static_cast<int>(kRate), 0.5, 8)}};

    Host() {
        EXPECT_EQ(unit.setFormat(kAudioUnitScope_Input, kRate, 2), noErr);
        EXPECT_EQ(unit.setFormat(kAudioUnitScope_Output, kRate, 2), noErr);
        EXPECT_EQ(feed.attach(unit), noErr);
        EXPECT_EQ(AudioUnitInitialize(unit), noErr);
        for (AudioUnitPropertyID id : {kAudioUnitProperty_BypassEffect, kAudioUnitProperty_PresentPreset,
                                       kAudioUnitProperty_MaximumFramesPerSlice})
            EXPECT_EQ(AudioUnitAddPropertyListener(unit, id, ignoreProperty, this), noErr);
    }

    // The unit still works: it renders a block of finite audio and answers a property.
    void stillWorks(const std::string& what) {
        EXPECT_EQ(AudioUnitInitialize(unit), noErr) << what;
        if (feed.position + kBlock > static_cast<size_t>(kRate)) feed.position = 0;
        HostBuffers out(2, kBlock);
        AudioUnitRenderActionFlags flags = 0;
        const AudioTimeStamp time = timeStampAt(0.0);
        ASSERT_EQ(AudioUnitRender(unit, &flags, &time, 0, kBlock, out.point(kBlock)), noErr) << what;
        for (UInt32 c = 0; c < 2; ++c)
            for (float s : out.samples(c)) ASSERT_TRUE(std::isfinite(s)) << what;
        UInt32 frames = 0;
        EXPECT_EQ(unit.get(kAudioUnitProperty_MaximumFramesPerSlice, frames), noErr) << what;
    }
};

struct Case {
    const char* name;
    std::function<OSStatus(Host&)> call;
    std::function<void(Host&)> after;  // undoes the call and gives back what it handed out
    OSStatus otherFailure;             // a status besides memFullErr that the call documents, or noErr
    std::function<void(Host&)> before = [](Host&) {};
};

std::vector<Case> cases() {
    static CFPropertyListRef held = nullptr;
    const auto release = [](Host&) {
        if (held) CFRelease(held);
        held = nullptr;
    };
    const auto nothing = [](Host&) {};
    return {
        {"add property listeners",  // enough of them that the list must grow
         [](Host& h) {
             for (int k = 0; k < 40; ++k)
                 if (const OSStatus status =
                         AudioUnitAddPropertyListener(h.unit, kAudioUnitProperty_Latency, ignoreProperty, &h))
                     return status;
             return static_cast<OSStatus>(noErr);
         },
         [](Host& h) {
             AudioUnitRemovePropertyListenerWithUserData(h.unit, kAudioUnitProperty_Latency, ignoreProperty,
                                                         &h);
         },
         noErr},
        {"bypass with listeners",
         [](Host& h) { return h.unit.set(kAudioUnitProperty_BypassEffect, UInt32{1}); },
         [](Host& h) { h.unit.set(kAudioUnitProperty_BypassEffect, UInt32{0}); }, noErr},
        {"host callbacks",
         [](Host& h) { return h.unit.set(kAudioUnitProperty_HostCallbacks, HostCallbackInfo{}); }, nothing,
         noErr},
        {"render callback", [](Host& h) { return h.feed.attach(h.unit); }, nothing, noErr},
        {"connection",
         [](Host& h) {
             return h.unit.set(kAudioUnitProperty_MakeConnection, AudioUnitConnection{},
                               kAudioUnitScope_Input);
         },
         nothing, noErr},
        {"add render notify", [](Host& h) { return AudioUnitAddRenderNotify(h.unit, ignoreRender, &h); },
         [](Host& h) { AudioUnitRemoveRenderNotify(h.unit, ignoreRender, &h); }, noErr},
        {"save state", [](Host& h) { return h.unit.get(kAudioUnitProperty_ClassInfo, held); }, release,
         noErr},
        {"restore state", [](Host& h) { return h.unit.set(kAudioUnitProperty_ClassInfo, held); }, release,
         noErr, [](Host& h) { EXPECT_EQ(h.unit.get(kAudioUnitProperty_ClassInfo, held), noErr); }},
        {"factory presets",
         [](Host& h) {
             CFArrayRef presets = nullptr;
             const OSStatus status = h.unit.get(kAudioUnitProperty_FactoryPresets, presets);
             held = presets;
             return status;
         },
         release, noErr},
        {"choose preset",
         [](Host& h) {
             return h.unit.set(kAudioUnitProperty_PresentPreset, AUPreset{3, nullptr});
         },
         nothing, noErr},
        {"value strings",
         [](Host& h) {
             CFArrayRef strings = nullptr;
             const OSStatus status =
                 h.unit.get(kAudioUnitProperty_ParameterValueStrings, strings, kAudioUnitScope_Global, 4);
             held = strings;
             return status;
         },
         release, noErr},
        {"editor view",
         [](Host& h) {
             AudioUnitCocoaViewInfo view{};
             const OSStatus status = h.unit.get(kAudioUnitProperty_CocoaUI, view);
             if (status == noErr) {
                 CFRelease(view.mCocoaAUViewClass[0]);
                 CFRelease(view.mCocoaAUViewBundleLocation);
             }
             return status;
         },
         nothing, noErr},
        {"initialize again", [](Host& h) { return AudioUnitInitialize(h.unit); }, nothing, noErr},
        {"max frames while initialized",
         [](Host& h) { return h.unit.set(kAudioUnitProperty_MaximumFramesPerSlice, UInt32{1024}); },
         [](Host& h) { h.unit.set(kAudioUnitProperty_MaximumFramesPerSlice, UInt32{4096}); }, noErr},
    };
}

}  // namespace

TEST(AllocationFailure, EveryHostCallSurvivesEachFailedAllocation) {
    for (const Case& c : cases()) {
        Host host;
        bool completed = false;
        for (std::size_t n = 0; n < kMostAllocations && !completed; ++n) {
            OSStatus status = noErr;
            bool failed = false;
            c.before(host);
            {
                AllocationFailure failure(n);
                status = c.call(host);
                failed = failure.triggered();
            }
            if (failed) {
                EXPECT_TRUE(status == kAudio_MemFullError ||
                            (c.otherFailure != noErr && status == c.otherFailure))
                    << c.name << ": allocation " << n << " failed, status " << status;
            } else {
                EXPECT_EQ(status, noErr) << c.name;
                completed = true;
            }
            c.after(host);
            host.stillWorks(std::string(c.name) + " after allocation " + std::to_string(n));
        }
        EXPECT_TRUE(completed) << c.name;
    }
}

// A host that cannot get memory for a new instance gets a status, and the next attempt works.
TEST(AllocationFailure, OpeningAnInstance) {
    AudioComponent component = vostralComponent();
    bool completed = false;
    for (std::size_t n = 0; n < kMostAllocations && !completed; ++n) {
        AudioComponentInstance instance = nullptr;
        OSStatus status = noErr;
        bool failed = false;
        {
            AllocationFailure failure(n);
            status = AudioComponentInstanceNew(component, &instance);
            failed = failure.triggered();
        }
        if (failed) {
            EXPECT_TRUE(status == kAudio_MemFullError || status == kAudioUnitErr_FailedInitialization)
                << "allocation " << n << ", status " << status;
            EXPECT_EQ(instance, nullptr);
        } else {
            EXPECT_EQ(status, noErr);
            completed = true;
        }
        if (instance) AudioComponentInstanceDispose(instance);
    }
    EXPECT_TRUE(completed);
}

// A maximum-frames change that cannot get its buffers leaves the unit as it was: old size, initialized.
TEST(AllocationFailure, MaximumFramesKeepsItsOldValueWhenBuffersCannotBeMade) {
    Host host;
    OSStatus status = noErr;
    {
        AllocationFailure failure(0);
        status = host.unit.set(kAudioUnitProperty_MaximumFramesPerSlice, UInt32{8192});
        ASSERT_TRUE(failure.triggered());
    }
    EXPECT_EQ(status, kAudio_MemFullError);
    UInt32 frames = 0;
    ASSERT_EQ(host.unit.get(kAudioUnitProperty_MaximumFramesPerSlice, frames), noErr);
    EXPECT_EQ(frames, 4096u);
    HostBuffers out(2, kBlock);
    AudioUnitRenderActionFlags flags = 0;
    const AudioTimeStamp time = timeStampAt(0.0);
    EXPECT_EQ(AudioUnitRender(host.unit, &flags, &time, 0, kBlock, out.point(kBlock)), noErr)
        << "the unit must still be initialized";
}

// Render makes no allocation at all, so there is nothing there to fail.
TEST(AllocationFailure, RenderNeedsNoMemory) {
    Host host;
    HostBuffers out(2, kBlock);
    AudioUnitRenderActionFlags flags = 0;
    const AudioTimeStamp time = timeStampAt(0.0);
    AllocationFailure failure(0);
    EXPECT_EQ(AudioUnitRender(host.unit, &flags, &time, 0, kBlock, out.point(kBlock)), noErr);
    EXPECT_FALSE(failure.triggered());
}
