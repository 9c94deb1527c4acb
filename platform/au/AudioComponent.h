// The component records a host and a plug-in bundle exchange: the registration description, the
// interface record a factory returns, and the handles.
#pragma once

#include "platform/MacTypes.h"

ZUR_EXTERN_C_BEGIN

typedef struct AudioComponentDescription {
    OSType componentType;
    OSType componentSubType;
    OSType componentManufacturer;
    UInt32 componentFlags;
    UInt32 componentFlagsMask;
} AudioComponentDescription;
ZUR_STATIC_ASSERT(sizeof(AudioComponentDescription) == 20, "AudioComponentDescription layout");

// A component found by the host (one per registration entry) and an open instance of it.
typedef struct OpaqueAudioComponent* AudioComponent;
typedef struct ComponentInstanceRecord* AudioComponentInstance;

// Every selector's function takes the interface record first, then the selector's own arguments.
typedef OSStatus (*AudioComponentMethod)(void* self, ...);

typedef struct AudioComponentPlugInInterface {
    OSStatus (*Open)(void* self, AudioComponentInstance mInstance);
    OSStatus (*Close)(void* self);
    AudioComponentMethod (*Lookup)(SInt16 selector);
    void* reserved;
} AudioComponentPlugInInterface;
ZUR_STATIC_ASSERT(sizeof(AudioComponentPlugInInterface) == 32, "AudioComponentPlugInInterface layout");

// The bundle's exported factory, named in its registration entry; called once per instance.
typedef AudioComponentPlugInInterface* (*AudioComponentFactoryFunction)(
    const AudioComponentDescription* inDesc);

ZUR_EXTERN_C_END
