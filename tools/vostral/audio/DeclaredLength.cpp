#include "audio/DeclaredLength.h"

#include <sndfile.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

namespace vostral {

namespace {

// Sizes a recorder writes before it knows the length: nothing, or "as long as can be".
constexpr uint32_t kUnknownSizeFloor = 0xFFFFFF00u;

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

bool readBytes(std::FILE* file, unsigned char* to, size_t n) {
    return std::fread(to, 1, n, file) == n;
}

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

// Chunks are padded to an even length.
bool skipChunk(std::FILE* file, uint32_t size) {
    return std::fseek(file, static_cast<long>(size) + (size & 1), SEEK_CUR) == 0;
}

}  // namespace

std::optional<size_t> DeclaredLength::framesOf(const std::string& path, int fileFormat) {
    const int container = fileFormat & SF_FORMAT_TYPEMASK;
    const bool riff = container == SF_FORMAT_WAV || container == SF_FORMAT_WAVEX;
    if (!riff && container != SF_FORMAT_AIFF) return std::nullopt;
    const std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) return std::nullopt;
    return riff ? wavFrames(file.get()) : aiffFrames(file.get());
}

// RIFF/WAVE: the data chunk's byte count over the fmt chunk's bytes per frame.
std::optional<size_t> DeclaredLength::wavFrames(std::FILE* file) {
    unsigned char head[12];
    if (!readBytes(file, head, sizeof head) || std::memcmp(head, "RIFF", 4) != 0 ||
        std::memcmp(head + 8, "WAVE", 4) != 0)
        return std::nullopt;
    uint16_t bytesPerFrame = 0;
    unsigned char chunk[8];
    while (readBytes(file, chunk, sizeof chunk)) {
        const uint32_t size = littleEndian32(chunk + 4);
        if (std::memcmp(chunk, "data", 4) == 0) {
            if (bytesPerFrame == 0 || !known(size)) return std::nullopt;
            return size / bytesPerFrame;
        }
        if (std::memcmp(chunk, "fmt ", 4) == 0 && size >= 16) {
            unsigned char fmt[16];
            if (!readBytes(file, fmt, sizeof fmt)) return std::nullopt;
            bytesPerFrame = littleEndian16(fmt + 12);  // block align
            if (!skipChunk(file, size - 16)) return std::nullopt;
        } else if (!skipChunk(file, size)) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// FORM/AIFF and AIFC: the frame count in the COMM chunk.
std::optional<size_t> DeclaredLength::aiffFrames(std::FILE* file) {
    unsigned char head[12];
    if (!readBytes(file, head, sizeof head) || std::memcmp(head, "FORM", 4) != 0) return std::nullopt;
    unsigned char chunk[8];
    while (readBytes(file, chunk, sizeof chunk)) {
        const uint32_t size = bigEndian32(chunk + 4);
        if (std::memcmp(chunk, "COMM", 4) == 0) {
            unsigned char comm[6];
            if (size < sizeof comm || !readBytes(file, comm, sizeof comm)) return std::nullopt;
            const uint32_t frames = bigEndian32(comm + 2);  // after the channel count
            return known(frames) ? std::optional<size_t>(frames) : std::nullopt;
        }
        if (!skipChunk(file, size)) return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace vostral
