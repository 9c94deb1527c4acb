#include "audio/AudioWriter.h"

#include "UserError.h"
#include "audio/AtomicOutput.h"

namespace vostral {

namespace {
constexpr size_t kChunkFrames = 65536;
}  // namespace

AudioWriter::AudioWriter(AtomicOutput& output, double sampleRate, unsigned channels, int fileFormat)
    : output_(output), chunk_(channels, kChunkFrames) {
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
    chunk_.append(channels, frames, [this](const float* chunk, size_t n) { writeChunk(chunk, n); });
}

void AudioWriter::writeChunk(const float* interleaved, size_t frames) {
    const auto n = static_cast<sf_count_t>(frames);
    if (sf_writef_float(file_.get(), interleaved, n) != n)
        throw UserError(std::string("Writing the audio failed: ") + sf_strerror(file_.get()));
}

void AudioWriter::finish() {
    chunk_.drain([this](const float* chunk, size_t n) { writeChunk(chunk, n); });
    file_.reset();
    output_.commit();
}

}  // namespace vostral
