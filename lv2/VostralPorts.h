#pragma once

#include <cstdint>

#include "protocol/VostralProtocol.h"

namespace zur::lv2 {

// Port layout of both plug-ins in the bundle. A control port's index is its parameter's ID, so the
// adapter and the generated description can never disagree about which port is which parameter.
struct VostralPorts {
    static constexpr uint32_t kParameters = VostralParam::kProcessed;   // control inputs: parameters 0..45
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
    // Control outputs for an editor that may run in another process, after the audio ports so that the
    // ports of sessions saved before them keep their indices: the render counter, which advances once per
    // run while the host has the plug-in enabled, and the number of the factory preset the controls were
    // last set to (-1 for none).
    static constexpr uint32_t heartbeat(uint32_t channels) { return kFirstAudio + 2 * channels; }
    static constexpr uint32_t presetNumber(uint32_t channels) { return heartbeat(channels) + 1; }
    static constexpr uint32_t count(uint32_t channels) { return presetNumber(channels) + 1; }
    // The heartbeat wraps here, so every count it shows is exact in a float port.
    static constexpr uint32_t kHeartbeatWrap = 1u << 24;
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
    static constexpr const char* kGroupPrefix = "urn:zurano:vostral:group:";
    static constexpr const char* kStateData = "urn:zurano:vostral:state#data";
    static constexpr const char* kStateName = "urn:zurano:vostral:state#name";
    static constexpr const char* kBinary = "vostral.so";
    static constexpr const char* kUi = "urn:zurano:vostral:ui";
    static constexpr const char* kUiBinary = "ui/vostral_ui.so";
};

}  // namespace zur::lv2
