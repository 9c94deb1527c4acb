// The CLAP entry point: a factory of two plug-ins, the stereo strip and the mono one, over VostralClap.
#include <clap/entry.h>
#include <clap/plugin-factory.h>
#include <clap/plugin-features.h>

#include <cstring>
#include <new>

#include "VostralVersion.h"
#include "clap/VostralClap.h"

namespace {

// CLAP hosts read this list up to the null pointer, so it has to stay last.
const char* kFeatures[] = {CLAP_PLUGIN_FEATURE_AUDIO_EFFECT,
                           CLAP_PLUGIN_FEATURE_COMPRESSOR,
                           CLAP_PLUGIN_FEATURE_EQUALIZER,
                           CLAP_PLUGIN_FEATURE_DISTORTION,
                           CLAP_PLUGIN_FEATURE_REVERB,
                           CLAP_PLUGIN_FEATURE_DELAY,
                           nullptr};

clap_plugin_descriptor_t descriptor(const char* id, const char* name) {
    // The descriptor keeps the pointers it is given, not copies: id and name must live as long as
    // the library, as string literals do.
    return {CLAP_VERSION_INIT,
            id,
            name,
            "Zurano",
            "",
            "",
            "",
            VOSTRAL_VERSION_STRING,
            "Channel strip: preamp, gate, de-esser, opto compressor, EQ, tube saturation, density, mid-side, "
            "limiter, and a monitor reverb and delay heard while tracking",
            kFeatures};
}

const clap_plugin_descriptor_t kDescriptors[] = {descriptor("com.zurano.vostral.stereo", "Vostral"),
                                                 descriptor("com.zurano.vostral.mono", "Vostral (mono)")};
// Matched to kDescriptors by index: entry 0 is the stereo plug-in, entry 1 the mono one. A new
// descriptor needs its channel count at the same place.
constexpr uint32_t kChannels[] = {2, 1};

uint32_t pluginCount(const clap_plugin_factory_t*) {
    return sizeof kDescriptors / sizeof kDescriptors[0];
}

const clap_plugin_descriptor_t* pluginDescriptor(const clap_plugin_factory_t*, uint32_t index) {
    return index < pluginCount(nullptr) ? &kDescriptors[index] : nullptr;
}

const clap_plugin_t* createPlugin(const clap_plugin_factory_t*, const clap_host_t* host, const char* id) {
    if (host == nullptr || id == nullptr || !clap_version_is_compatible(host->clap_version)) return nullptr;
    for (uint32_t i = 0; i < pluginCount(nullptr); ++i) {
        if (std::strcmp(id, kDescriptors[i].id) != 0) continue;
        // The nothrow form turns a failed allocation into a null result, since no exception may
        // cross the C interface. The host owns the object from here and ends it through the
        // plug-in's destroy callback.
        auto* plugin = new (std::nothrow) zur::clap::VostralClap(&kDescriptors[i], host, kChannels[i]);
        return plugin ? plugin->plugin() : nullptr;
    }
    return nullptr;
}

const clap_plugin_factory_t kFactory{&pluginCount, &pluginDescriptor, &createPlugin};

bool entryInit(const char*) {
    return true;
}

void entryDeinit() {}

const void* entryFactory(const char* id) {
    return std::strcmp(id, CLAP_PLUGIN_FACTORY_ID) == 0 ? &kFactory : nullptr;
}

}  // namespace

// Hosts look this symbol up by name: C linkage keeps the name unmangled, and default visibility
// exports it even in a build that hides its symbols.
extern "C" __attribute__((visibility("default")))
const clap_plugin_entry_t clap_entry{CLAP_VERSION_INIT, &entryInit, &entryDeinit, &entryFactory};
