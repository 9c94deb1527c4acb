#include "audio/AudioReader.h"

#include <algorithm>

#include "UserError.h"
#include "audio/DeclaredLength.h"
#include "audio/SoundFileDescriptor.h"

namespace vostral {

namespace {
// Reads go to libsndfile in chunks this size whatever block the caller asks for, so reading a frame at
// a time costs no more than reading whole blocks.
constexpr size_t kChunkFrames = 65536;
}  // namespace

AudioReader::AudioReader(const std::string& path) : path_(path), input_(path) {
    SF_INFO info{};
    file_.reset(openSoundFileOn(input_.descriptor(), SFM_READ, &info));
    if (!file_) throw UserError("Cannot read " + path + " as audio: " + sf_strerror(nullptr));
    if (info.channels > 2)
        throw UserError(path + " has " + std::to_string(info.channels) +
                        " channels; the strip takes mono or stereo files.");
    sampleRate_ = info.samplerate;
    fileFormat_ = info.format;
    channels_ = static_cast<unsigned>(info.channels);
    // A stream of unknown length reports the largest count there is.
    if (info.frames > 0 && info.frames != SF_COUNT_MAX) expectedFrames_ = static_cast<size_t>(info.frames);
    if (const std::optional<size_t> declared = DeclaredLength::framesOf(input_.descriptor(), info.format))
        expectedFrames_ = std::max(expectedFrames_, *declared);
    chunk_.resize(kChunkFrames * channels_);
}

AudioReader::~AudioReader() = default;

bool AudioReader::refill() {
    if (ended_) return false;
    const sf_count_t n = sf_readf_float(file_.get(), chunk_.data(), static_cast<sf_count_t>(kChunkFrames));
    chunkFrames_ = n > 0 ? static_cast<size_t>(n) : 0;
    chunkUsed_ = 0;
    // A decoding error mid-file (a cut-off FLAC frame) ends the file where the good audio ends.
    if (chunkFrames_ < kChunkFrames) ended_ = true;
    return chunkFrames_ > 0;
}

size_t AudioReader::read(float* const* channels, size_t frames) {
    size_t done = 0;
    while (done < frames) {
        if (chunkUsed_ == chunkFrames_ && !refill()) break;
        const size_t n = std::min(frames - done, chunkFrames_ - chunkUsed_);
        const float* from = chunk_.data() + chunkUsed_ * channels_;
        for (size_t i = 0; i < n; ++i)
            for (unsigned c = 0; c < channels_; ++c) channels[c][done + i] = from[i * channels_ + c];
        chunkUsed_ += n;
        done += n;
    }
    framesRead_ += done;
    return done;
}

size_t AudioReader::shortBy() const {
    return expectedFrames_ > framesRead_ ? expectedFrames_ - framesRead_ : 0;
}

}  // namespace vostral
