#pragma once

#include <sndfile.h>

namespace vostral {

// Opens a sound file on a copy of `fd` that libsndfile owns. libsndfile closes the descriptor it was
// given when an open fails, even when asked not to; with several files open on worker threads that
// number may already belong to another file by the time its owner closes it again.
SNDFILE* openSoundFileOn(int fd, int mode, SF_INFO* info);

}  // namespace vostral
