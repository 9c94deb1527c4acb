/*
 * Moves audio between planar float channels in memory and interleaved frames on disk through
 * libsndfile. Writing a whole SoundFile interleaves it and passes it to a SoundFileWriter, which
 * owns the open handle until its destructor closes it; reading does the reverse. Failures come
 * back as return values, so the calling test decides what they mean.
 */
#include "support/SoundFile.h"

namespace testing_support {

// A fractional rate is cut to a whole number. A failed open leaves file_ null, which write answers
// with false and the destructor skips.
SoundFileWriter::SoundFileWriter(const std::filesystem::path& path, int channels, double rate, int format) {
    SF_INFO info{};
    info.samplerate = static_cast<int>(rate);
    info.channels = channels;
    info.format = format;
    file_ = sf_open(path.c_str(), SFM_WRITE, &info);
}

SoundFileWriter::~SoundFileWriter() {
    if (file_ != nullptr) sf_close(file_);
}

bool SoundFileWriter::write(const float* interleaved, size_t frames) {
    const auto count = static_cast<sf_count_t>(frames);
    return file_ != nullptr && sf_writef_float(file_, interleaved, count) == count;
}

bool writeSoundFile(const std::filesystem::path& path, const SoundFile& audio) {
    SoundFileWriter writer(path, static_cast<int>(audio.channels.size()), audio.rate, audio.format);
    std::vector<float> interleaved;
    interleaved.reserve(audio.frames() * audio.channels.size());
    for (size_t i = 0; i < audio.frames(); ++i)
        for (const auto& c : audio.channels) interleaved.push_back(c[i]);
    return writer.write(interleaved.data(), audio.frames());
}

SoundFile readSoundFile(const std::filesystem::path& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) return {};
    // Read to the end rather than to the declared length: a streamed file declares none.
    const auto width = static_cast<size_t>(info.channels);
    std::vector<float> interleaved, block(4096 * width);
    // The last block may be short, so only the n frames just read are appended, not the whole
    // buffer.
    for (sf_count_t n; (n = sf_readf_float(file, block.data(), 4096)) > 0;)
        interleaved.insert(interleaved.end(), block.begin(), block.begin() + n * info.channels);
    sf_close(file);
    SoundFile audio;
    audio.format = info.format;
    audio.rate = info.samplerate;
    // Six interleaved samples in two channels make three frames.
    audio.channels.assign(width, std::vector<float>(interleaved.size() / width));
    for (size_t i = 0; i < audio.frames(); ++i)
        for (size_t c = 0; c < audio.channels.size(); ++c)
            audio.channels[c][i] = interleaved[i * audio.channels.size() + c];
    return audio;
}

sf_count_t soundFileFrames(const std::filesystem::path& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) return -1;
    sf_close(file);
    return info.frames;
}

}  // namespace testing_support
