#pragma once

#include <optional>
#include <string>

#include "AudioFile.h"
#include "Renderer.h"
#include "StripSettings.h"

namespace vostral {

// The subcommands. Each returns the process's exit status and throws UserError for what the user can fix.

struct RenderCommand {
    std::string input;
    std::string output;
    StripSettings settings;
    RenderOptions options;
    std::optional<SampleFormat> format;
};

struct StateSaveCommand {
    std::string file;
    StripSettings settings;
};

struct DemoCommand {
    std::string directory = "out/demo";
    double seconds = 10.0;
    RenderOptions options;
};

int runRender(const std::string& bundle, const RenderCommand& command);
int runParams(const std::string& bundle);
int runPresets(const std::string& bundle);
int runStateSave(const std::string& bundle, const StateSaveCommand& command);
int runStateShow(const std::string& bundle, const std::string& file);
int runDemo(const std::string& bundle, const DemoCommand& command);

}  // namespace vostral
