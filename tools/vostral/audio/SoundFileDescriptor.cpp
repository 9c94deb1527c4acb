/*
 * Opens a sound file on a duplicate descriptor, which shares its file offset with `fd`.
 */
#include "audio/SoundFileDescriptor.h"

#include <fcntl.h>

namespace vostral {

SNDFILE* openSoundFileOn(int fd, int mode, SF_INFO* info) {
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return nullptr;
    return sf_open_fd(copy, mode, info, SF_TRUE);
}

}  // namespace vostral
