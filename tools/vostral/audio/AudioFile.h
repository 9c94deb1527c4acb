#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vostral {

// Non-interleaved float audio with the file format it came from (a libsndfile format word).
struct AudioData {
    double sampleRate = 48000.0;
    int fileFormat = 0;
    std::vector<std::vector<float>> channels;

    size_t frames() const { return channels.empty() ? 0 : channels.front().size(); }
    double seconds() const { return static_cast<double>(frames()) / sampleRate; }
};

class AtomicOutput;

enum class SampleFormat { Float, Pcm24, Pcm16 };

// Reading and writing through libsndfile. Writes are atomic (see AtomicOutput).
class AudioFile {
  public:
    // The whole of any file libsndfile reads (WAV, AIFF, FLAC, ...); integer samples come back scaled to
    // ±1. For short material; renders stream through AudioReader instead.
    static AudioData read(const std::string& path);

    // The format word for `path`: the container its extension names (.wav, .aif/.aiff, .flac; .ogg,
    // .opus and .mp3 with their own compression) or else `like`'s container, and `sampleFormat` or else
    // `like`'s sample format (24-bit when `like` is compressed). WAV comes back as RF64, which writes a
    // plain WAV unless the file grows past 4 GiB. A `stream` (see AtomicOutput) with no container in its
    // name is WAV, written with WavStreamHeader. Throws when the container cannot hold that sample
    // format, or cannot be streamed.
    static int formatFor(const std::string& path, int like, std::optional<SampleFormat> sampleFormat,
                         bool stream = false);

    // Writes into an output already opened (so an unwritable path fails before any work) and commits it.
    static void write(AtomicOutput& output, const AudioData& audio, int fileFormat);
    static void write(const std::string& path, const AudioData& audio, int fileFormat);

    // Bytes one sample takes in `fileFormat`'s encoding (4 for compressed ones, a generous guess).
    static int bytesPerSample(int fileFormat);

    // "WAV", "AIFF", "FLAC", "MP3", "Ogg Vorbis", "Opus", ...
    static std::string containerName(int fileFormat);
};

}  // namespace vostral
