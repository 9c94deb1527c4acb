// Not part of the platform: making a component bundle known to this process, where the real system
// would have found it in the component folders.
#pragma once

#include <stddef.h>

#include "platform/au/AudioComponent.h"

ZUR_EXTERN_C_BEGIN

// Reads <bundlePath>/Contents/Info.plist, loads Contents/MacOS/<CFBundleExecutable> and looks up the factory
// of every entry of its "AudioComponents" array (type, subtype and manufacturer as four-character
// strings, name, factoryFunction, version). Returns the first entry's component; the others are found
// with AudioComponentFindNext. Loading the same bundle again returns the same component. On failure
// returns NULL and writes one sentence saying why into errorMessage (when not NULL).
// Main thread; the loaded code stays loaded for the life of the process.
ZUR_EXPORT AudioComponent zurAudioComponentLoadBundle(const char* bundlePath, char* errorMessage,
                                                      size_t errorMessageSize);

ZUR_EXTERN_C_END
