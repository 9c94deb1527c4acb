#pragma once

#include <cstdint>

#include "plugin/VostralParam.h"

namespace zur::lv2 {

// Port layout of both plug-ins in the bundle. A control port's index is its parameter's ID, so the
// adapter and the generated description can never disagree about which port is which parameter.
struct VostralPorts {
    static constexpr uint32_t kParameters = VostralParam::kProcessed;  // control inputs: parameters 0..45
    static constexpr uint32_t kFirstMeter = VostralParam::kInputMeter;  // control outputs: the meters
    static constexpr uint32_t kMeters = VostralParam::kMeters;
    static constexpr uint32_t kLatency = 50;       // control output, lv2:latency, in frames
    static constexpr uint32_t kFreeWheeling = 51;  // control input, lv2:freeWheeling
    static constexpr uint32_t kEnabled = 52;       // control input, lv2:enabled
    static constexpr uint32_t kControl = 53;       // atom input carrying time:Position
    static constexpr uint32_t kFirstAudio = 54;    // audio inputs, then audio outputs

    static_assert(kFirstMeter + kMeters == kLatency, "the meters end where the fixed ports begin");

    static constexpr uint32_t audioInput(uint32_t channel) { return kFirstAudio + channel; }
    static constexpr uint32_t audioOutput(uint32_t channels, uint32_t channel) {
        return kFirstAudio + channels + channel;
    }
    static constexpr uint32_t count(uint32_t channels) { return kFirstAudio + 2 * channels; }
};

// Sample rates the plug-in accepts: the same range as the component's stream formats.
struct VostralRates {
    static constexpr double kLowest = 8000.0;
    static constexpr double kHighest = 768000.0;
};

// Identifiers the bundle publishes. Hosts store them in sessions: never change them.
struct VostralUris {
    static constexpr const char* kStereo = "urn:zurano:vostral:stereo";
    static constexpr const char* kMono = "urn:zurano:vostral:mono";
    static constexpr const char* kPresetPrefix = "urn:zurano:vostral:preset:";
    static constexpr const char* kStateData = "urn:zurano:vostral:state#data";
    static constexpr const char* kStateName = "urn:zurano:vostral:state#name";
    static constexpr const char* kBinary = "vostral.so";
};

}  // namespace zur::lv2
