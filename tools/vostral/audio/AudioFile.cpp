/*
 * Carries whole audio files between disk and memory through libsndfile, and settles which format
 * an output gets. read() pulls interleaved chunks from an InputFile and splits them by channel
 * into an AudioData, keeping the source's format word. formatFor() joins such a word with the
 * output's name and an optional sample format into the word that write() takes, and probes it with
 * libsndfile, so a bad choice fails without opening a file. Both write() overloads go through an
 * AtomicOutput, so an error before the commit leaves a regular target as it was.
 */
#include "audio/AudioFile.h"

#include <sndfile.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "UserError.h"
#include "audio/AtomicOutput.h"
#include "audio/InputFile.h"
#include "audio/SoundFileDescriptor.h"
#include "audio/WavStreamHeader.h"

namespace vostral {

namespace {

struct SndfileCloser {
    void operator()(SNDFILE* f) const { sf_close(f); }
};
using Sndfile = std::unique_ptr<SNDFILE, SndfileCloser>;

// Bounds the interleaved buffers: 65536 stereo frames of float take 512 KiB.
constexpr sf_count_t kChunkFrames = 65536;

// A dot before the last slash belongs to a folder: "mix.v2/take" gives "", while "mix.v2/Take.WAV"
// gives "wav". The cast to unsigned char is needed because tolower is undefined for negative
// values.
std::string lowerExtension(const std::string& path) {
    const size_t dot = path.find_last_of('.');
    const size_t slash = path.find_last_of('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string ext = path.substr(dot + 1);
    for (char& ch : ext) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return ext;
}

int subtypeOf(SampleFormat format) {
    switch (format) {
        case SampleFormat::Float:
            return SF_FORMAT_FLOAT;
        case SampleFormat::Pcm24:
            return SF_FORMAT_PCM_24;
        case SampleFormat::Pcm16:
            return SF_FORMAT_PCM_16;
    }
    return SF_FORMAT_FLOAT;
}

std::string subtypeName(int subtype) {
    switch (subtype) {
        case SF_FORMAT_FLOAT:
            return "float";
        case SF_FORMAT_DOUBLE:
            return "double";
        case SF_FORMAT_PCM_24:
            return "24-bit";
        case SF_FORMAT_PCM_16:
            return "16-bit";
        case SF_FORMAT_PCM_32:
            return "32-bit integer";
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8:
            return "8-bit";
        default:
            return "these";
    }
}

// Every channel must be at least as long as the first, which sets the frame count. 150000 frames
// go out as 65536, 65536 and 18928; a chunk that is only partly written counts as a failure.
void writeFrames(SNDFILE* file, const AudioData& audio) {
    const size_t channels = audio.channels.size();
    std::vector<float> interleaved;
    for (size_t start = 0; start < audio.frames(); start += kChunkFrames) {
        const size_t n = std::min<size_t>(kChunkFrames, audio.frames() - start);
        interleaved.resize(n * channels);
        for (size_t i = 0; i < n; ++i)
            for (size_t c = 0; c < channels; ++c)
                interleaved[i * channels + c] = audio.channels[c][start + i];
        if (sf_writef_float(file, interleaved.data(), static_cast<sf_count_t>(n)) !=
            static_cast<sf_count_t>(n))
            throw UserError(std::string("Writing the audio failed: ") + sf_strerror(file));
    }
}

// "A WAV", "A FLAC", "An AIFF", "An MP3", "An Ogg Vorbis".
std::string withArticle(const std::string& name) {
    const bool vowelSound = name == "MP3" || std::string("AEIOU").find(name.front()) != std::string::npos;
    return (vowelSound ? "An " : "A ") + name;
}

// Compressed names carry their codec in the submask, while wav, aiff and flac leave it empty.
// formatFor relies on this to tell a complete format word from a bare container.
std::optional<int> containerNamed(const std::string& ext) {
    if (ext == "wav") return SF_FORMAT_WAV;
    if (ext == "aif" || ext == "aiff" || ext == "aifc") return SF_FORMAT_AIFF;
    if (ext == "flac") return SF_FORMAT_FLAC;
    if (ext == "ogg" || ext == "oga") return SF_FORMAT_OGG | SF_FORMAT_VORBIS;
    if (ext == "opus") return SF_FORMAT_OGG | SF_FORMAT_OPUS;
    if (ext == "mp3") return SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
    return std::nullopt;
}

bool isWav(int container) {
    return container == SF_FORMAT_WAV || container == SF_FORMAT_WAVEX || container == SF_FORMAT_RF64;
}

// Encodings that hold compressed audio rather than samples of a given width.
bool isCompressed(int subtype) {
    switch (subtype) {
        case SF_FORMAT_VORBIS:
        case SF_FORMAT_OPUS:
        case SF_FORMAT_MPEG_LAYER_I:
        case SF_FORMAT_MPEG_LAYER_II:
        case SF_FORMAT_MPEG_LAYER_III:
            return true;
        default:
            return false;
    }
}

// The compressed formats this libsndfile build writes.
int checked(const std::string& path, int format) {
    // Only the format is in question here, so the probe uses 48 kHz stereo, which the compressed
    // formats accept. The real rate and channel count meet libsndfile when the file is opened.
    SF_INFO probe{};
    probe.samplerate = 48000;
    probe.channels = 2;
    probe.format = format;
    if (!sf_format_check(&probe))
        throw UserError("This build of libsndfile cannot write " + AudioFile::containerName(format) +
                        " files like " + path + "; name OUT .wav, .aiff or .flac.");
    return format;
}

}  // namespace

AudioData AudioFile::read(const std::string& path) {
    // Declared before the libsndfile handle, so it is destroyed after it and the descriptor stays
    // open while the handle needs it.
    const InputFile input(path);
    SF_INFO info{};
    Sndfile file(openSoundFileOn(input.descriptor(), SFM_READ, &info));
    if (!file) throw UserError("Cannot read " + path + " as audio: " + sf_strerror(nullptr));
    if (info.channels > 2)
        throw UserError(path + " has " + std::to_string(info.channels) +
                        " channels; the strip takes mono or stereo files.");
    AudioData audio;
    audio.sampleRate = info.samplerate;
    audio.fileFormat = info.format;
    // No room is reserved from the header's length: a damaged header can claim more than memory holds.
    audio.channels.assign(static_cast<size_t>(info.channels), {});
    std::vector<float> interleaved(static_cast<size_t>(kChunkFrames * info.channels));
    for (;;) {
        const sf_count_t n = sf_readf_float(file.get(), interleaved.data(), kChunkFrames);
        if (n <= 0) break;
        for (sf_count_t i = 0; i < n; ++i)
            for (int c = 0; c < info.channels; ++c)
                audio.channels[c].push_back(interleaved[i * info.channels + c]);
    }
    // The loop stops alike at the end of the file and at a decoding error; only this check tells
    // them apart. A damaged file is refused whole, where AudioReader keeps the part that decoded.
    if (sf_error(file.get()) != SF_ERR_NO_ERROR)
        throw UserError("Cannot read " + path + " to the end: " + sf_strerror(file.get()));
    return audio;
}

// Settles the container first, then the sample format. With a 16-bit FLAC as `like`, "out.wav"
// gives RF64 with 16-bit samples, "-" as a stream gives WAV with 16-bit samples, and "out" stays
// 16-bit FLAC. With an MP3 as `like`, "out" becomes MP3 again, while "out.flac" gets 24-bit
// samples.
int AudioFile::formatFor(const std::string& path, int like, std::optional<SampleFormat> sampleFormat,
                         bool stream) {
    const std::string ext = lowerExtension(path);
    std::optional<int> named = containerNamed(ext);
    // A name without a known extension takes IN's container; a compressed one brings its compression.
    const int likeContainer = like & SF_FORMAT_TYPEMASK;
    if (!named && !stream && (likeContainer == SF_FORMAT_OGG || likeContainer == SF_FORMAT_MPEG))
        named = like & (SF_FORMAT_TYPEMASK | SF_FORMAT_SUBMASK);
    int container = named ? *named & SF_FORMAT_TYPEMASK : like & SF_FORMAT_TYPEMASK;
    // A stream with no container in its name (`-`, a device) gets the one format every player takes.
    if (stream && !named) container = SF_FORMAT_WAV;
    if (isWav(container)) container = stream ? SF_FORMAT_WAV : SF_FORMAT_RF64;
    // Tested after unnamed streams have become WAV, so AIFF input sent to `-` passes and only a
    // name ending in an AIFF extension is refused.
    if (stream && container == SF_FORMAT_AIFF)
        throw UserError(path +
                        " takes a stream, and an AIFF file cannot be written as one; name it .wav, "
                        ".flac, .ogg, .opus or .mp3, or write to a regular file.");
    if (named && isCompressed(*named & SF_FORMAT_SUBMASK)) {
        if (sampleFormat)
            throw UserError(
                withArticle(containerName(*named)) +
                " file holds compressed audio, not chosen sample formats; leave out --format for " + path +
                ".");
        return checked(path, *named);
    }
    int subtype = sampleFormat ? subtypeOf(*sampleFormat) : like & SF_FORMAT_SUBMASK;
    // Decoded compressed input has no sample format of its own; 24 bits hold all it carries.
    if (!sampleFormat && isCompressed(subtype)) subtype = SF_FORMAT_PCM_24;
    // A subtype that the stream header cannot describe is refused here, where the message can
    // point to --format; AudioWriter would otherwise stop on it with less to say.
    if (stream && container == SF_FORMAT_WAV && !WavStreamHeader::bytes(subtype, 2, 48000))
        throw UserError("A WAV stream cannot hold " + subtypeName(subtype) +
                        " samples; choose one with --format float, 24 or 16.");
    SF_INFO probe{};
    probe.samplerate = 48000;
    probe.channels = 2;
    // Only container and subtype are joined, so any byte-order flag in `like` is dropped and
    // libsndfile uses the container's default.
    probe.format = container | subtype;
    if (!sf_format_check(&probe)) {
        const std::string works =
            container == SF_FORMAT_FLAC ? "--format 24 or 16" : "--format float, 24 or 16";
        throw UserError(withArticle(containerName(container)) + " file cannot hold " + subtypeName(subtype) +
                        " samples; choose another with " + works + ".");
    }
    return probe.format;
}

// The output is local, so if the other overload throws, its destructor discards the temporary
// file.
void AudioFile::write(const std::string& path, const AudioData& audio, int fileFormat) {
    AtomicOutput output(path);
    write(output, audio, fileFormat);
}

void AudioFile::write(AtomicOutput& output, const AudioData& audio, int fileFormat) {
    const std::string& path = output.path();
    SF_INFO info{};
    info.samplerate = static_cast<int>(audio.sampleRate);
    info.channels = static_cast<int>(audio.channels.size());
    info.format = fileFormat;
    Sndfile file(openSoundFileOn(output.descriptor(), SFM_WRITE, &info));
    if (!file) throw UserError("Cannot write " + path + ": " + sf_strerror(nullptr));
    // Integer output saturates at full scale instead of wrapping round.
    sf_command(file.get(), SFC_SET_CLIPPING, nullptr, SF_TRUE);
    writeFrames(file.get(), audio);
    // Closing lets libsndfile finish the header while the descriptor is still open. commit() then
    // closes the descriptor and renames, so the order cannot be swapped.
    file.reset();
    output.commit();
}

int AudioFile::bytesPerSample(int fileFormat) {
    switch (fileFormat & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8:
            return 1;
        case SF_FORMAT_PCM_16:
            return 2;
        case SF_FORMAT_PCM_24:
            return 3;
        case SF_FORMAT_DOUBLE:
            return 8;
        // Exact for float and 32-bit integer samples.
        default:
            return 4;
    }
}

std::string AudioFile::containerName(int fileFormat) {
    switch (fileFormat & SF_FORMAT_TYPEMASK) {
        case SF_FORMAT_WAV:
        case SF_FORMAT_WAVEX:
        case SF_FORMAT_RF64:
            return "WAV";
        case SF_FORMAT_AIFF:
            return "AIFF";
        case SF_FORMAT_FLAC:
            return "FLAC";
        case SF_FORMAT_MPEG:
            return "MP3";
        case SF_FORMAT_OGG:
            // Both codecs share the Ogg container, so the caller must pass the submask too: a bare
            // SF_FORMAT_OGG comes back as "Ogg Vorbis".
            return (fileFormat & SF_FORMAT_SUBMASK) == SF_FORMAT_OPUS ? "Opus" : "Ogg Vorbis";
        default: {
            SF_FORMAT_INFO info{};
            info.format = fileFormat & SF_FORMAT_TYPEMASK;
            // Asks libsndfile for its own name for the container; the query concerns the library,
            // not an open file, so the handle is null.
            if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) == 0 && info.name)
                return info.name;
            return "this kind of";
        }
    }
}

}  // namespace vostral
