// The component records a host and a plug-in bundle exchange: the registration description, the
// interface record a factory returns, and the handles.
#pragma once

#include "platform/MacTypes.h"
#include "platform/cf/CoreFoundation.h"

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

// Status codes of the component calls themselves: a handle that is not an open instance, and a selector
// the component's Lookup does not serve.
enum {
    badComponentInstance = (OSStatus)0x80008001,
    badComponentSelector = (OSStatus)0x80008002,
};

// ---- host side: finding components and opening instances ----
// Components become known by loading their bundles (see platform/au/ComponentBundle.h).

// The next known component after inComponent (NULL: from the start) whose type, subtype and manufacturer
// equal the description's; a zero field matches anything.
ZUR_EXPORT AudioComponent AudioComponentFindNext(AudioComponent inComponent,
                                                 const AudioComponentDescription* inDesc);
ZUR_EXPORT UInt32 AudioComponentCount(const AudioComponentDescription* inDesc);
ZUR_EXPORT OSStatus AudioComponentGetDescription(AudioComponent inComponent,
                                                 AudioComponentDescription* outDesc);
// The registration entry's name, a new string the caller releases.
ZUR_EXPORT OSStatus AudioComponentCopyName(AudioComponent inComponent, CFStringRef* outName);
ZUR_EXPORT OSStatus AudioComponentGetVersion(AudioComponent inComponent, UInt32* outVersion);
// Calls the component's factory and opens the record it returns; on failure closes it again and
// returns the open call's status with *outInstance NULL.
ZUR_EXPORT OSStatus AudioComponentInstanceNew(AudioComponent inComponent,
                                              AudioComponentInstance* outInstance);
// Closes the instance (which frees its interface record); the handle is invalid afterwards.
ZUR_EXPORT OSStatus AudioComponentInstanceDispose(AudioComponentInstance inInstance);
ZUR_EXPORT AudioComponent AudioComponentInstanceGetComponent(AudioComponentInstance inInstance);

ZUR_EXTERN_C_END
