#pragma once

#include "platform/MacTypes.h"

namespace testing_support {

// What the probe component (tests/components/MidiProbe.cpp) reports through its custom property.
struct MidiProbeLog {
    static constexpr UInt32 kProperty = 64001;
    static constexpr UInt32 kCapacity = 32;
    enum Kind : UInt32 { kProcess = 1, kMIDI = 2 };
    struct Entry {
        UInt32 kind;
        UInt32 value;  // process: frames; MIDI: offset
        UInt32 extra;  // process: 1 when an input array came; MIDI: status << 16 | data1 << 8 | data2
    };
    UInt32 count;
    UInt32 resets;
    UInt32 handled;  // MIDI events handled, including those beyond the log's capacity
    Entry entries[kCapacity];
};

}  // namespace testing_support
