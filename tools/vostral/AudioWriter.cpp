#include "AudioWriter.h"

#include "AtomicOutput.h"
#include "UserError.h"

namespace vostral {

namespace {
constexpr size_t kChunkFrames = 65536;
}  // namespace

AudioWriter::AudioWriter(AtomicOutput& output, double sampleRate, unsigned channels, int fileFormat)
    : output_(output), channels_(channels), chunk_(kChunkFrames * channels) {
    SF_INFO info{};
    info.samplerate = static_cast<int>(sampleRate);
    info.channels = static_cast<int>(channels);
    info.format = fileFormat;
    file_.reset(sf_open_fd(output.descriptor(), SFM_WRITE, &info, SF_FALSE));
    if (!file_) throw UserError("Cannot write " + output.path() + ": " + sf_strerror(nullptr));
    // Integer output saturates at full scale instead of wrapping round.
    sf_command(file_.get(), SFC_SET_CLIPPING, nullptr, SF_TRUE);
}

AudioWriter::~AudioWriter() = default;

void AudioWriter::write(const float* const* channels, size_t frames) {
    for (size_t done = 0; done < frames;) {
        const size_t n = std::min(frames - done, kChunkFrames - chunkFrames_);
        float* to = chunk_.data() + chunkFrames_ * channels_;
        for (size_t i = 0; i < n; ++i)
            for (unsigned c = 0; c < channels_; ++c) to[i * channels_ + c] = channels[c][done + i];
        chunkFrames_ += n;
        done += n;
        if (chunkFrames_ == kChunkFrames) flush();
    }
}

void AudioWriter::flush() {
    if (chunkFrames_ == 0) return;
    const auto n = static_cast<sf_count_t>(chunkFrames_);
    if (sf_writef_float(file_.get(), chunk_.data(), n) != n)
        throw UserError(std::string("Writing the audio failed: ") + sf_strerror(file_.get()));
    chunkFrames_ = 0;
}

void AudioWriter::finish() {
    flush();
    file_.reset();
    output_.commit();
}

}  // namespace vostral
