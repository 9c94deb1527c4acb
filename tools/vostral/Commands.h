#pragma once

#include <optional>
#include <string>

#include "AudioFile.h"
#include "JackStrip.h"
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

// `vostral panel`: the editor's panel drawn into a PNG, as a host at that UI and backing scale shows it.
struct PanelCommand {
    std::string output;
    double scale = 1.0;
    double backing = 1.0;
    StripSettings settings;
    std::string meters;  // "IN=-12,GR=-6,VU=-3": meter readings in dB shown instead of the unit's
    std::string input;   // a file whose first seconds run through the strip before the picture is taken
};

// `vostral live`: the strip on JACK with its editor window, until the window is closed.
struct LiveCommand {
    StripSettings settings;  // the preset only
    JackOptions jack;
};

int runRender(const std::string& bundle, const RenderCommand& command);
int runParams(const std::string& bundle);
int runPresets(const std::string& bundle);
int runStateSave(const std::string& bundle, const StateSaveCommand& command);
int runStateShow(const std::string& bundle, const std::string& file);
int runDemo(const std::string& bundle, const DemoCommand& command);
int runPanel(const std::string& bundle, const PanelCommand& command);
int runLive(const std::string& bundle, const LiveCommand& command);

}  // namespace vostral
