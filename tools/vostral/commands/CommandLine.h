#pragma once

#include <CLI/CLI.hpp>
#include <optional>
#include <string>
#include <vector>

#include "commands/Commands.h"

namespace vostral {

// The command line: subcommands, options and their help, parsed into the command records. Kept apart
// from running the commands, so what a command line means can be checked without a component.
class CommandLine {
  public:
    enum class Command { None, Render, Params, Presets, StateSave, StateShow, Demo, Panel, Live };

    CommandLine();

    // Parses argv (argv[0] is the program). Returns the exit status when the process should stop here
    // (help printed: 0; a usage error printed to stderr: kUsageError), or nothing when a command is ready.
    std::optional<int> parse(const std::vector<std::string>& arguments);
    // Runs the parsed command; prints a UserError to stderr and returns 1.
    int run() const;

    Command command() const { return command_; }
    const std::string& bundle() const { return bundle_; }
    const RenderCommand& render() const { return render_; }
    const StateSaveCommand& stateSave() const { return save_; }
    const DemoCommand& demo() const { return demo_; }
    const PanelCommand& panel() const { return panel_; }
    const LiveCommand& live() const { return live_; }

    static constexpr int kUsageError = 2;

  private:
    void addRender();
    void addState();
    void addDemo();
    void addPanel();
    void addLive();
    void finish();
    static void addSettingOptions(CLI::App& command, StripSettings& settings);
    static void addRenderOptions(CLI::App& command, RenderOptions& options);
    void addBatchOptions();
    void sortRenderFiles();

    CLI::App app_;
    CLI::App* renderApp_ = nullptr;
    CLI::App* paramsApp_ = nullptr;
    CLI::App* presetsApp_ = nullptr;
    CLI::App* saveApp_ = nullptr;
    CLI::App* showApp_ = nullptr;
    CLI::App* demoApp_ = nullptr;
    CLI::App* panelApp_ = nullptr;
    CLI::App* liveApp_ = nullptr;
    Command command_ = Command::None;
    std::string bundle_;
    RenderCommand render_;
    std::vector<std::string> renderFiles_;
    std::string format_;
    bool noAlign_ = false;
    StateSaveCommand save_;
    std::string showFile_;
    DemoCommand demo_;
    PanelCommand panel_;
    LiveCommand live_;
};

}  // namespace vostral
