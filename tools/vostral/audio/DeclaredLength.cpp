#include "audio/DeclaredLength.h"

#include <sndfile.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace vostral {

namespace {

// Sizes a recorder writes before it knows the length: nothing, or "as long as can be".
constexpr uint32_t kUnknownSizeFloor = 0xFFFFFF00u;

uint32_t littleEndian32(const unsigned char* b) {
    return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
}
uint16_t littleEndian16(const unsigned char* b) {
    return static_cast<uint16_t>(b[0] | (b[1] << 8));
}
uint32_t bigEndian32(const unsigned char* b) {
    return (static_cast<uint32_t>(b[0]) << 24) | (b[1] << 16) | (b[2] << 8) | b[3];
}

bool known(uint32_t size) {
    return size != 0 && size < kUnknownSizeFloor;
}

}  // namespace

// Reads at its own position with pread, so the descriptor's offset stays where the audio library wants it.
class DeclaredLength::Cursor {
  public:
    explicit Cursor(int fd) : fd_(fd) {}

    bool read(unsigned char* to, size_t n) {
        size_t done = 0;
        while (done < n) {
            const ssize_t got = ::pread(fd_, to + done, n - done, at_ + static_cast<off_t>(done));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return false;
            done += static_cast<size_t>(got);
        }
        at_ += static_cast<off_t>(n);
        return true;
    }
    // Chunks are padded to an even length.
    bool skipChunk(uint32_t size) {
        at_ += static_cast<off_t>(size) + (size & 1);
        return true;
    }

  private:
    int fd_;
    off_t at_ = 0;
};

std::optional<size_t> DeclaredLength::framesOf(int fd, int fileFormat) {
    const int container = fileFormat & SF_FORMAT_TYPEMASK;
    const bool riff = container == SF_FORMAT_WAV || container == SF_FORMAT_WAVEX;
    if (!riff && container != SF_FORMAT_AIFF) return std::nullopt;
    Cursor file(fd);
    return riff ? wavFrames(file) : aiffFrames(file);
}

// RIFF/WAVE: the data chunk's byte count over the fmt chunk's bytes per frame.
std::optional<size_t> DeclaredLength::wavFrames(Cursor& file) {
    unsigned char head[12];
    if (!file.read(head, sizeof head) || std::memcmp(head, "RIFF", 4) != 0 ||
        std::memcmp(head + 8, "WAVE", 4) != 0)
        return std::nullopt;
    uint16_t bytesPerFrame = 0;
    unsigned char chunk[8];
    while (file.read(chunk, sizeof chunk)) {
        const uint32_t size = littleEndian32(chunk + 4);
        if (std::memcmp(chunk, "data", 4) == 0) {
            if (bytesPerFrame == 0 || !known(size)) return std::nullopt;
            return size / bytesPerFrame;
        }
        if (std::memcmp(chunk, "fmt ", 4) == 0 && size >= 16) {
            unsigned char fmt[16];
            if (!file.read(fmt, sizeof fmt)) return std::nullopt;
            bytesPerFrame = littleEndian16(fmt + 12);  // block align
            if (!file.skipChunk(size - 16)) return std::nullopt;
        } else if (!file.skipChunk(size)) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// FORM/AIFF and AIFC: the frame count in the COMM chunk.
std::optional<size_t> DeclaredLength::aiffFrames(Cursor& file) {
    unsigned char head[12];
    if (!file.read(head, sizeof head) || std::memcmp(head, "FORM", 4) != 0) return std::nullopt;
    unsigned char chunk[8];
    while (file.read(chunk, sizeof chunk)) {
        const uint32_t size = bigEndian32(chunk + 4);
        if (std::memcmp(chunk, "COMM", 4) == 0) {
            unsigned char comm[6];
            if (size < sizeof comm || !file.read(comm, sizeof comm)) return std::nullopt;
            const uint32_t frames = bigEndian32(comm + 2);  // after the channel count
            return known(frames) ? std::optional<size_t>(frames) : std::nullopt;
        }
        if (!file.skipChunk(size)) return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace vostral
