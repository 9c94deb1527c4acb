#pragma once

#include <string>
#include <vector>

namespace vostral {

// Where `vostral live` meets the sound server: its client name, the ports it connects and the tempo it
// reports to the unit.
struct JackOptions {
    std::string clientName = "vostral";
    std::vector<std::string> inputs;   // ports to take audio from; empty: the system's capture ports
    std::vector<std::string> outputs;  // ports to play to; empty: the system's playback ports
    double tempo = 120.0;
};

}  // namespace vostral
