#pragma once

#include <optional>
#include <string>
#include <vector>

#include "audio/AudioFile.h"
#include "commands/JackOptions.h"
#include "commands/Renderer.h"
#include "commands/StripSettings.h"

namespace vostral {

// The subcommands. Each returns the process's exit status and throws UserError for what the user can fix.

// The exit status when every file rendered but an input ended before its header said (what it held is
// rendered, with a warning); 1 is any other error, 2 a malformed command line.
constexpr int kExitCutShort = 3;

struct RenderCommand {
    std::string input;  // one file: IN and OUT
    std::string output;
    std::vector<std::string> inputs;  // a batch: IN... into outDirectory
    std::string outDirectory;
    std::string suffix;  // added to each batch output's name before its extension
    unsigned jobs = 0;   // batch workers; 0 for one per core
    bool overwriteInput = false;
    StripSettings settings;
    RenderOptions options;
    std::optional<SampleFormat> format;

    bool batch() const { return !outDirectory.empty(); }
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
    std::string hover;   // a parameter whose control the pointer rests on, so its readout shows
};

// `vostral live`: the strip on JACK with its editor window, until the window is closed.
// The state comes from --state FILE, or else from the client's remembered state (unless --fresh or a
// --preset asks to start from a preset), and is written back when the window closes.
struct LiveCommand {
    StripSettings settings;  // --preset and --set; the state file is stateFile below
    std::string stateFile;   // empty: the remembered state of the JACK client
    bool fresh = false;
    JackOptions jack;
};

int runRender(const std::string& bundle, const RenderCommand& command);
int runParams(const std::string& bundle);
int runPresets(const std::string& bundle);
int runStateSave(const std::string& bundle, const StateSaveCommand& command);
int runStateShow(const std::string& bundle, const std::string& file);
int runDemo(const std::string& bundle, const DemoCommand& command);
// `panel` and `live` draw and open windows. Their code lives in the display library (see
// DisplayLibrary), loaded only for them, so every other command starts without the drawing, window,
// sound-server and network libraries.
int runPanel(const std::string& bundle, const PanelCommand& command);
int runLive(const std::string& bundle, const LiveCommand& command);
// The commands themselves, inside the display library.
int drawPanelPicture(const std::string& bundle, const PanelCommand& command);
int playLive(const std::string& bundle, const LiveCommand& command);

}  // namespace vostral
