/*
 * Lets a test act as the host on a plug-in it constructs directly. Each helper makes the property
 * or parameter call a host would make and expects noErr; a refused call fails the test but does
 * not stop it.
 */
#pragma once

#include <gtest/gtest.h>

#include "plugin/Vostral.h"

namespace testing_support {

// The plug-in with the properties a host would set reachable from the test.
class TestVostral : public Vostral {
  public:
    TestVostral() : Vostral(nullptr, VostralComponent::kDescription) {}
    void setTempoCallback(HostCallback_GetBeatAndTempo proc) {
        // Only the tempo callback is filled in; the others stay null.
        HostCallbackInfo info{};
        info.beatAndTempoProc = proc;
        EXPECT_EQ(
            setProperty(kAudioUnitProperty_HostCallbacks, kAudioUnitScope_Global, 0, &info, sizeof info),
            noErr);
    }
    void setOffline(bool on) {
        const UInt32 flag = on ? 1 : 0;
        EXPECT_EQ(
            setProperty(kAudioUnitProperty_OfflineRender, kAudioUnitScope_Global, 0, &flag, sizeof flag),
            noErr);
    }
    void setInputChannels(UInt32 channels) {
        AudioStreamBasicDescription format{};
        UInt32 size = sizeof format;
        // The current format is read first and only its channel count changed, so the sample rate
        // and the rest of the format go back as they were.
        EXPECT_EQ(getProperty(kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0, &format, &size),
                  noErr);
        format.mChannelsPerFrame = channels;
        EXPECT_EQ(
            setProperty(kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0, &format, sizeof format),
            noErr);
    }

    float get(AudioUnitParameterID id) const {
        float v = 0.0f;
        EXPECT_EQ(getParameter(id, kAudioUnitScope_Global, 0, &v), noErr);
        return v;
    }
    void set(AudioUnitParameterID id, float v) {
        EXPECT_EQ(setParameter(id, kAudioUnitScope_Global, 0, v, 0), noErr);
    }
};

}  // namespace testing_support
