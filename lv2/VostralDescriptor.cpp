// The bundle's one exported symbol: the two plug-ins' descriptors, forwarding to VostralLV2. No
// exception crosses into the host: a failed instantiation returns null.
#include <lv2/core/lv2.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <cstring>

#include "lv2/VostralLV2.h"

namespace {

using zur::lv2::VostralLV2;
using zur::lv2::VostralUris;

VostralLV2* self(LV2_Handle handle) {
    return static_cast<VostralLV2*>(handle);
}

// Walks the host's null-terminated feature array; a null array or one without the URID map yields
// null, which the instance accepts.
const LV2_URID_Map* findMap(const LV2_Feature* const* features) {
    for (const LV2_Feature* const* f = features; f && *f; ++f)
        if (std::strcmp((*f)->URI, LV2_URID__map) == 0) return static_cast<const LV2_URID_Map*>((*f)->data);
    return nullptr;
}

template <uint32_t Channels>
LV2_Handle instantiate(const LV2_Descriptor*, double rate, const char*, const LV2_Feature* const* features) {
    // Written as a negated range test so that a NaN rate, which fails both comparisons, is refused
    // too.
    if (!(rate >= zur::lv2::VostralRates::kLowest && rate <= zur::lv2::VostralRates::kHighest))
        return nullptr;
    try {
        // The host owns the instance from here as an opaque handle, until cleanup deletes it.
        return new VostralLV2(rate, Channels, findMap(features));
    } catch (...) {
        return nullptr;
    }
}

void connectPort(LV2_Handle h, uint32_t port, void* data) {
    self(h)->connectPort(port, data);
}
void activate(LV2_Handle h) {
    self(h)->activate();
}
void run(LV2_Handle h, uint32_t frames) {
    self(h)->run(frames);
}
// Nothing to do here: activate resets the signal state before the next start.
void deactivate(LV2_Handle) {}
void cleanup(LV2_Handle h) {
    delete self(h);
}

// The flags and features are ignored. An exception becomes a status code, because the host calls
// through a C interface.
LV2_State_Status save(LV2_Handle h, LV2_State_Store_Function store, LV2_State_Handle handle, uint32_t,
                      const LV2_Feature* const*) {
    try {
        return self(h)->save(store, handle);
    } catch (...) {
        return LV2_STATE_ERR_UNKNOWN;
    }
}

LV2_State_Status restore(LV2_Handle h, LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle,
                         uint32_t, const LV2_Feature* const*) {
    try {
        return self(h)->restore(retrieve, handle);
    } catch (...) {
        return LV2_STATE_ERR_UNKNOWN;
    }
}

const LV2_State_Interface kState = {save, restore};

// Hands out a pointer to a constant with static storage, so it stays valid after the call and is
// shared by both plug-ins.
const void* extensionData(const char* uri) {
    return std::strcmp(uri, LV2_STATE__interface) == 0 ? &kState : nullptr;
}

// The two entries differ only in URI and in the channel count fixed by the template argument,
// which decides where the audio ports and those after them lie.
const LV2_Descriptor kDescriptors[] = {
    {VostralUris::kStereo, instantiate<2>, connectPort, activate, run, deactivate, cleanup, extensionData},
    {VostralUris::kMono, instantiate<1>, connectPort, activate, run, deactivate, cleanup, extensionData},
};

}  // namespace

// Hosts count upward from 0 until they get null: 0 is stereo, 1 is mono, 2 ends the list.
extern "C" LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) {
    return index < sizeof kDescriptors / sizeof kDescriptors[0] ? &kDescriptors[index] : nullptr;
}
