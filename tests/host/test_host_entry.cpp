// The plug-in as a host sees it, the bundle and the component entry: the bundle loaded from the build
// folder, every call through the component's own Lookup.
#include <elf.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugin/Vostral.h"
#include "support/CFText.h"
#include "support/CommandRun.h"
#include "support/TestHost.h"

using testing_support::cfString;
using testing_support::HostBuffers;
using testing_support::TestUnit;
using testing_support::timeStampAt;

namespace {

using enum VostralParam::Id;

// The dynamic symbols an ELF image defines itself (what another image can bind to).
std::vector<std::string> definedDynamicSymbols(const std::string& path) {
    // The image is parsed in place: header, sections, strings and symbols all point into this one
    // buffer, so it must outlive the loops. The names returned are copies.
    const std::string image = testing_support::slurp(path);
    std::vector<std::string> names;
    // A file too short to hold an ELF header yields an empty list, which the caller's comparison
    // with one expected name turns into a test failure.
    if (image.size() < sizeof(Elf64_Ehdr)) return names;
    const auto* header = reinterpret_cast<const Elf64_Ehdr*>(image.data());
    const auto* sections = reinterpret_cast<const Elf64_Shdr*>(image.data() + header->e_shoff);
    for (int i = 0; i < header->e_shnum; ++i) {
        // The dynamic table is what the loader binds against; the ordinary symbol table would also
        // list local names that no other image can reach.
        if (sections[i].sh_type != SHT_DYNSYM) continue;
        // For a symbol table, sh_link is the index of the section holding its strings, and each
        // st_name is a byte offset into that section.
        const char* strings = image.data() + sections[sections[i].sh_link].sh_offset;
        const auto* symbols = reinterpret_cast<const Elf64_Sym*>(image.data() + sections[i].sh_offset);
        // Imports carry SHN_UNDEF and are skipped, as is the reserved null entry at index 0.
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
    EXPECT_EQ(d.componentType, VostralComponent::kType);
    EXPECT_EQ(d.componentSubType, VostralComponent::kSubtype);
    EXPECT_EQ(d.componentManufacturer, VostralComponent::kManufacturer);
    // The copied name belongs to the caller, hence the release after the comparison.
    CFStringRef name = nullptr;
    ASSERT_EQ(AudioComponentCopyName(component, &name), noErr);
    EXPECT_EQ(cfString(name), "Zurano: Vostral");
    CFRelease(name);
    UInt32 version = 0;
    ASSERT_EQ(AudioComponentGetVersion(component, &version), noErr);
    // The version packs major, minor and bug-fix numbers as 16, 8 and 8 bits, so 0x00010000 is
    // 1.0.0.
    EXPECT_EQ(version, 0x00010000u);

    const auto symbols =
        definedDynamicSymbols(testing_support::vostralBundlePath() + "/Contents/MacOS/Vostral");
    // Comparing whole vectors fails on a missing factory as well as on one extra export.
    EXPECT_EQ(symbols, std::vector<std::string>{"VostralFactory"});
}

// Works on the raw record instead of a TestUnit, so the test itself must pair Open with Close and
// pass the record as the first argument of each method.
TEST(Entry, LookupServesTheSelectorTableOnly) {
    AudioComponentFactoryFunction factory = testing_support::vostralFactory();
    ASSERT_NE(factory, nullptr);
    AudioComponentPlugInInterface* record = factory(&VostralComponent::kDescription);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->reserved, nullptr);
    ASSERT_EQ(record->Open(record, nullptr), noErr);

    using Render = OSStatus (*)(void*, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32,
                                AudioBufferList*);
    // Lookup returns a generic function pointer, which has to be cast back to the method's real
    // signature before the call.
    AudioComponentMethod render = record->Lookup(kAudioUnitRenderSelect);
    ASSERT_NE(render, nullptr);
    const AudioTimeStamp time = timeStampAt(0);
    HostBuffers out(2, 16);
    EXPECT_EQ(reinterpret_cast<Render>(render)(record, nullptr, &time, 0, 16, out.point(16)),
              kAudioUnitErr_Uninitialized);  // it is the render adapter: the unit is not initialized yet
    // A null result is how a host learns that a selector is not supported.
    EXPECT_EQ(record->Lookup(kAudioUnitProcessSelect), nullptr);
    EXPECT_EQ(record->Lookup(8), nullptr);
    EXPECT_EQ(record->Lookup(kMusicDevicePrepareInstrumentSelect), nullptr);
    EXPECT_EQ(record->Close(record), noErr);
}

TEST(Entry, SysExIsAcceptedAndIgnored) {
    TestUnit unit;
    const UInt8 message[] = {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7};
    EXPECT_EQ(MusicDeviceSysEx(unit, message, sizeof message), noErr);
    // The message is complete, framed by 0xF0 and 0xF7, yet the drive still reads 0, as it does in
    // an untouched instance.
    EXPECT_EQ(unit.parameter(kDrive), 0.0f);
}

TEST(Entry, OpenThenCloseFreesEverything) {
    ASSERT_NE(testing_support::vostralComponent(), nullptr);
    // The component is looked up before this count, so objects created by loading the bundle
    // belong to the baseline and don't look like leaks of the unit.
    const long live = zurCFLiveObjectCount();
    {
        // The inner scope destroys the unit before the second count is taken.
        TestUnit unit;
        EXPECT_GT(zurCFLiveObjectCount(), live);  // the parameter names
    }
    EXPECT_EQ(zurCFLiveObjectCount(), live);
}

TEST(Entry, TwoInstancesAreIndependent) {
    TestUnit a, b;
    ASSERT_NE(a.unit(), b.unit());
    EXPECT_EQ(a.setParameter(kDrive, 30.0f), noErr);
    EXPECT_EQ(a.set(kAudioUnitProperty_MaximumFramesPerSlice, UInt32{512}), noErr);
    EXPECT_EQ(AudioUnitInitialize(a), noErr);
    // All changes to a come first, so state shared between instances would show here as 30 in b,
    // or as 512 frames below.
    EXPECT_EQ(b.parameter(kDrive), 0.0f);
    UInt32 frames = 0;
    EXPECT_EQ(b.get(kAudioUnitProperty_MaximumFramesPerSlice, frames), noErr);
    EXPECT_EQ(frames, 4096u);
    // b is still uninitialized, so it may change its format while a may not.
    EXPECT_EQ(b.setFormat(kAudioUnitScope_Output, 48000, 2), noErr);
    EXPECT_EQ(a.setFormat(kAudioUnitScope_Output, 48000, 2), kAudioUnitErr_Initialized);
}

TEST(Entry, ParameterCallsReachTheStore) {
    TestUnit unit;
    float value = 0.0f;
    EXPECT_EQ(AudioUnitGetParameter(unit, kDrive, kAudioUnitScope_Input, 0, &value), -10866);
    // Valid ids run from 0 to kCount - 1, so kCount is the first one refused. The codes are
    // invalid scope (-10866), invalid parameter (-10878) and bad argument (-50).
    EXPECT_EQ(AudioUnitGetParameter(unit, VostralParam::kCount, kAudioUnitScope_Global, 0, &value), -10878);
    EXPECT_EQ(AudioUnitGetParameter(unit, kDrive, kAudioUnitScope_Global, 0, nullptr), -50);
    EXPECT_EQ(AudioUnitSetParameter(unit, kDrive, kAudioUnitScope_Output, 0, 1.0f, 0), -10866);
    EXPECT_EQ(unit.setParameter(kDrive, 75.0f), noErr);
    // An out-of-range value is not an error: 75 is accepted and stored as the maximum, 60.
    EXPECT_EQ(unit.parameter(kDrive), 60.0f);

    AudioUnitParameterEvent events[2]{};
    events[0].scope = kAudioUnitScope_Global;
    events[0].parameter = kDrive;
    events[0].eventType = kParameterEvent_Ramped;
    events[0].eventValues.ramp.endValue = 12.0f;
    events[1] = events[0];
    events[1].parameter = 99;
    // Events are applied in order without rollback: the bad id in the second gives the error, but
    // the first has already taken effect. With no render in between, the drive reads the ramp's
    // end value, 12, at once.
    EXPECT_EQ(AudioUnitScheduleParameters(unit, events, 2), -10878);
    EXPECT_EQ(unit.parameter(kDrive), 12.0f);
}
