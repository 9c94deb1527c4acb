// Parameter and event listeners: how a plug-in, its editor and a host tell each other that a parameter
// changed or that a gesture began or ended.
//
// One registry per process, in the shared zur_au library that host and plug-in both link. Listeners are
// called synchronously on the thread that notifies (there are no run loops here), outside any lock, so a
// listener may register, notify or set parameters itself. Notifying takes a lock: never from the audio
// thread.
#pragma once

#include "platform/au/AUComponent.h"
#include "platform/cf/CoreFoundation.h"

ZUR_EXTERN_C_BEGIN

typedef struct AUListenerBase* AUParameterListenerRef;
typedef AUParameterListenerRef AUEventListenerRef;

// As a parameter ID in a notification: every parameter of the unit changed. As the ID of a registration:
// hear about any parameter of the unit.
enum { kAUParameterListener_AnyParameter = 0xFFFFFFFF };

typedef UInt32 AudioUnitEventType;
enum {
    kAudioUnitEvent_ParameterValueChange = 0,
    kAudioUnitEvent_BeginParameterChangeGesture = 1,
    kAudioUnitEvent_EndParameterChangeGesture = 2,
    kAudioUnitEvent_PropertyChange = 3,
};

typedef struct AudioUnitEvent {
    AudioUnitEventType mEventType;
    union {
        AudioUnitParameter mParameter;  // the three parameter events
        AudioUnitProperty mProperty;    // property change
    } mArgument;
} AudioUnitEvent;
ZUR_STATIC_ASSERT(sizeof(AudioUnitEvent) == 32, "AudioUnitEvent layout");

typedef void (*AUParameterListenerProc)(void* inUserData, void* inObject,
                                        const AudioUnitParameter* inParameter,
                                        AudioUnitParameterValue inValue);
typedef void (*AUEventListenerProc)(void* inUserData, void* inObject, const AudioUnitEvent* inEvent,
                                    UInt64 inEventHostTime, AudioUnitParameterValue inParameterValue);

// A listener for parameter value changes. The run loop, its mode and the interval are accepted and ignored.
ZUR_EXPORT OSStatus AUListenerCreate(AUParameterListenerProc inProc, void* inUserData, CFRunLoopRef inRunLoop,
                                     CFStringRef inRunLoopMode, Float32 inNotificationInterval,
                                     AUParameterListenerRef* outListener);
// Disposes a listener of either kind with all its registrations.
ZUR_EXPORT OSStatus AUListenerDispose(AUParameterListenerRef inListener);
ZUR_EXPORT OSStatus AUListenerAddParameter(AUParameterListenerRef inListener, void* inObject,
                                           const AudioUnitParameter* inParameter);
ZUR_EXPORT OSStatus AUListenerRemoveParameter(AUParameterListenerRef inListener, void* inObject,
                                              const AudioUnitParameter* inParameter);

// A listener for events: parameter value changes and gestures. Property-change events are not offered
// here (register a property listener on the unit instead): adding one returns paramErr.
ZUR_EXPORT OSStatus AUEventListenerCreate(AUEventListenerProc inProc, void* inUserData,
                                          CFRunLoopRef inRunLoop, CFStringRef inRunLoopMode,
                                          Float32 inNotificationInterval, Float32 inValueChangeGranularity,
                                          AUEventListenerRef* outListener);
ZUR_EXPORT OSStatus AUEventListenerAddEventType(AUEventListenerRef inListener, void* inObject,
                                                const AudioUnitEvent* inEvent);
ZUR_EXPORT OSStatus AUEventListenerRemoveEventType(AUEventListenerRef inListener, void* inObject,
                                                   const AudioUnitEvent* inEvent);

// Sets the parameter on its unit, then tells its listeners (all but the sending listener's registration
// made with the sending object). Returns the unit's status; nobody is told when it fails.
ZUR_EXPORT OSStatus AUParameterSet(AUParameterListenerRef inSendingListener, void* inSendingObject,
                                   const AudioUnitParameter* inParameter, AudioUnitParameterValue inValue,
                                   UInt32 inBufferOffsetInFrames);
// Tells the parameter's listeners that its value changed; each gets the value read back from the unit.
ZUR_EXPORT OSStatus AUParameterListenerNotify(AUParameterListenerRef inSendingListener, void* inSendingObject,
                                              const AudioUnitParameter* inParameter);
ZUR_EXPORT OSStatus AUEventListenerNotify(AUEventListenerRef inSendingListener, void* inSendingObject,
                                          const AudioUnitEvent* inEvent);

ZUR_EXTERN_C_END
