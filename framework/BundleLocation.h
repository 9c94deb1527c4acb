#pragma once

#include "platform/cf/CoreFoundation.h"

namespace zur {

// The folder of the plug-in bundle whose executable holds this code (the loaded image's path without
// its last three components: executable, MacOS, Contents). A new URL the caller releases; NULL when
// the image's path cannot be found or made into a URL. Any thread.
CFURLRef copyBundleURL();

}  // namespace zur
