#pragma once

#include "VostralVersion.h"
#include "platform/au/AudioToolbox.h"

// How the bundle presents the plug-in to hosts, beside the codes in VostralComponent. The exported factory
// and the bundle's generated Info.plist both read these, so the registration entry cannot drift from the
// code.
struct VostralRegistration {
    static constexpr const char* kName = "Zurano: Vostral";
    static constexpr const char* kDescription = "Channel strip for tracking vocals and instruments";
    static constexpr const char* kFactoryFunction = "VostralFactory";
    static constexpr const char* kExecutable = "Vostral";
    static constexpr const char* kBundleIdentifier = "com.zurano.audiounit.Vostral";
    // The editor's view factory: the exported symbol a host looks up in the bundle for the view.
    static constexpr const char* kViewFactoryClass = "VOSTRAL_ViewFactory_20261111233647";
    // Major, minor and patch in the component version's 16, 8 and 8 bits.
    static constexpr UInt32 kVersion =
        (VOSTRAL_VERSION_MAJOR << 16) | (VOSTRAL_VERSION_MINOR << 8) | VOSTRAL_VERSION_PATCH;
    static constexpr const char* kVersionString = VOSTRAL_VERSION_STRING;
};
