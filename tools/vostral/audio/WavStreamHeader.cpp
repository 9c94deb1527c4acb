/*
 * Builds the 44 bytes that open a WAV stream whose length is not known yet: the RIFF header, a
 * 16-byte fmt chunk and the header of the data chunk. The libsndfile subtype decides the format
 * tag and sample width, and the fields are appended in file order.
 */
#include "audio/WavStreamHeader.h"

#include <sndfile.h>

#include <cstdint>
#include <cstring>

namespace vostral {

namespace {

constexpr uint32_t kUnknownLength = 0xFFFFFFFFu;
constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatFloat = 3;

struct Encoding {
    uint16_t tag;
    uint16_t bits;
};

std::optional<Encoding> encodingOf(int subtype) {
    switch (subtype) {
        case SF_FORMAT_PCM_U8:
            return Encoding{kFormatPcm, 8};
        case SF_FORMAT_PCM_16:
            return Encoding{kFormatPcm, 16};
        case SF_FORMAT_PCM_24:
            return Encoding{kFormatPcm, 24};
        case SF_FORMAT_PCM_32:
            return Encoding{kFormatPcm, 32};
        case SF_FORMAT_FLOAT:
            return Encoding{kFormatFloat, 32};
        case SF_FORMAT_DOUBLE:
            return Encoding{kFormatFloat, 64};
        default:
            return std::nullopt;
    }
}

void put(std::vector<unsigned char>& out, const char* tag) {
    // Copies exactly four characters, which is why "fmt " carries its trailing space.
    out.insert(out.end(), tag, tag + 4);
}

void putLittle(std::vector<unsigned char>& out, uint32_t value, int bytes) {
    // Lowest byte first, whatever the host's byte order: 44100 in four bytes becomes 44 AC 00 00
    // in hexadecimal.
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

}  // namespace

std::optional<std::vector<unsigned char>> WavStreamHeader::bytes(int subtype, unsigned channels,
                                                                 int sampleRate) {
    const std::optional<Encoding> encoding = encodingOf(subtype);
    if (!encoding) return std::nullopt;
    // Two channels of 24 bits give 2 * 24 / 8 = 6 bytes per frame, and at 48000 Hz a byte rate of
    // 288000.
    const uint32_t blockAlign = channels * encoding->bits / 8;
    std::vector<unsigned char> out;
    put(out, "RIFF");
    putLittle(out, kUnknownLength, 4);
    put(out, "WAVE");
    put(out, "fmt ");
    putLittle(out, 16, 4);
    putLittle(out, encoding->tag, 2);
    putLittle(out, channels, 2);
    putLittle(out, static_cast<uint32_t>(sampleRate), 4);
    putLittle(out, static_cast<uint32_t>(sampleRate) * blockAlign, 4);
    putLittle(out, blockAlign, 2);
    putLittle(out, encoding->bits, 2);
    put(out, "data");
    putLittle(out, kUnknownLength, 4);
    return out;
}

}  // namespace vostral
