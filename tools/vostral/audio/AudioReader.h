#pragma once

#include <sndfile.h>

#include <memory>
#include <string>
#include <vector>

#include "audio/InputFile.h"

namespace vostral {

// Reads an audio file a block at a time (any file libsndfile reads: WAV, AIFF, FLAC, ...; `-` is standard
// input, read as InputFile describes), integer samples scaled to ±1, so a file of any length needs only a
// chunk of memory. A file that ends before its header says (cut off, or a header with no data) reads what is
// there and says so through `shortBy`.
class AudioReader {
  public:
    // Opens `path` (`-`: standard input); throws UserError when it is missing, a folder, not audio or not
    // mono or stereo.
    explicit AudioReader(const std::string& path);
    ~AudioReader();
    AudioReader(const AudioReader&) = delete;
    AudioReader& operator=(const AudioReader&) = delete;

    double sampleRate() const { return sampleRate_; }
    int fileFormat() const { return fileFormat_; }
    unsigned channels() const { return channels_; }
    // The length the header gives (0 when it gives none).
    size_t expectedFrames() const { return expectedFrames_; }
    size_t framesRead() const { return framesRead_; }

    // Fills up to `frames` frames of each channel and returns how many it read; fewer only at the end.
    size_t read(float* const* channels, size_t frames);
    // After the last read: how many frames the header promised beyond those read (0 when none).
    size_t shortBy() const;

  private:
    struct Closer {
        void operator()(SNDFILE* f) const { sf_close(f); }
    };
    bool refill();

    std::string path_;
    InputFile input_;  // outlives the libsndfile handle reading from it
    std::unique_ptr<SNDFILE, Closer> file_;
    double sampleRate_ = 0.0;
    int fileFormat_ = 0;
    unsigned channels_ = 0;
    size_t expectedFrames_ = 0;
    size_t framesRead_ = 0;
    std::vector<float> chunk_;  // interleaved, as libsndfile hands it over
    size_t chunkFrames_ = 0;
    size_t chunkUsed_ = 0;
    bool ended_ = false;
};

}  // namespace vostral
