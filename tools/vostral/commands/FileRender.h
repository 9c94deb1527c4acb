#pragma once

#include <memory>
#include <optional>
#include <string>

#include "audio/AtomicOutput.h"
#include "audio/AudioFile.h"
#include "audio/AudioReader.h"
#include "commands/HostSession.h"
#include "commands/Renderer.h"
#include "commands/StripSettings.h"
#include "commands/Summary.h"

namespace vostral {

// One input file rendered into one output file by its own instance of the strip, streamed a block at a
// time. Everything that can fail before the audio starts (the input, OUT naming the input, the output's
// format and folder, the bundle, the settings) fails in the constructor, so nothing is rendered in vain.
class FileRender {
  public:
    struct Job {
        std::string input;
        std::string output;
        StripSettings settings;
        RenderOptions options;
        std::optional<SampleFormat> format;
        bool overwriteInput = false;  // OUT may be IN itself, replaced when the render is complete
    };

    // Throws UserError.
    FileRender(const std::string& bundle, const Job& job);

    // The input's length as its header gives it.
    double expectedSeconds() const;
    // Renders, measures and commits OUT. Throws UserError; OUT is then left as it was.
    Summary run(const Renderer::Progress& progress = {});

    // After `run`: whether the input ended before its header said, and the warning that says by how much.
    bool cutShort() const { return reader_.shortBy() > 0; }
    std::string shortWarning() const;
    // Non-finite input samples the strip replaced with silence during the render.
    UInt64 replacedInputSamples() const { return session_.replacedInputSamples(); }

  private:
    static std::unique_ptr<AtomicOutput> openOutput(const Job& job);
    void checkLength() const;

    Job job_;
    AudioReader reader_;
    int fileFormat_;
    std::unique_ptr<AtomicOutput> output_;
    HostSession session_;
};

}  // namespace vostral
