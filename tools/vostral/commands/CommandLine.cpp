/*
 * Declares the program's subcommands and options with CLI11 and turns a command line into one of
 * the command records, then dispatches on it. The constructor binds each option to a member, so
 * the records' initial values are the defaults and parsing overwrites only what was given. parse()
 * fills those members and calls finish(), which settles what CLI11 cannot express and picks the
 * command. run() then hands the bundle path and the matching record to that command's function, so
 * it has work only after parse() has returned nothing.
 */
#include "commands/CommandLine.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "UserError.h"
#include "VostralVersion.h"

namespace vostral {

namespace {

// The tempos at which the delay plays every note division as asked: a half note at the slowest stays
// within the delay line's 4.1 s, a sixteenth at the fastest is still a millisecond long.
constexpr double kSlowestTempo = 30.0;
// At 30 BPM a beat lasts 2 s, so a half note is 4 s; at 15000 BPM a beat lasts 4 ms, so a
// sixteenth is 1 ms.
constexpr double kFastestTempo = 15000.0;

const char* const kRenderExitStatus =
    "Exit status: 0 when every file rendered; 1 on an error (no OUT is written for that file; in a batch, "
    "the others are); 2 for a malformed command line; 3 when an input ends before its header says (what "
    "it holds is rendered and a warning names the frames expected and read); 128 + the signal when "
    "stopped by Ctrl-C, SIGTERM, SIGHUP or SIGQUIT (130, 143, 129, 131; the unfinished output is removed). "
    "A file-size limit (ulimit -f) fails the file that reaches it, with status 1.";

// Follows the CLI11 validator convention: an empty string accepts the value, anything else is the
// error message.
std::string tempoProblem(const std::string& text) {
    char* end = nullptr;
    const double bpm = std::strtod(text.c_str(), &end);
    // The first test refuses text with no number in it, the second refuses trailing characters as
    // in "120x", and isfinite refuses "inf" and "nan", which strtod accepts.
    if (end != text.c_str() && *end == '\0' && std::isfinite(bpm) && bpm >= kSlowestTempo &&
        bpm <= kFastestTempo)
        return "";
    // snprintf cuts the message to the buffer. The fixed words and limits take 39 characters,
    // which leaves 56 for the text the user typed.
    char range[96];
    std::snprintf(range, sizeof range, "the tempo must be %g to %g BPM, not %s", kSlowestTempo, kFastestTempo,
                  text.c_str());
    return range;
}

}  // namespace

// Options keep references to the members they fill, so those members must live as long as app_
// does, which belonging to the same object ensures.
CommandLine::CommandLine()
    : app_("vostral: run audio files through the Vostral channel strip, as a host of its component.",
           "vostral"),
      bundle_(HostSession::defaultBundlePath()) {
    // Lets an option of the program follow the subcommand, as in `vostral render --bundle B IN
    // OUT`. Subcommands inherit the setting when they are created, so it has to come before they
    // are added.
    app_.fallthrough();
    app_.set_version_flag("--version", std::string("vostral ") + VOSTRAL_VERSION_STRING,
                          "Print the version and exit");
    // Exactly one subcommand: with none, parsing fails as a usage error, and finish() can rely on
    // at most one having been parsed.
    app_.require_subcommand(1);
    app_.add_option("--bundle", bundle_,
                    "Component bundle to load (default: Vostral.component beside this program)");
    addRender();
    paramsApp_ = app_.add_subcommand(
        "params", "List every parameter: ID, name, range, default, unit and value strings");
    presetsApp_ = app_.add_subcommand(
        "presets", "List the factory presets with their numbers, then your own (saved from the editor)");
    addState();
    addDemo();
    addPanel();
    addLive();
}

// Shared by render, state save, panel and live, each passing its own record. The options write
// into `settings` during parsing, so it must outlive this call and the parse.
void CommandLine::addSettingOptions(CLI::App& command, StripSettings& settings) {
    command.add_option(
        "--preset", settings.preset,
        "Factory preset by name (any case) or number, or one of your own by name; see `vostral presets`");
    // The target is a list, and a list option would by default also take the arguments after its
    // value. Without allow_extra_args(false), `render --set "DELAY TIME=1/4" in.wav out.wav` would
    // lose both files to --set.
    command
        .add_option(
            "--set", settings.sets,
            "\"NAME=VALUE\": a parameter by name (any case) and a value in its unit or one of its value "
            "strings, e.g. \"DELAY TIME=1/4\"; repeatable, applied in order")
        ->allow_extra_args(false);
}

// Shared by render and demo, so both accept the same block sizes and tempos.
void CommandLine::addRenderOptions(CLI::App& command, RenderOptions& options) {
    command.add_flag(
        "--monitor", options.monitor,
        "Render as a live host does (offline render off): monitor reverb and delay are heard, and "
        "the reported tail is appended");
    // The lower bound keeps out a block of 0 frames, with which a render could not advance.
    command.add_option("--block", options.blockFrames, "Frames per render call (default 512)")
        ->check(CLI::Range(1, 65536));
    // The validator sees the argument as text, before it is converted to a number, and "BPM" is
    // its description in the help.
    command
        .add_option("--tempo", options.tempo,
                    "Tempo in BPM the host reports for the delay, 30 to 15000 (default 120)")
        ->check(CLI::Validator(tempoProblem, "BPM"));
}

// Registers the render options. Three of them cannot go straight into the record: the files, whose
// roles depend on --out-dir, the negated --no-align and the format's name. They land in members of
// this class, and finish() carries them over.
void CommandLine::addRender() {
    renderApp_ = app_.add_subcommand(
        "render",
        "Render IN (WAV, RF64, AIFF, FLAC, Ogg Vorbis, Opus or MP3; mono or stereo; - for standard input) "
        "through the strip into OUT, aligned with IN, a block at a time (memory stays the same whatever the "
        "length). With --out-dir, render every IN into DIR on several workers. Settings apply in the order "
        "--preset, --state, --set.");
    renderApp_->footer(kRenderExitStatus);
    // One list takes both forms, because at this point nothing tells an OUT from a further IN.
    // required() guarantees at least one entry; sortRenderFiles() checks the rest.
    renderApp_
        ->add_option("IN OUT | IN", renderFiles_,
                     "Input file and output file; the output is written when complete, in the container its "
                     "extension names (.wav, which becomes RF64 past 4 GiB; .aif, .aiff, .flac; .ogg, .opus, "
                     ".mp3 compressed), otherwise IN's. IN may be - (standard input), a pipe or a FIFO. OUT "
                     "may be - (standard output, as a WAV stream), a FIFO or a device, written as a stream. "
                     "OUT may not be IN, by any name or link, unless --overwrite-input. With --out-dir: the "
                     "input files")
        ->required();
    addBatchOptions();
    addSettingOptions(*renderApp_, render_.settings);
    renderApp_->add_option("--state", render_.settings.stateFile,
                           "State file to load (from `vostral state save`)");
    addRenderOptions(*renderApp_, render_.options);
    renderApp_->add_flag(
        "--no-align", noAlign_,
        "Keep the reported latency at the start instead of removing it (OUT is longer by it)");
    // An empty format_ means the option was not given. The membership check admits only the three
    // names that finish() translates.
    renderApp_
        ->add_option(
            "--format", format_,
            "Output samples: float, 24 or 16 (default: as IN, or 24 for compressed IN; FLAC takes 24 "
            "or 16; not for .ogg, .opus, .mp3)")
        ->check(CLI::IsMember({"float", "24", "16"}));
    renderApp_->footer(
        "The limiter (LIMITER on) holds the sample peak at its -0.3 dBFS ceiling. It makes no true-peak "
        "guarantee: its true-peak estimate only drives the look-ahead gain (aimed 1 dB above the ceiling, "
        "the last decibel left to an oversampled soft clipper), so the true peak can exceed -0.3 dBTP and "
        "0 dBTP; the summary's true-peak figure shows it. NaN or infinite input samples, and samples "
        "beyond +-1e6 (+120 dBFS), enter as silence, and their number is reported.");
}

// The folder is what makes a render a batch: RenderCommand::batch() is true as soon as
// outDirectory is not empty.
void CommandLine::addBatchOptions() {
    renderApp_
        ->add_option("--out-dir", render_.outDirectory,
                     "Render each IN into DIR/<IN's name> (DIR is made if missing); one instance "
                     "of the strip per file, the summary row printed as each file ends, a failing "
                     "file reported while the others complete")
        ->option_text("DIR");
    // The range starts at 1, so a value of 0 in the record can only be the default, one worker per
    // core.
    renderApp_
        ->add_option("-j,--jobs", render_.jobs,
                     "With --out-dir: files rendered at once (default: one per core)")
        ->check(CLI::Range(1, 256))
        ->option_text("N");
    renderApp_
        ->add_option("--suffix", render_.suffix,
                     "With --out-dir: added to each output's name before its extension, e.g. -strip")
        ->option_text("S");
    // Applies to a single render as well as to a batch, so sortRenderFiles() does not tie it to
    // --out-dir.
    renderApp_->add_flag("--overwrite-input", render_.overwriteInput,
                         "Allow OUT to be IN itself: IN is replaced (atomically, keeping its permissions) "
                         "only once the render is complete");
}

// `state` does nothing by itself and requires `save` or `show`. Only those two are kept as
// members, since finish() picks the command from them.
void CommandLine::addState() {
    CLI::App* state = app_.add_subcommand("state", "Save or show a state file (an XML property list)");
    state->require_subcommand(1);
    saveApp_ = state->add_subcommand("save", "Write the strip's state, after --preset and --set, to FILE");
    saveApp_->add_option("FILE", save_.file, "State file to write")->required();
    addSettingOptions(*saveApp_, save_.settings);
    showApp_ = state->add_subcommand("show", "Print a state file's name, component codes and stored values");
    showApp_->add_option("FILE", showFile_, "State file to read")->required();
}

// Takes no --preset or --set, because the demo chooses the preset for each render itself.
void CommandLine::addDemo() {
    demoApp_ = app_.add_subcommand(
        "demo",
        "Make built-in test material (voice, sibilants, plucked strings, pauses; stereo, 48 kHz), write it "
        "as "
        "DIR/input.wav and render it through every factory preset into DIR/NN-preset-name.wav");
    demoApp_->add_option("--out", demo_.directory, "Folder for the files (default out/demo)");
    demoApp_->add_option("--seconds", demo_.seconds, "Length of the test material (default 10)")
        ->check(CLI::Range(0.5, 600.0));
    addRenderOptions(*demoApp_, demo_.options);
}

// Registers the picture's options. With a scale of 1.5 and a backing of 2 the panel's 1280 x 660
// becomes 3840 x 1980 pixels. Meter readings and the hovered parameter's name are taken as plain
// text, without a check by the parser.
void CommandLine::addPanel() {
    panelApp_ = app_.add_subcommand("panel",
                                    "Draw the editor's panel into OUT (PNG) at a UI scale, in device pixels "
                                    "(1280 x 660 times scale times "
                                    "backing), with the knobs, buttons and preset name the settings give");
    panelApp_->add_option("OUT", panel_.output, "PNG file to write, when complete")->required();
    panelApp_->add_option("--scale", panel_.scale, "UI scale, 0.4 to 2 (default 1)");
    panelApp_->add_option("--backing", panel_.backing,
                          "Device pixels per view unit, as a window's backing scale "
                          "(default 1)");
    addSettingOptions(*panelApp_, panel_.settings);
    panelApp_->add_option("--meters", panel_.meters,
                          "Meter readings in dB to show, e.g. \"IN=-12,GR=-6,VU=-3\" (IN input, GR gain "
                          "reduction, VU output)");
    panelApp_->add_option(
        "--input", panel_.input,
        "Audio file whose first seconds run through the strip before the picture is taken, so "
        "the meters show what it does");
    panelApp_->add_option("--hover", panel_.hover,
                          "Parameter name (as `vostral params` lists it) whose control the pointer rests on, "
                          "so its value readout shows, e.g. \"EQ MID FREQ\"");
}

void CommandLine::addLive() {
    liveApp_ = app_.add_subcommand(
        "live",
        "Run the strip on JACK with its editor window, connected to the system's capture and playback ports "
        "(or the ones named), until the window is closed. Settings apply in the order --preset, state, "
        "--set; the state is written back on close.");
    addSettingOptions(*liveApp_, live_.settings);
    // Bound to live_.stateFile and not to settings.stateFile as in render, because live also
    // writes this file on close. Left empty, it selects the client's remembered state.
    liveApp_->add_option("--state", live_.stateFile,
                         "State file to start from (when it exists) and to write when the window closes; "
                         "without it the client's last state is kept in $XDG_STATE_HOME/vostral/live/");
    liveApp_->add_flag("--fresh", live_.fresh,
                       "Start from the preset (or the defaults), not from the last state; it is still "
                       "written on close");
    liveApp_->add_option("--jack-name", live_.jack.clientName, "JACK client name (default vostral)");
    liveApp_->add_option("--input", live_.jack.inputs,
                         "Port to take audio from, once per channel (default: "
                         "the system's capture ports)");
    liveApp_->add_option("--output", live_.jack.outputs,
                         "Port to play to, once per channel (default: the "
                         "system's playback ports)");
}

std::optional<int> CommandLine::parse(const std::vector<std::string>& arguments) {
    // CLI11 takes the arguments after the program name, last first.
    std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
    // The program's name came first, so after the reversal it is last: {"vostral", "render",
    // "a.wav", "b.wav"} becomes {"b.wav", "a.wav", "render"}. The test keeps pop_back() off an
    // empty list.
    if (!reversed.empty()) reversed.pop_back();
    try {
        app_.parse(reversed);
        // Inside the try block because it can throw a ValidationError, which is a ParseError and
        // so is reported like any other usage error.
        finish();
    } catch (const CLI::CallForHelp& e) {
        // Requests for help or the version are ParseErrors too, so they need their handlers ahead
        // of the general one. exit() prints the text and returns 0.
        return app_.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app_.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app_.exit(e);
    } catch (const CLI::ParseError& e) {
        // Printed here and not through app_.exit(), which would return CLI11's own error code for
        // the kind of error in place of kUsageError.
        std::fprintf(stderr, "vostral: %s\nRun with --help for usage.\n", e.what());
        return kUsageError;
    }
    return std::nullopt;
}

void CommandLine::finish() {
    // When no format was given none of the three matches, and render_.format stays without a
    // value.
    if (format_ == "float") render_.format = SampleFormat::Float;
    if (format_ == "24") render_.format = SampleFormat::Pcm24;
    if (format_ == "16") render_.format = SampleFormat::Pcm16;
    render_.options.align = !noAlign_;
    // Sorted before command_ is set: if the files are refused, the exception leaves command_ at
    // None and run() would start nothing.
    if (renderApp_->parsed()) sortRenderFiles();
    if (renderApp_->parsed()) command_ = Command::Render;
    if (paramsApp_->parsed()) command_ = Command::Params;
    if (presetsApp_->parsed()) command_ = Command::Presets;
    if (saveApp_->parsed()) command_ = Command::StateSave;
    if (showApp_->parsed()) command_ = Command::StateShow;
    if (demoApp_->parsed()) command_ = Command::Demo;
    if (panelApp_->parsed()) command_ = Command::Panel;
    if (liveApp_->parsed()) command_ = Command::Live;
}

// One render takes IN and OUT; a batch takes only inputs and the folder they go to.
void CommandLine::sortRenderFiles() {
    // In a batch each positional argument is an input, even when there are exactly two; a single
    // one is accepted as well.
    if (render_.batch()) {
        render_.inputs = renderFiles_;
        return;
    }
    // Asks whether the options were given, not what they hold, so even an explicit `--suffix ""`
    // is refused without a folder.
    if (renderApp_->count("--jobs") > 0 || renderApp_->count("--suffix") > 0)
        throw CLI::ValidationError("--jobs and --suffix", "they go with --out-dir DIR");
    // One file lacks its OUT, and three or more make sense only with a folder. The check also
    // guards the two indexed reads below.
    if (renderFiles_.size() != 2)
        throw CLI::ValidationError("render", "it takes IN OUT, or IN... --out-dir DIR");
    render_.input = renderFiles_[0];
    render_.output = renderFiles_[1];
}

// A command's own status passes through unchanged, such as kExitCutShort from a render. An
// exception derived from std::exception becomes status 1 with one line on stderr.
int CommandLine::run() const {
    try {
        switch (command_) {
            case Command::Render:
                return runRender(bundle_, render_);
            case Command::Params:
                return runParams(bundle_);
            case Command::Presets:
                return runPresets(bundle_);
            case Command::StateSave:
                return runStateSave(bundle_, save_);
            case Command::StateShow:
                return runStateShow(bundle_, showFile_);
            case Command::Demo:
                return runDemo(bundle_, demo_);
            case Command::Panel:
                return runPanel(bundle_, panel_);
            case Command::Live:
                return runLive(bundle_, live_);
            case Command::None:
                break;
        }
    } catch (const UserError& e) {
        // This handler has to precede the one for std::exception, which would otherwise catch a
        // UserError and label it an unexpected failure.
        std::fprintf(stderr, "vostral: %s\n", e.what());
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vostral: unexpected failure: %s\n", e.what());
        return 1;
    }
    // Reached only with Command::None, when no parse has settled on a command.
    return kUsageError;
}

}  // namespace vostral
