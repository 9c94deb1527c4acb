// A host asks a unit for its editor through the Cocoa view property. The name it gets comes from the
// plug-in's registration; a unit built on the same framework without an editor offers none.
#include <gtest/gtest.h>

#include "support/TestHost.h"

using namespace testing_support;

TEST(EditorLookup, OnlyTheRegisteredEditorIsHandedOut) {
    TestUnit vostral;
    AudioUnitCocoaViewInfo view{};
    ASSERT_EQ(vostral.get(kAudioUnitProperty_CocoaUI, view), noErr);
    char name[64] = {};
    ASSERT_TRUE(CFStringGetCString(view.mCocoaAUViewClass[0], name, sizeof name, kCFStringEncodingUTF8));
    EXPECT_STREQ(name, "VOSTRAL_ViewFactory_20261111233647");
    CFRelease(view.mCocoaAUViewClass[0]);
    CFRelease(view.mCocoaAUViewBundleLocation);

    for (OSType type : {kAudioUnitType_MusicEffect, kAudioUnitType_MusicDevice}) {
        AudioComponent probe = probeComponent(type);
        ASSERT_NE(probe, nullptr);
        TestUnit unit(probe);
        UInt32 size = 0;
        EXPECT_EQ(AudioUnitGetPropertyInfo(unit, kAudioUnitProperty_CocoaUI, kAudioUnitScope_Global, 0, &size,
                                           nullptr),
                  kAudioUnitErr_InvalidProperty);
        AudioUnitCocoaViewInfo none{};
        EXPECT_EQ(unit.get(kAudioUnitProperty_CocoaUI, none), kAudioUnitErr_InvalidProperty);
        EXPECT_EQ(none.mCocoaAUViewClass[0], nullptr);
    }
}
