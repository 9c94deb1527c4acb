#include "commands/FileRender.h"

#include <cstdio>

#include "UserError.h"
#include "audio/AudioWriter.h"
#include "audio/FileIdentity.h"
#include "audio/LoudnessMeter.h"

namespace vostral {

namespace {

std::string framesAndSeconds(size_t frames, double sampleRate) {
    char text[96];
    std::snprintf(text, sizeof text, "%zu frames (%.2f s)", frames, static_cast<double>(frames) / sampleRate);
    return text;
}

}  // namespace

FileRender::FileRender(const std::string& bundle, const Job& job)
    : job_(job),
      reader_(job.input),
      fileFormat_(AudioFile::formatFor(job.output, reader_.fileFormat(), job.format)),
      output_(openOutput(job)),
      session_(bundle) {
    job_.settings.applyTo(session_);
}

// Replacing the input is refused unless asked for; asked for, the render replaces the file the input
// names (through a link, too) with its permissions, and only once it is complete.
std::unique_ptr<AtomicOutput> FileRender::openOutput(const Job& job) {
    if (!FileIdentity::wouldReplace(job.output, job.input)) return std::make_unique<AtomicOutput>(job.output);
    if (!job.overwriteInput)
        throw UserError(job.output + " is the input file " + job.input +
                        "; choose another output, or add --overwrite-input to replace the input with its "
                        "render.");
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
                    meter.add(writer.write(channels, frames), frames);
                },
                progress);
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
