#include "audio/AudioWriter.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>

#include "UserError.h"
#include "audio/AtomicOutput.h"
#include "audio/SoundFileDescriptor.h"
#include "audio/WavStreamHeader.h"

namespace vostral {

namespace {
constexpr size_t kChunkFrames = 65536;
// libsndfile's scale from best (0) to smallest (1) for the compressed formats.
constexpr double kCompressionLevel = 0.4;
constexpr double kOpusCompressionLevel = 0.75;

bool isFloat(int fileFormat) {
    const int sub = fileFormat & SF_FORMAT_SUBMASK;
    return sub == SF_FORMAT_FLOAT || sub == SF_FORMAT_DOUBLE;
}
}  // namespace

// Appends to a descriptor and never seeks: what libsndfile needs to write raw samples to a stream.
// Errors are kept for the caller, since nothing may be thrown through libsndfile.
struct AudioWriter::StreamSink {
    explicit StreamSink(int descriptor) : fd(descriptor) {}

    static sf_count_t length(void* self) { return static_cast<StreamSink*>(self)->written; }
    static sf_count_t seek(sf_count_t offset, int whence, void* self) {
        const auto* sink = static_cast<StreamSink*>(self);
        const bool here =
            (whence == SEEK_CUR && offset == 0) || (whence != SEEK_CUR && offset == sink->written);
        return here ? sink->written : -1;
    }
    static sf_count_t read(void*, sf_count_t, void*) { return 0; }
    static sf_count_t tell(void* self) { return static_cast<StreamSink*>(self)->written; }
    static sf_count_t write(const void* bytes, sf_count_t count, void* self) {
        auto* sink = static_cast<StreamSink*>(self);
        const char* p = static_cast<const char*>(bytes);
        sf_count_t done = 0;
        while (done < count) {
            const ssize_t n = ::write(sink->fd, p + done, static_cast<size_t>(count - done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                sink->error = n < 0 ? errno : EIO;
                break;
            }
            done += n;
        }
        sink->written += done;
        return done;
    }
    static inline SF_VIRTUAL_IO kCalls = {length, seek, read, write, tell};

    int fd;
    sf_count_t written = 0;
    int error = 0;
};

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
    const int container = fileFormat & SF_FORMAT_TYPEMASK;
    const int subtype = fileFormat & SF_FORMAT_SUBMASK;
    if (output.streamed() && container == SF_FORMAT_WAV) {
        // libsndfile writes WAV only where it can seek back: the header goes first, then the samples as
        // raw data through a sink that only appends, wherever the descriptor stands.
        const auto header = WavStreamHeader::bytes(subtype, channels, info.samplerate);
        if (!header) throw UserError("Cannot write " + output.path() + " as a WAV stream.");
        output.write(header->data(), header->size());
        info.format = SF_FORMAT_RAW | SF_ENDIAN_LITTLE | subtype;
        sink_ = std::make_unique<StreamSink>(output.descriptor());
        file_.reset(sf_open_virtual(&StreamSink::kCalls, SFM_WRITE, &info, sink_.get()));
    } else {
        file_.reset(openSoundFileOn(output.descriptor(), SFM_WRITE, &info));
    }
    if (!file_) throw UserError("Cannot write " + output.path() + ": " + sf_strerror(nullptr));
    // Integer output saturates at full scale instead of wrapping round.
    sf_command(file_.get(), SFC_SET_CLIPPING, nullptr, SF_TRUE);
    // Past 4 GiB the file becomes RF64, where every reader finds the true length; below it stays WAV.
    if (container == SF_FORMAT_RF64) sf_command(file_.get(), SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
    setCompression(subtype);
}

// Compressed outputs at a quality meant for listening copies: VBR MP3 (LAME's V4 range), Vorbis near
// 160 kbit/s and Opus near 130 kbit/s for stereo. libsndfile scales each codec differently.
void AudioWriter::setCompression(int subtype) {
    if (subtype == SF_FORMAT_MPEG_LAYER_III) {
        int mode = SF_BITRATE_MODE_VARIABLE;
        sf_command(file_.get(), SFC_SET_BITRATE_MODE, &mode, sizeof mode);
    }
    if (subtype == SF_FORMAT_MPEG_LAYER_III || subtype == SF_FORMAT_VORBIS || subtype == SF_FORMAT_OPUS) {
        double level = subtype == SF_FORMAT_OPUS ? kOpusCompressionLevel : kCompressionLevel;
        sf_command(file_.get(), SFC_SET_COMPRESSION_LEVEL, &level, sizeof level);
    }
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
    if (sf_writef_float(file_.get(), interleaved, n) == n) return;
    const int error = sink_ && sink_->error != 0 ? sink_->error : errno;
    if (error == EFBIG || error == ENOSPC || error == EPIPE || error == EIO) output_.fail(error);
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
