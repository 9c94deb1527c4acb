#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "UserError.h"
#include "commands/Commands.h"
#include "display/EditorLibrary.h"
#include "display/JackStrip.h"
#include "display/LiveState.h"

namespace vostral {

namespace {

std::atomic<bool> interrupted{false};

void onSignal(int) {
    interrupted.store(true);
}

// With VOSTRAL_LIVE_STATS set, the window's figures are printed whenever they change (at most ten times a
// second), so a script can watch the poll timer and the redraws.
class StatsPrinter {
  public:
    explicit StatsPrinter(const zur::x11::EditorView& view)
        : view_(view), on_(std::getenv("VOSTRAL_LIVE_STATS")) {
        if (on_) std::printf("window 0x%lx\n", view_.windowId());
    }
    void operator()() {
        if (!on_) return;
        const auto now = std::chrono::steady_clock::now();
        if (now - last_ < std::chrono::milliseconds(100)) return;
        last_ = now;
        const auto s = view_.stats();
        std::printf("stats draws=%llu polls=%llu timer=%d starts=%llu backing=%g\n",
                    (unsigned long long)s.draws, (unsigned long long)s.polls, s.timerRunning ? 1 : 0,
                    (unsigned long long)s.timerStarts, s.backingScale);
        std::fflush(stdout);
    }

  private:
    const zur::x11::EditorView& view_;
    const bool on_;
    std::chrono::steady_clock::time_point last_{};
};

}  // namespace

int playLive(const std::string& bundle, const LiveCommand& command) {
    HostSession session(bundle);
    // A preset asked for by name is where the user wants to start, so it replaces the remembered state;
    // a state file named on the command line applies over it, as in `render`.
    const bool fromPreset = command.fresh || (command.stateFile.empty() && !command.settings.preset.empty());
    const LiveState state(command.stateFile, command.jack.clientName, fromPreset);
    StripSettings preset = command.settings, sets = command.settings;
    preset.sets.clear();
    sets.preset.clear();
    for (const std::string& text : sets.sets) StripSettings::parseSetting(text, session.parameters());
    preset.applyTo(session);
    state.restore(session);
    sets.applyTo(session);
    JackStrip strip(session, command.jack);
    std::printf("%s: %g Hz, blocks of %u frames; close the window to stop\n", command.jack.clientName.c_str(),
                strip.sampleRate(), unsigned(strip.blockSize()));
    std::fflush(stdout);

    EditorLibrary editor(session.unit());
    zur::x11::ViewRequest request;
    request.title = "Vostral";
    std::unique_ptr<zur::x11::EditorView> view = editor.open(request);

    signal(SIGINT, onSignal);
    signal(SIGTERM, onSignal);
    StatsPrinter printStats(*view);
    view->run([&] {
        printStats();
        strip.followLatency();
        return strip.running() && !interrupted.load();
    });
    // The settings are kept first, so nothing the teardown of the sound server's client does can lose
    // them; then the audio stops, before the editor and the unit go.
    const bool serverGone = !strip.running();
    state.save(session);
    strip.stop();
    view.reset();
    if (serverGone) throw UserError("The JACK server stopped.");
    return 0;
}

}  // namespace vostral
