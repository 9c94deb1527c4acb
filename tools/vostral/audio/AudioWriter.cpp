#include "audio/AudioWriter.h"

#include <algorithm>
#include <cmath>

#include "UserError.h"
#include "audio/AtomicOutput.h"

namespace vostral {

namespace {
constexpr size_t kChunkFrames = 65536;

bool isFloat(int fileFormat) {
    const int sub = fileFormat & SF_FORMAT_SUBMASK;
    return sub == SF_FORMAT_FLOAT || sub == SF_FORMAT_DOUBLE;
}
}  // namespace

AudioWriter::AudioWriter(AtomicOutput& output, double sampleRate, unsigned channels, int fileFormat)
    : output_(output),
      chunk_(channels, kChunkFrames),
      integer_(!isFloat(fileFormat)),
      stored_(channels),
      storedChannels_(channels) {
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

const float* const* AudioWriter::write(const float* const* channels, size_t frames) {
    const float* const* stored = asStored(channels, frames);
    chunk_.append(stored, frames, [this](const float* chunk, size_t n) { writeChunk(chunk, n); });
    return stored;
}

// libsndfile clips finite samples the same way (SFC_SET_CLIPPING), but turns a NaN into whatever its
// conversion makes of it, often full scale.
const float* const* AudioWriter::asStored(const float* const* channels, size_t frames) {
    if (!integer_) return channels;
    for (size_t c = 0; c < stored_.size(); ++c) {
        std::vector<float>& to = stored_[c];
        to.resize(frames);
        for (size_t i = 0; i < frames; ++i) {
            const float x = channels[c][i];
            to[i] = std::isnan(x) ? 0.0f : std::clamp(x, -1.0f, 1.0f);
        }
        storedChannels_[c] = to.data();
    }
    return storedChannels_.data();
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
