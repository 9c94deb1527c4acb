// What the editor does to the unit, heard as any component host's listeners hear it.
#pragma once

#include "platform/au/AudioUnitUtilities.h"

namespace zur::formats {

// Main thread. A listener to every parameter's gestures and value changes on `unit`, calling `proc` with
// `userData` for each; null when it cannot be made. The caller disposes of it with AUListenerDispose.
AUEventListenerRef listenToEditor(AudioComponentInstance unit, AUEventListenerProc proc, void* userData);

}  // namespace zur::formats
