#pragma once

#include <sndfile.h>

#include <memory>
#include <vector>

#include "audio/InterleavedChunk.h"

namespace vostral {

class AtomicOutput;

// Writes audio a block at a time into an AtomicOutput already opened, in the format word given (see
// AudioFile::formatFor). Blocks of any size reach libsndfile in the same whole chunks, so the file's
// bytes do not depend on how the audio arrived.
class AudioWriter {
  public:
    AudioWriter(AtomicOutput& output, double sampleRate, unsigned channels, int fileFormat);
    ~AudioWriter();
    AudioWriter(const AudioWriter&) = delete;
    AudioWriter& operator=(const AudioWriter&) = delete;

    // Writes the block and returns it as the file holds it, for measuring what was written: an integer
    // file holds every sample clipped at full scale (a NaN, which it cannot hold, as 0); a float file
    // holds the samples as they are.
    const float* const* write(const float* const* channels, size_t frames);
    // Writes what is left, closes the file and commits the output under its name.
    void finish();

  private:
    struct Closer {
        void operator()(SNDFILE* f) const { sf_close(f); }
    };
    void setCompression(int subtype);
    void writeChunk(const float* interleaved, size_t frames);
    const float* const* asStored(const float* const* channels, size_t frames);

    struct StreamSink;

    AtomicOutput& output_;
    std::unique_ptr<StreamSink> sink_;  // outlives file_, which writes through it
    std::unique_ptr<SNDFILE, Closer> file_;
    InterleavedChunk chunk_;
    bool integer_;                            // the file stores integer samples
    std::vector<std::vector<float>> stored_;  // an integer file's samples of the block being written
    std::vector<const float*> storedChannels_;
};

}  // namespace vostral
