#pragma once

// What the fuzz targets share: a unit opened straight from the plug-in's dispatch table (linked into the
// fuzzer, so all of it is instrumented and no bundle has to be loaded), the host calls on it, and the
// check that every input leaves every parameter inside its range.
#include <cstdio>
#include <cstdlib>

#include "framework/Dispatch.h"
#include "platform/au/AudioToolbox.h"
#include "platform/au/ComponentRecords.h"
#include "plugin/Vostral.h"

namespace fuzzing {

constexpr AudioComponentDescription kDescription = VostralComponent::kDescription;

// One instance, opened and closed as a host does it.
class FuzzUnit {
  public:
    FuzzUnit() {
        record_.plugIn = zur::Dispatch<Vostral>::Factory(&kDescription);
        if (!record_.plugIn || record_.plugIn->Open(record_.plugIn, &record_) != noErr) std::abort();
    }
    ~FuzzUnit() { record_.plugIn->Close(record_.plugIn); }
    FuzzUnit(const FuzzUnit&) = delete;
    FuzzUnit& operator=(const FuzzUnit&) = delete;

    AudioUnit unit() { return &record_; }
    operator AudioUnit() { return &record_; }

  private:
    ComponentInstanceRecord record_;
};

// Aborts (a finding) when a parameter lies outside its range or is not a number.
inline void requireParametersInRange(AudioUnit unit) {
    for (AudioUnitParameterID id = 0;; ++id) {
        AudioUnitParameterInfo info{};
        UInt32 size = sizeof info;
        if (AudioUnitGetProperty(unit, kAudioUnitProperty_ParameterInfo, kAudioUnitScope_Global, id, &info,
                                 &size) != noErr)
            return;
        float value = 0.0f;
        if (AudioUnitGetParameter(unit, id, kAudioUnitScope_Global, 0, &value) != noErr) std::abort();
        if (!(value >= info.minValue && value <= info.maxValue)) {
            std::fprintf(stderr, "parameter %u (%s) holds %g, outside [%g, %g]\n", id, info.name,
                         static_cast<double>(value), static_cast<double>(info.minValue),
                         static_cast<double>(info.maxValue));
            std::abort();
        }
    }
}

}  // namespace fuzzing
