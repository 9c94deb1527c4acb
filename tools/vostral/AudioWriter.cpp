#include "AudioWriter.h"

#include <cerrno>

#include "AtomicOutput.h"
#include "UserError.h"
#include "WavStreamHeader.h"

namespace vostral {

namespace {
constexpr size_t kChunkFrames = 65536;
// libsndfile's scale from best (0) to smallest (1) for the compressed formats.
constexpr double kCompressionLevel = 0.4;
}  // namespace

AudioWriter::AudioWriter(AtomicOutput& output, double sampleRate, unsigned channels, int fileFormat)
    : output_(output), chunk_(channels, kChunkFrames) {
    SF_INFO info{};
    info.samplerate = static_cast<int>(sampleRate);
    info.channels = static_cast<int>(channels);
    info.format = fileFormat;
    const int container = fileFormat & SF_FORMAT_TYPEMASK;
    const int subtype = fileFormat & SF_FORMAT_SUBMASK;
    if (output.streamed() && container == SF_FORMAT_WAV) {
        // libsndfile writes WAV only where it can seek back: the header goes first, the samples as raw data.
        const auto header = WavStreamHeader::bytes(subtype, channels, info.samplerate);
        if (!header) throw UserError("Cannot write " + output.path() + " as a WAV stream.");
        output.write(header->data(), header->size());
        info.format = SF_FORMAT_RAW | SF_ENDIAN_LITTLE | subtype;
    }
    file_.reset(sf_open_fd(output.descriptor(), SFM_WRITE, &info, SF_FALSE));
    if (!file_) throw UserError("Cannot write " + output.path() + ": " + sf_strerror(nullptr));
    // Integer output saturates at full scale instead of wrapping round.
    sf_command(file_.get(), SFC_SET_CLIPPING, nullptr, SF_TRUE);
    // Past 4 GiB the file becomes RF64, where every reader finds the true length; below it stays WAV.
    if (container == SF_FORMAT_RF64) sf_command(file_.get(), SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
    setCompression(subtype);
}

// Compressed outputs at a quality meant for listening copies: VBR MP3 near 190 kbit/s, Vorbis at
// quality 6 and Opus near 128 kbit/s for stereo.
void AudioWriter::setCompression(int subtype) {
    if (subtype == SF_FORMAT_MPEG_LAYER_III) {
        int mode = SF_BITRATE_MODE_VARIABLE;
        sf_command(file_.get(), SFC_SET_BITRATE_MODE, &mode, sizeof mode);
    }
    if (subtype == SF_FORMAT_MPEG_LAYER_III || subtype == SF_FORMAT_VORBIS || subtype == SF_FORMAT_OPUS) {
        double level = kCompressionLevel;
        sf_command(file_.get(), SFC_SET_COMPRESSION_LEVEL, &level, sizeof level);
    }
}

AudioWriter::~AudioWriter() = default;

void AudioWriter::write(const float* const* channels, size_t frames) {
    chunk_.append(channels, frames, [this](const float* chunk, size_t n) { writeChunk(chunk, n); });
}

void AudioWriter::writeChunk(const float* interleaved, size_t frames) {
    const auto n = static_cast<sf_count_t>(frames);
    if (sf_writef_float(file_.get(), interleaved, n) == n) return;
    if (errno == EFBIG || errno == ENOSPC || errno == EPIPE) output_.fail(errno);
    throw UserError("Writing " + output_.path() + " failed: " + sf_strerror(file_.get()));
}

void AudioWriter::finish() {
    chunk_.drain([this](const float* chunk, size_t n) { writeChunk(chunk, n); });
    // Closing writes the final header; a failure there leaves a file that lies about its length.
    errno = 0;
    if (sf_close(file_.release()) != 0) output_.fail(errno != 0 ? errno : EIO);
    output_.commit();
}

}  // namespace vostral
