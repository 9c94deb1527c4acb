/*
 * Streams one audio file through an instance of the strip into another file. The constructor opens
 * the input, settles the output format, opens the output, loads the bundle and applies the
 * settings; `run` then lets the Renderer pull blocks from the reader and push the processed ones
 * to the writer and the loudness meter. `shortWarning` reads the count the reader has reached, so
 * it makes sense only after `run`.
 */
#include "commands/FileRender.h"

#include <sndfile.h>

#include <cstdio>

#include "UserError.h"
#include "audio/AudioWriter.h"
#include "audio/FileIdentity.h"
#include "audio/LoudnessMeter.h"

namespace vostral {

namespace {

// What a 32-bit size field counts, less room for the header.
constexpr double kLargestAiffBytes = 4294967295.0 - 65536.0;

// For example, 66150 frames at 44100 Hz give "66150 frames (1.50 s)".
std::string framesAndSeconds(size_t frames, double sampleRate) {
    char text[96];
    std::snprintf(text, sizeof text, "%zu frames (%.2f s)", frames, static_cast<double>(frames) / sampleRate);
    return text;
}

}  // namespace

// Members are initialised in the order the class declares them, and this list relies on it: the
// reader must exist before its format can help choose `fileFormat_`. A bad input is therefore
// reported before the output or the bundle is touched.
FileRender::FileRender(const std::string& bundle, const Job& job)
    : job_(job),
      reader_(job.input),
      fileFormat_(AudioFile::formatFor(job.output, reader_.fileFormat(), job.format,
                                       AtomicOutput::namesStream(job.output))),
      output_(openOutput(job)),
      session_(bundle) {
    checkLength();
    job_.settings.applyTo(session_);
}

// An AIFF file counts its bytes in 32 bits; WAV grows into RF64 and FLAC has no such limit.
void FileRender::checkLength() const {
    if ((fileFormat_ & SF_FORMAT_TYPEMASK) != SF_FORMAT_AIFF) return;
    // The first factor is a double, so the product cannot wrap. Stereo at 48000 Hz with 3 bytes a
    // sample takes 288000 bytes a second and reaches the limit after about 14913 s, a little over
    // four hours.
    const double bytes = static_cast<double>(reader_.expectedFrames()) * reader_.channels() *
                         AudioFile::bytesPerSample(fileFormat_);
    if (bytes >= kLargestAiffBytes)
        throw UserError(
            job_.output + " would hold " + std::to_string(static_cast<long long>(bytes / 1e9)) +
            " GB of audio, more than an AIFF file can (4 GiB); write it as .wav (RF64 past 4 GiB) "
            "or .flac.");
}

// Replacing the input is refused unless asked for; asked for, the render replaces the file the input
// names (through a link, too) with its permissions, and only once it is complete.
std::unique_ptr<AtomicOutput> FileRender::openOutput(const Job& job) {
    // The stream test comes first, so a stream's name is never compared with the input as if it
    // were a file.
    if (AtomicOutput::namesStream(job.output) || !FileIdentity::wouldReplace(job.output, job.input))
        return std::make_unique<AtomicOutput>(job.output);
    if (!job.overwriteInput)
        throw UserError(job.output + " is the input file " + job.input +
                        "; choose another output, or add --overwrite-input to replace the input with its "
                        "render.");
    // The permissions are read now, while the input is still in place; 0644 stands in when they
    // cannot be read.
    const std::optional<FileIdentity> input = FileIdentity::of(job.input);
    return std::make_unique<AtomicOutput>(FileIdentity::replacementTarget(job.output),
                                          input ? input->mode() : 0644u);
}

double FileRender::expectedSeconds() const {
    return static_cast<double>(reader_.expectedFrames()) / reader_.sampleRate();
}

Summary FileRender::run(const Renderer::Progress& progress) {
    AudioWriter writer(*output_, reader_.sampleRate(), reader_.channels(), fileFormat_);
    LoudnessMeter meter(reader_.channels(), reader_.sampleRate());
    Renderer::Stream stream;
    stream.sampleRate = reader_.sampleRate();
    stream.channels = reader_.channels();
    stream.expectedFrames = reader_.expectedFrames();
    const RenderResult result =
        Renderer(session_, job_.options)
            .run(
                stream,
                [this](float* const* channels, size_t frames) { return reader_.read(channels, frames); },
                [&](const float* const* channels, size_t frames) {
                    // The meter is fed what `write` returns rather than the strip's own buffers,
                    // so the summary describes the samples as the writer hands them back.
                    meter.add(writer.write(channels, frames), frames);
                },
                progress);
    // Finishing comes after the last block and before the summary, so a failure here throws and no
    // summary is returned.
    writer.finish();
    return Summary::measure(result, meter, reader_.sampleRate());
}

std::string FileRender::shortWarning() const {
    return job_.input + " ends early: its header promises " +
           framesAndSeconds(reader_.expectedFrames(), reader_.sampleRate()) + " but only " +
           framesAndSeconds(reader_.framesRead(), reader_.sampleRate()) + " could be read; " + job_.output +
           " holds the render of what was there.";
}

}  // namespace vostral
