// What the host side keeps behind the component and instance handles; private to zur_au.
#pragma once

#include <string>

#include "platform/au/AudioComponent.h"

struct OpaqueAudioComponent {
    AudioComponentDescription description;
    std::string name;
    UInt32 version = 0;
    AudioComponentFactoryFunction factory = nullptr;
    std::string bundlePath;  // resolved, so one bundle is registered once
};

struct ComponentInstanceRecord {
    AudioComponent component = nullptr;
    AudioComponentPlugInInterface* plugIn = nullptr;
};
