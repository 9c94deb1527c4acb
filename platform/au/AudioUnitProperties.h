// Property IDs and the records they carry, parameter units and flags.
#pragma once

#include <stddef.h>

#include "platform/au/AUComponent.h"
#include "platform/cf/CoreFoundation.h"

// Defines what travels through the untyped data pointer of the property calls: the IDs, and the
// records and flag values some of them carry. The ID alone decides how the bytes are read, so host
// and unit must agree on the record for each one. Object references and callbacks travel inside
// these records as plain pointers. The assertions fix sizes, and for AudioUnitParameterInfo some
// offsets too, assuming 8-byte pointers.
ZUR_EXTERN_C_BEGIN

enum {
    // A host usually reads ParameterList for the IDs and then ParameterInfo once per parameter,
    // passing the parameter's ID as the element. The numbering has gaps, so the IDs cannot be
    // walked as a range.
    kAudioUnitProperty_ClassInfo = 0,
    kAudioUnitProperty_MakeConnection = 1,
    kAudioUnitProperty_SampleRate = 2,
    kAudioUnitProperty_ParameterList = 3,
    kAudioUnitProperty_ParameterInfo = 4,
    kAudioUnitProperty_StreamFormat = 8,
    kAudioUnitProperty_ElementCount = 11,
    kAudioUnitProperty_Latency = 12,
    kAudioUnitProperty_SupportedNumChannels = 13,
    kAudioUnitProperty_MaximumFramesPerSlice = 14,
    kAudioUnitProperty_ParameterValueStrings = 16,
    kAudioUnitProperty_TailTime = 20,
    kAudioUnitProperty_BypassEffect = 21,
    kAudioUnitProperty_LastRenderError = 22,
    kAudioUnitProperty_SetRenderCallback = 23,
    kAudioUnitProperty_FactoryPresets = 24,
    kAudioUnitProperty_ContextName = 25,
    kAudioUnitProperty_HostCallbacks = 27,
    kAudioUnitProperty_InPlaceProcessing = 29,
    kAudioUnitProperty_ElementName = 30,
    kAudioUnitProperty_CocoaUI = 31,
    kAudioUnitProperty_PresentPreset = 36,
    kAudioUnitProperty_OfflineRender = 37,
    kAudioUnitProperty_PresentationLatency = 40,
    kAudioUnitProperty_ShouldAllocateBuffer = 51,
};

// An integer typedef rather than the enum's own type, which keeps the field in
// AudioUnitParameterInfo at exactly four bytes.
typedef UInt32 AudioUnitParameterUnit;
// The unit tells a host how to show and edit a value; it does not convert it. CustomUnit goes with
// the text in unitName.
enum {
    kAudioUnitParameterUnit_Generic = 0,
    kAudioUnitParameterUnit_Indexed = 1,
    kAudioUnitParameterUnit_Boolean = 2,
    kAudioUnitParameterUnit_Percent = 3,
    kAudioUnitParameterUnit_Seconds = 4,
    kAudioUnitParameterUnit_SampleFrames = 5,
    kAudioUnitParameterUnit_Phase = 6,
    kAudioUnitParameterUnit_Rate = 7,
    kAudioUnitParameterUnit_Hertz = 8,
    kAudioUnitParameterUnit_Cents = 9,
    kAudioUnitParameterUnit_RelativeSemiTones = 10,
    kAudioUnitParameterUnit_MIDINoteNumber = 11,
    kAudioUnitParameterUnit_MIDIController = 12,
    kAudioUnitParameterUnit_Decibels = 13,
    kAudioUnitParameterUnit_LinearGain = 14,
    kAudioUnitParameterUnit_Degrees = 15,
    kAudioUnitParameterUnit_EqualPowerCrossfade = 16,
    kAudioUnitParameterUnit_MixerFaderCurve1 = 17,
    kAudioUnitParameterUnit_Pan = 18,
    kAudioUnitParameterUnit_Meters = 19,
    kAudioUnitParameterUnit_AbsoluteCents = 20,
    kAudioUnitParameterUnit_Octaves = 21,
    kAudioUnitParameterUnit_BPM = 22,
    kAudioUnitParameterUnit_Beats = 23,
    kAudioUnitParameterUnit_Milliseconds = 24,
    kAudioUnitParameterUnit_Ratio = 25,
    kAudioUnitParameterUnit_CustomUnit = 26,
};

typedef UInt32 AudioUnitParameterOptions;
enum {
    // When set, whoever receives the parameter info must release cfNameString; when clear,
    // releasing it would over-release a string the unit still owns.
    kAudioUnitParameterFlag_CFNameRelease = 1u << 4,
    kAudioUnitParameterFlag_MeterReadOnly = 1u << 15,
    // The display curve is a number in bits 16 to 18, plus bit 22 for logarithmic, giving a mask
    // of 0x470000. Apply the mask and compare with ==. DisplayCubed is 0x30000, which contains the
    // bits of both DisplaySquareRoot and DisplaySquared, so testing those with & would wrongly
    // succeed.
    kAudioUnitParameterFlag_DisplayMask = (7u << 16) | (1u << 22),
    kAudioUnitParameterFlag_DisplaySquareRoot = 1u << 16,
    kAudioUnitParameterFlag_DisplaySquared = 2u << 16,
    kAudioUnitParameterFlag_DisplayCubed = 3u << 16,
    kAudioUnitParameterFlag_DisplayCubeRoot = 4u << 16,
    kAudioUnitParameterFlag_DisplayExponential = 5u << 16,
    // clumpID has a meaning only when this is set.
    kAudioUnitParameterFlag_HasClump = 1u << 20,
    kAudioUnitParameterFlag_ValuesHaveStrings = 1u << 21,
    kAudioUnitParameterFlag_DisplayLogarithmic = 1u << 22,
    kAudioUnitParameterFlag_IsHighResolution = 1u << 23,
    kAudioUnitParameterFlag_NonRealTime = 1u << 24,
    kAudioUnitParameterFlag_CanRamp = 1u << 25,
    kAudioUnitParameterFlag_ExpertMode = 1u << 26,
    // cfNameString is to be used only when this is set; otherwise the name is in the fixed name
    // array.
    kAudioUnitParameterFlag_HasCFNameString = 1u << 27,
    kAudioUnitParameterFlag_IsGlobalMeta = 1u << 28,
    kAudioUnitParameterFlag_IsElementMeta = 1u << 29,
    kAudioUnitParameterFlag_IsReadable = 1u << 30,
    // Bit 31 does not fit a signed 32-bit int, hence the unsigned literals.
    kAudioUnitParameterFlag_IsWritable = 1u << 31,
};

typedef struct AudioUnitParameterInfo {
    // A C string with its terminator, so at most 51 bytes of text; longer names need cfNameString.
    char name[52];
    CFStringRef unitName;
    UInt32 clumpID;
    CFStringRef cfNameString;
    AudioUnitParameterUnit unit;
    AudioUnitParameterValue minValue;
    AudioUnitParameterValue maxValue;
    AudioUnitParameterValue defaultValue;
    AudioUnitParameterOptions flags;
} AudioUnitParameterInfo;
// Alignment adds three gaps. name ends at 52 and unitName starts at 56; clumpID ends at 68 and
// cfNameString starts at 72; flags ends at 100 and the whole is padded to 104.
ZUR_STATIC_ASSERT(sizeof(AudioUnitParameterInfo) == 104, "AudioUnitParameterInfo layout");
ZUR_STATIC_ASSERT(offsetof(AudioUnitParameterInfo, unitName) == 56, "AudioUnitParameterInfo layout");
ZUR_STATIC_ASSERT(offsetof(AudioUnitParameterInfo, cfNameString) == 72, "AudioUnitParameterInfo layout");
ZUR_STATIC_ASSERT(offsetof(AudioUnitParameterInfo, flags) == 96, "AudioUnitParameterInfo layout");

typedef struct AUPreset {
    // By convention, factory presets are numbered from zero up and a user's own presets are
    // negative, hence the signed type.
    SInt32 presetNumber;
    CFStringRef presetName;
} AUPreset;
ZUR_STATIC_ASSERT(sizeof(AUPreset) == 16, "AUPreset layout");

// A supported {input, output} channel pair; -1 means any count, (-1, -1) any count matched on both sides.
typedef struct AUChannelInfo {
    // For example, {2, 2} is stereo in and out, {0, 2} an instrument without audio input, and {-1,
    // 2} any input count with stereo output.
    SInt16 inChannels;
    SInt16 outChannels;
} AUChannelInfo;
ZUR_STATIC_ASSERT(sizeof(AUChannelInfo) == 4, "AUChannelInfo layout");

// Set on the receiving unit, which is why only the source is named by a handle: output
// sourceOutputNumber of that unit then feeds input destInputNumber of this one.
typedef struct AudioUnitConnection {
    AudioUnit sourceAudioUnit;
    UInt32 sourceOutputNumber;
    UInt32 destInputNumber;
} AudioUnitConnection;
ZUR_STATIC_ASSERT(sizeof(AudioUnitConnection) == 16, "AudioUnitConnection layout");

// inputProcRefCon comes back as the callback's first argument, so it must stay valid for as long
// as the callback is installed.
typedef struct AURenderCallbackStruct {
    AURenderCallback inputProc;
    void* inputProcRefCon;
} AURenderCallbackStruct;
ZUR_STATIC_ASSERT(sizeof(AURenderCallbackStruct) == 16, "AURenderCallbackStruct layout");

// The bundle holding the view factory and the factory class names (this record carries one).
typedef struct AudioUnitCocoaViewInfo {
    CFURLRef mCocoaAUViewBundleLocation;
    // The number of classes follows from the property's size: (16 - 8) / 8 = 1 for this record. A
    // larger size means more class names follow.
    CFStringRef mCocoaAUViewClass[1];
} AudioUnitCocoaViewInfo;
ZUR_STATIC_ASSERT(sizeof(AudioUnitCocoaViewInfo) == 16, "AudioUnitCocoaViewInfo layout");

// Musical context the host offers to the plug-in; any callback may be NULL.
typedef OSStatus (*HostCallback_GetBeatAndTempo)(void* inHostUserData, Float64* outCurrentBeat,
                                                 Float64* outCurrentTempo);
// The numerator is a Float32 but the denominator a UInt32, so the two pointers are not
// interchangeable.
typedef OSStatus (*HostCallback_GetMusicalTimeLocation)(void* inHostUserData,
                                                        UInt32* outDeltaSampleOffsetToNextBeat,
                                                        Float32* outTimeSig_Numerator,
                                                        UInt32* outTimeSig_Denominator,
                                                        Float64* outCurrentMeasureDownBeat);
typedef OSStatus (*HostCallback_GetTransportState)(void* inHostUserData, Boolean* outIsPlaying,
                                                   Boolean* outTransportStateChanged,
                                                   Float64* outCurrentSampleInTimeLine, Boolean* outIsCycling,
                                                   Float64* outCycleStartBeat, Float64* outCycleEndBeat);
// Inserts outIsRecording as the third argument, which shifts the later ones, so a function of this
// shape cannot stand in for HostCallback_GetTransportState.
typedef OSStatus (*HostCallback_GetTransportState2)(void* inHostUserData, Boolean* outIsPlaying,
                                                    Boolean* outIsRecording,
                                                    Boolean* outTransportStateChanged,
                                                    Float64* outCurrentSampleInTimeLine,
                                                    Boolean* outIsCycling, Float64* outCycleStartBeat,
                                                    Float64* outCycleEndBeat);

// hostUserData is handed back as the first argument of each callback. A unit must test each
// pointer before calling it, and can fall back from transportStateProc2 to transportStateProc when
// only the older one is given.
typedef struct HostCallbackInfo {
    void* hostUserData;
    HostCallback_GetBeatAndTempo beatAndTempoProc;
    HostCallback_GetMusicalTimeLocation musicalTimeLocationProc;
    HostCallback_GetTransportState transportStateProc;
    HostCallback_GetTransportState2 transportStateProc2;
} HostCallbackInfo;
ZUR_STATIC_ASSERT(sizeof(HostCallbackInfo) == 40, "HostCallbackInfo layout");

ZUR_EXTERN_C_END
