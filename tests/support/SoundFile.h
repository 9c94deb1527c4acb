#pragma once

#include <sndfile.h>

#include <cstddef>
#include <filesystem>
#include <vector>

namespace testing_support {

// Planar audio as a sound file holds it.
struct SoundFile {
    int format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    double rate = 48000.0;
    std::vector<std::vector<float>> channels;

    size_t frames() const { return channels.empty() ? 0 : channels[0].size(); }
};

// A file written a block of interleaved frames at a time, for material too long to hold at once.
class SoundFileWriter {
  public:
    SoundFileWriter(const std::filesystem::path& path, int channels, double rate, int format);
    ~SoundFileWriter();
    SoundFileWriter(const SoundFileWriter&) = delete;
    SoundFileWriter& operator=(const SoundFileWriter&) = delete;

    bool isOpen() const { return file_ != nullptr; }
    // False unless every frame was written.
    bool write(const float* interleaved, size_t frames);

  private:
    SNDFILE* file_ = nullptr;
};

// False when the file cannot be written whole.
bool writeSoundFile(const std::filesystem::path& path, const SoundFile& audio);
// The whole file; no channels when it cannot be read.
SoundFile readSoundFile(const std::filesystem::path& path);
// The frames the file's header declares; -1 when it cannot be opened.
sf_count_t soundFileFrames(const std::filesystem::path& path);

}  // namespace testing_support
