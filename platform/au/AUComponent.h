// The Audio Unit (version 2) calling convention: handle and scalar types, component types, scopes,
// selectors, render action flags, status codes and the callback shapes.
#pragma once

#include "platform/MacTypes.h"
#include "platform/au/AudioComponent.h"
#include "platform/au/CoreAudioTypes.h"

// Defines the C vocabulary with which a host drives an open Audio Unit. A host opens a unit
// through the component calls, then uses the functions at the end, which turn each request into a
// selector and forward it to the unit's Lookup. Properties and parameters are addressed by an ID
// together with a scope and an element. The records cross a binary boundary between separately
// built modules, so field order and size are part of the contract and the static assertions pin
// the sizes.
ZUR_EXTERN_C_BEGIN

typedef AudioComponentInstance AudioUnit;

// These are all plain 32-bit integers, so the compiler does not notice a scope passed where an
// element or an ID belongs. The property and parameter calls take ID, scope, element, while
// AudioUnitParameterEvent stores scope, element, parameter.
typedef UInt32 AudioUnitPropertyID;
typedef UInt32 AudioUnitScope;
typedef UInt32 AudioUnitElement;
typedef UInt32 AudioUnitParameterID;
typedef Float32 AudioUnitParameterValue;
typedef UInt32 AUParameterEventType;
typedef UInt32 AudioUnitRenderActionFlags;

// Component types of a registration entry.
enum {
    // The registration reader packs the entry's type text with the same macro, so an entry whose
    // type is "aumu" compares equal to kAudioUnitType_MusicDevice.
    kAudioUnitType_Output = ZUR_FOURCC('a', 'u', 'o', 'u'),
    kAudioUnitType_MusicDevice = ZUR_FOURCC('a', 'u', 'm', 'u'),
    kAudioUnitType_MusicEffect = ZUR_FOURCC('a', 'u', 'm', 'f'),
    kAudioUnitType_FormatConverter = ZUR_FOURCC('a', 'u', 'f', 'c'),
    kAudioUnitType_Effect = ZUR_FOURCC('a', 'u', 'f', 'x'),
    kAudioUnitType_Mixer = ZUR_FOURCC('a', 'u', 'm', 'x'),
    kAudioUnitType_Panner = ZUR_FOURCC('a', 'u', 'p', 'n'),
    kAudioUnitType_Generator = ZUR_FOURCC('a', 'u', 'g', 'n'),
    kAudioUnitType_OfflineEffect = ZUR_FOURCC('a', 'u', 'o', 'l'),
    kAudioUnitType_MIDIProcessor = ZUR_FOURCC('a', 'u', 'm', 'i'),
};

// Zero is a real scope, so a zero-filled record addresses the global scope and not "no scope".
enum {
    kAudioUnitScope_Global = 0,
    kAudioUnitScope_Input = 1,
    kAudioUnitScope_Output = 2,
    kAudioUnitScope_Group = 3,
    kAudioUnitScope_Part = 4,
    kAudioUnitScope_Note = 5,
    kAudioUnitScope_Layer = 6,
    kAudioUnitScope_LayerItem = 7,
};

// Selectors a host passes to the interface record's Lookup.
enum {
    // The numbers have gaps: 0x0008, 0x000C and 0x000D are not defined here, so a table indexed by
    // selector needs empty slots. Lookup takes the selector as a 16-bit signed value.
    kAudioUnitRange = 0x0000,
    kAudioUnitInitializeSelect = 0x0001,
    kAudioUnitUninitializeSelect = 0x0002,
    kAudioUnitGetPropertyInfoSelect = 0x0003,
    kAudioUnitGetPropertySelect = 0x0004,
    kAudioUnitSetPropertySelect = 0x0005,
    kAudioUnitGetParameterSelect = 0x0006,
    kAudioUnitSetParameterSelect = 0x0007,
    kAudioUnitResetSelect = 0x0009,
    kAudioUnitAddPropertyListenerSelect = 0x000A,
    kAudioUnitRemovePropertyListenerSelect = 0x000B,
    kAudioUnitRenderSelect = 0x000E,
    kAudioUnitAddRenderNotifySelect = 0x000F,
    kAudioUnitRemoveRenderNotifySelect = 0x0010,
    kAudioUnitScheduleParametersSelect = 0x0011,
    kAudioUnitRemovePropertyListenerWithUserDataSelect = 0x0012,
    kAudioUnitComplexRenderSelect = 0x0013,
    kAudioUnitProcessSelect = 0x0014,
    kAudioUnitProcessMultipleSelect = 0x0015,
};

enum {
    // These are bits to be tested with &, not compared with ==. A render notification after a
    // failed render carries PostRender and PostRenderError together, 0x008 | 0x100 = 0x108.
    kAudioUnitRenderAction_PreRender = 1u << 2,
    kAudioUnitRenderAction_PostRender = 1u << 3,
    kAudioUnitRenderAction_OutputIsSilence = 1u << 4,
    kAudioOfflineUnitRenderAction_Preflight = 1u << 5,
    kAudioOfflineUnitRenderAction_Render = 1u << 6,
    kAudioOfflineUnitRenderAction_Complete = 1u << 7,
    kAudioUnitRenderAction_PostRenderError = 1u << 8,
    kAudioUnitRenderAction_DoNotCheckRenderArgs = 1u << 9,
};

// Status codes (besides noErr, paramErr and memFullErr).
enum {
    // The codes are not contiguous, so a range check does not tell whether a status is one of
    // them; compare with noErr to detect failure. AudioComponentInstanceNew also returns
    // kAudioUnitErr_FailedInitialization, when a factory yields no interface record.
    kAudioUnitErr_InvalidProperty = -10879,
    kAudioUnitErr_InvalidParameter = -10878,
    kAudioUnitErr_InvalidElement = -10877,
    kAudioUnitErr_NoConnection = -10876,
    kAudioUnitErr_FailedInitialization = -10875,
    kAudioUnitErr_TooManyFramesToProcess = -10874,
    kAudioUnitErr_FormatNotSupported = -10868,
    kAudioUnitErr_Uninitialized = -10867,
    kAudioUnitErr_InvalidScope = -10866,
    kAudioUnitErr_PropertyNotWritable = -10865,
    kAudioUnitErr_CannotDoInCurrentContext = -10863,
    kAudioUnitErr_InvalidPropertyValue = -10851,
    kAudioUnitErr_Initialized = -10849,
    kAudio_ParamError = -50,
    kAudio_MemFullError = -108,
};

enum {
    // The event type decides which member of the eventValues union is valid; reading the other one
    // reinterprets its bytes.
    kParameterEvent_Immediate = 1,
    kParameterEvent_Ramped = 2,
};

// One timed parameter change. Four 4-byte fields take 16 bytes and the union another 16, the size
// of ramp; an immediate event fills only the first 8 of those. An array of events therefore has a
// stride of 32 bytes whatever types it mixes.
typedef struct AudioUnitParameterEvent {
    AudioUnitScope scope;
    AudioUnitElement element;
    AudioUnitParameterID parameter;
    AUParameterEventType eventType;
    union {
        struct {
            // Signed because a ramp may have begun in an earlier buffer. With an offset of -256
            // and a duration of 1024, frame 0 of this buffer is already a quarter of the way from
            // startValue to endValue.
            SInt32 startBufferOffset;
            UInt32 durationInFrames;
            AudioUnitParameterValue startValue;
            AudioUnitParameterValue endValue;
        } ramp;
        struct {
            UInt32 bufferOffset;
            AudioUnitParameterValue value;
        } immediate;
    } eventValues;
} AudioUnitParameterEvent;
ZUR_STATIC_ASSERT(sizeof(AudioUnitParameterEvent) == 32, "AudioUnitParameterEvent layout");

// Names one parameter of one unit, for the listener calls.
typedef struct AudioUnitParameter {
    AudioUnit mAudioUnit;
    AudioUnitParameterID mParameterID;
    AudioUnitScope mScope;
    AudioUnitElement mElement;
} AudioUnitParameter;
// The 8-byte handle and three 4-byte fields make 20 bytes, padded to 24 so that the handle stays
// aligned in an array.
ZUR_STATIC_ASSERT(sizeof(AudioUnitParameter) == 24, "AudioUnitParameter layout");

// Has the same layout as AudioUnitParameter, but the second field is a property ID, so the two
// must not be cast into each other.
typedef struct AudioUnitProperty {
    AudioUnit mAudioUnit;
    AudioUnitPropertyID mPropertyID;
    AudioUnitScope mScope;
    AudioUnitElement mElement;
} AudioUnitProperty;
ZUR_STATIC_ASSERT(sizeof(AudioUnitProperty) == 24, "AudioUnitProperty layout");

// This shape serves two roles: supplying input samples through AURenderCallbackStruct, and
// observing renders through AudioUnitAddRenderNotify. inRefCon is the user pointer given at
// registration. It runs as part of rendering, so it must not block.
typedef OSStatus (*AURenderCallback)(void* inRefCon, AudioUnitRenderActionFlags* ioActionFlags,
                                     const AudioTimeStamp* inTimeStamp, UInt32 inBusNumber,
                                     UInt32 inNumberFrames, AudioBufferList* ioData);

// The listener is told which property changed but not its new value; it has to fetch that with
// AudioUnitGetProperty.
typedef void (*AudioUnitPropertyListenerProc)(void* inRefCon, AudioUnit inUnit, AudioUnitPropertyID inID,
                                              AudioUnitScope inScope, AudioUnitElement inElement);

// ---- host side: each call asks the unit's Lookup for its selector and calls the answer with the
// unit's interface record first. A NULL unit gives badComponentInstance, a selector the unit does not
// serve badComponentSelector; otherwise the unit's own status comes back.

ZUR_EXPORT OSStatus AudioUnitInitialize(AudioUnit inUnit);
// Leaves the instance open; only AudioComponentInstanceDispose closes it and frees the handle.
ZUR_EXPORT OSStatus AudioUnitUninitialize(AudioUnit inUnit);
ZUR_EXPORT OSStatus AudioUnitGetPropertyInfo(AudioUnit inUnit, AudioUnitPropertyID inID,
                                             AudioUnitScope inScope, AudioUnitElement inElement,
                                             UInt32* outDataSize, Boolean* outWritable);
// *ioDataSize holds the capacity of outData on entry and the bytes written on return, so it must
// be set again before each reuse. AudioUnitGetPropertyInfo tells the size needed.
ZUR_EXPORT OSStatus AudioUnitGetProperty(AudioUnit inUnit, AudioUnitPropertyID inID, AudioUnitScope inScope,
                                         AudioUnitElement inElement, void* outData, UInt32* ioDataSize);
ZUR_EXPORT OSStatus AudioUnitSetProperty(AudioUnit inUnit, AudioUnitPropertyID inID, AudioUnitScope inScope,
                                         AudioUnitElement inElement, const void* inData, UInt32 inDataSize);
// A listener is registered for a property ID without a scope or element, so it filters on the ones
// it is passed.
ZUR_EXPORT OSStatus AudioUnitAddPropertyListener(AudioUnit inUnit, AudioUnitPropertyID inID,
                                                 AudioUnitPropertyListenerProc inProc, void* inProcUserData);
ZUR_EXPORT OSStatus AudioUnitRemovePropertyListener(AudioUnit inUnit, AudioUnitPropertyID inID,
                                                    AudioUnitPropertyListenerProc inProc);
// Names a registration by function and user data, which tells apart two listeners that share one
// function; AudioUnitRemovePropertyListener passes no user data.
ZUR_EXPORT OSStatus AudioUnitRemovePropertyListenerWithUserData(AudioUnit inUnit, AudioUnitPropertyID inID,
                                                                AudioUnitPropertyListenerProc inProc,
                                                                void* inProcUserData);
ZUR_EXPORT OSStatus AudioUnitAddRenderNotify(AudioUnit inUnit, AURenderCallback inProc, void* inProcUserData);
ZUR_EXPORT OSStatus AudioUnitRemoveRenderNotify(AudioUnit inUnit, AURenderCallback inProc,
                                                void* inProcUserData);
ZUR_EXPORT OSStatus AudioUnitGetParameter(AudioUnit inUnit, AudioUnitParameterID inID, AudioUnitScope inScope,
                                          AudioUnitElement inElement, AudioUnitParameterValue* outValue);
// The offset counts frames from the start of the next buffer to be rendered.
ZUR_EXPORT OSStatus AudioUnitSetParameter(AudioUnit inUnit, AudioUnitParameterID inID, AudioUnitScope inScope,
                                          AudioUnitElement inElement, AudioUnitParameterValue inValue,
                                          UInt32 inBufferOffsetInFrames);
// inNumParamEvents counts events, not bytes.
ZUR_EXPORT OSStatus AudioUnitScheduleParameters(AudioUnit inUnit,
                                                const AudioUnitParameterEvent* inParameterEvent,
                                                UInt32 inNumParamEvents);
// Allocates, locks and logs nothing of its own: safe on the audio thread.
ZUR_EXPORT OSStatus AudioUnitRender(AudioUnit inUnit, AudioUnitRenderActionFlags* ioActionFlags,
                                    const AudioTimeStamp* inTimeStamp, UInt32 inOutputBusNumber,
                                    UInt32 inNumberFrames, AudioBufferList* ioData);
ZUR_EXPORT OSStatus AudioUnitReset(AudioUnit inUnit, AudioUnitScope inScope, AudioUnitElement inElement);

ZUR_EXTERN_C_END
