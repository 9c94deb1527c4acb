#pragma once

#include <vector>

#include "platform/au/AudioToolbox.h"

namespace testing_support {

// One property listener call; a listener registered with `hear` and a vector<Heard> as its user data
// logs every call in order.
struct Heard {
    AudioUnitPropertyID id;
    AudioUnitScope scope;
    AudioUnitElement element;
    bool operator==(const Heard&) const = default;
};

inline void hear(void* log, AudioUnit, AudioUnitPropertyID id, AudioUnitScope scope,
                 AudioUnitElement element) {
    static_cast<std::vector<Heard>*>(log)->push_back({id, scope, element});
}

}  // namespace testing_support
