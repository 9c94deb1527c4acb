// `vostral live` as a user runs it: on a dummy JACK server and a private Xvfb, it opens the bundle's editor
// through the view property, connects to the system ports, follows the grip, stops polling while its
// window is unmapped, ends with status 0 when the window is closed, and says so in one sentence when no
// JACK server runs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/UserDefaults.h"
#include "support/ChildProcess.h"
#include "support/CommandRun.h"
#include "support/DisplayServer.h"
#include "support/IsolatedSettings.h"
#include "support/JackServer.h"

// After GoogleTest: Xlib defines macros (None, Bool) that its headers use as names.
#include <X11/Xlib.h>

namespace {

using namespace testing_support;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

const std::string kScaleKey = "ZURANO.VOSTRAL.uiScale";

const testing_support::IsolatedSettings settings("vostral_live");
// The window reports its draws and polls on stdout, for the checks below.
const bool statsOn = setenv("VOSTRAL_LIVE_STATS", "1", 1) == 0;

zur::foundation::UserDefaults& defaults() {
    return zur::foundation::UserDefaults::standard();
}

// `vostral live` in the background, its output in files, its window found from its first lines.
class LiveStrip {
  public:
    explicit LiveStrip(const std::vector<std::string>& extra = {}) {
        std::vector<std::string> args{VOSTRAL_CLI, "live", "--jack-name", "vostral_live_test"};
        args.insert(args.end(), extra.begin(), extra.end());
        std::vector<std::string> env = stripEnvironment();
        // Nothing of an earlier run may be read as this one's.
        fs::remove(outFile());
        fs::remove(errFile());
        // Everything the child needs is made before the fork.
        const std::string outPath = outFile().string(), errPath = errFile().string();
        std::vector<char*> argv, envp;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(out, 1);
            dup2(err, 2);
            execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
    }
    ~LiveStrip() {
        if (pid_ > 0 && status_ < 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    static fs::path outFile() { return settings.folder() / "live.out"; }
    static fs::path errFile() { return settings.folder() / "live.err"; }

    // The window's id once the strip printed it; 0 when it has not within the time.
    Window window() {
        const std::regex line("window 0x([0-9a-f]+)");
        for (const auto end = Clock::now() + std::chrono::seconds(15); Clock::now() < end;) {
            std::smatch m;
            const std::string out = testing_support::slurp(outFile());
            if (std::regex_search(out, m, line)) return Window(std::stoul(m[1], nullptr, 16));
            if (exited(std::chrono::milliseconds(0))) return 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return 0;
    }

    struct Stats {
        long draws = -1, polls = -1;
        int timer = -1;
        long starts = -1;
    };
    // The last figures the strip printed.
    static Stats stats() {
        const std::string out = testing_support::slurp(outFile());
        const std::regex line("stats draws=(\\d+) polls=(\\d+) timer=(\\d) starts=(\\d+)");
        Stats s;
        for (std::sregex_iterator it(out.begin(), out.end(), line), end; it != end; ++it)
            s = {std::stol((*it)[1]), std::stol((*it)[2]), std::stoi((*it)[3]), std::stol((*it)[4])};
        return s;
    }

    bool exited(std::chrono::milliseconds within) {
        if (status_ >= 0) return true;
        for (const auto end = Clock::now() + within;;) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                return true;
            }
            if (Clock::now() >= end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    int status() const { return status_; }

  private:
    // This process's environment, except that under AddressSanitizer the strip runs without the leak
    // check at exit: LeakSanitizer's own tracer now and then crashes while it stops a `vostral live`
    // at exit (a fatal error of its own, with no leak reported), which would fail the run at random. The
    // strip's and the editor's allocations stay leak-checked in this suite's in-process window tests and
    // in the `vostral panel` runs.
    static std::vector<std::string> stripEnvironment() {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            std::string entry = *e;
            if (entry.rfind("ASAN_OPTIONS=", 0) == 0) entry += ":detect_leaks=0";
            env.push_back(std::move(entry));
        }
        return env;
    }

    pid_t pid_ = -1;
    int status_ = -1;
};

class LiveTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!display.ready()) GTEST_SKIP() << display.why();
        if (!jack.ready()) GTEST_SKIP() << jack.why();
        if (!onPath("xdotool")) GTEST_SKIP() << "xdotool is not installed (scripts/deps installs it)";
        x = XOpenDisplay(nullptr);
        ASSERT_NE(x, nullptr);
        // A window that is gone reads as size 0 x 0 and fails the expectation, instead of ending the test.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    }
    void TearDown() override {
        if (x) XCloseDisplay(x);
        defaults().remove(kScaleKey);
    }

    std::pair<int, int> size(Window w) const {
        XWindowAttributes a{};
        XGetWindowAttributes(x, w, &a);
        return {a.width, a.height};
    }

    // What a window manager sends when the user closes the window.
    void close(Window w) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = w;
        e.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = long(XInternAtom(x, "WM_DELETE_WINDOW", False));
        XSendEvent(x, w, False, NoEventMask, &e);
        XSync(x, False);
    }

    static LiveStrip::Stats statsOnceTimerIs(int running) {
        for (const auto end = Clock::now() + std::chrono::seconds(5); Clock::now() < end;) {
            if (LiveStrip::stats().timer == running) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return LiveStrip::stats();
    }

    static void xdotool(const std::string& arguments) {
        const std::string command = "xdotool " + arguments + " >/dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }

    static DisplayServer display;
    static JackServer jack;
    Display* x = nullptr;
};
DisplayServer LiveTest::display;
JackServer LiveTest::jack;

TEST_F(LiveTest, TheWindowOpensAtTheStoredScaleHearsTheSystemPortsAndClosingExitsZero) {
    struct Case {
        double stored;
        int width, height;
    };
    for (const Case& k : {Case{0, 1280, 660}, Case{1.5, 1920, 990}}) {
        if (k.stored > 0) defaults().set(kScaleKey, k.stored);
        LiveStrip strip({"--preset", "TRACK - MONITOR"});
        const Window w = strip.window();
        ASSERT_NE(w, 0u) << testing_support::slurp(LiveStrip::errFile());
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(size(w), std::make_pair(k.width, k.height))
            << "stored scale " << k.stored << "\n"
            << testing_support::slurp(LiveStrip::outFile()).substr(0, 400)
            << testing_support::slurp(LiveStrip::errFile());

        ChildProcess ports({"/bin/sh", "-c", "jack_lsp -c"});
        ports.wait();
        for (const char* wire :
             {"system:capture_1\n   vostral_live_test:in_1", "system:capture_2\n   vostral_live_test:in_2",
              "vostral_live_test:out_1\n   system:playback_1",
              "vostral_live_test:out_2\n   system:playback_2"})
            EXPECT_NE(ports.output().find(wire), std::string::npos) << wire << "\n" << ports.output();

        close(w);
        ASSERT_TRUE(strip.exited(std::chrono::seconds(5))) << "the strip ends when its window is closed";
        EXPECT_EQ(strip.status(), 0) << testing_support::slurp(LiveStrip::errFile());
        defaults().remove(kScaleKey);
    }
}

TEST_F(LiveTest, TheGripResizesThePollStopsWhileUnmappedAndResumesWithOneTimer) {
    LiveStrip strip;
    const Window w = strip.window();
    ASSERT_NE(w, 0u) << testing_support::slurp(LiveStrip::errFile());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    const std::string id = std::to_string(w);
    xdotool("mousemove --window " + id + " 1275 655 mousedown 1");
    xdotool("mousemove_relative -- 320 0");
    // The static artwork is drawn afresh at each new scale, which takes a moment on a busy machine.
    for (const auto end = Clock::now() + std::chrono::seconds(5);
         Clock::now() < end && size(w) != std::make_pair(1600, 825);)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(size(w), std::make_pair(1600, 825)) << "scale 1.25 while dragging";
    EXPECT_FALSE(defaults().object(kScaleKey).has_value()) << "stored only on release";
    xdotool("mouseup 1");
    for (const auto end = Clock::now() + std::chrono::seconds(5);
         Clock::now() < end && !defaults().object(kScaleKey);)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_DOUBLE_EQ(defaults().doubleForKey(kScaleKey), 1.25);

    XUnmapWindow(x, w);
    XSync(x, False);
    // The static artwork is drawn afresh at the new scale first, which takes a moment.
    const auto hidden = statsOnceTimerIs(0);
    EXPECT_EQ(hidden.timer, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    EXPECT_EQ(LiveStrip::stats().polls, hidden.polls) << "no polls while unmapped";

    XMapWindow(x, w);
    XSync(x, False);
    const auto shown = statsOnceTimerIs(1);
    EXPECT_EQ(shown.timer, 1);
    EXPECT_EQ(shown.starts, 2) << "started at the first map and again now";
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    const long rate = (LiveStrip::stats().polls - shown.polls) / 2;
    EXPECT_GE(rate, 15) << "30 polls a second, less when the machine is busy";
    EXPECT_LE(rate, 32) << "one timer, not two";

    close(w);
    ASSERT_TRUE(strip.exited(std::chrono::seconds(5)));
    EXPECT_EQ(strip.status(), 0) << testing_support::slurp(LiveStrip::errFile());
}

// One port's range for one direction, as `jack_lsp -l` prints it: "port capture latency = [ 256 256 ]".
std::pair<long, long> latencyOf(const std::string& listing, const std::string& port, const char* mode) {
    const size_t at = listing.find(port + "\n");
    const std::string rest = at == std::string::npos ? "" : listing.substr(at);
    std::smatch m;
    const std::regex line(std::string("port ") + mode + " latency = \\[ (\\d+) (\\d+) \\]");
    if (!std::regex_search(rest, m, line)) return {-1, -1};
    return {std::stol(m[1]), std::stol(m[2])};
}

// 281 frames at the dummy server's 48 kHz: what the strip reports, added on the far side of each port.
TEST_F(LiveTest, ItsPortsCarryTheStripsLatency) {
    LiveStrip strip({"--fresh"});
    const Window w = strip.window();
    ASSERT_NE(w, 0u) << slurp(LiveStrip::errFile());
    ChildProcess lsp({"/bin/sh", "-c", "jack_lsp -l"});
    lsp.wait();
    const std::string& listing = lsp.output();
    const std::string name = "vostral_live_test:";
    for (const char* ch : {"1", "2"}) {
        const auto inCapture = latencyOf(listing, name + "in_" + ch, "capture");
        const auto outCapture = latencyOf(listing, name + "out_" + ch, "capture");
        const auto inPlayback = latencyOf(listing, name + "in_" + ch, "playback");
        const auto outPlayback = latencyOf(listing, name + "out_" + ch, "playback");
        EXPECT_EQ(outCapture.first - inCapture.first, 281) << listing;
        EXPECT_EQ(outCapture.second - inCapture.second, 281) << listing;
        EXPECT_EQ(inPlayback.first - outPlayback.first, 281) << listing;
        EXPECT_EQ(inPlayback.second - outPlayback.second, 281) << listing;
    }
    close(w);
    ASSERT_TRUE(strip.exited(std::chrono::seconds(5)));
}

// A parameter's value in a state file, as `vostral state show` prints it; empty when it holds none.
std::string valueIn(const fs::path& file, const std::string& name = "DRIVE") {
    ChildProcess show({VOSTRAL_CLI, "state", "show", file.string()});
    show.wait();
    std::smatch m;
    const std::regex line("\n  " + name + " +([-0-9.]+)");
    return std::regex_search(show.output(), m, line) ? m[1].str() : "";
}

TEST_F(LiveTest, AKnobTurnedInTheWindowIsInTheStateFileAfterClosing) {
    const fs::path file = settings.folder() / "s.aupreset";
    LiveStrip strip({"--state", file.string()});
    const Window w = strip.window();
    ASSERT_NE(w, 0u) << slurp(LiveStrip::errFile());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const std::string id = std::to_string(w);
    xdotool("mousemove --window " + id + " 124 260 mousedown 1");  // DRIVE, up by 90 of its 180 pixels
    xdotool("mousemove_relative -- 0 -90");
    xdotool("mouseup 1");
    close(w);
    ASSERT_TRUE(strip.exited(std::chrono::seconds(5)));
    EXPECT_EQ(strip.status(), 0) << slurp(LiveStrip::errFile());
    EXPECT_EQ(valueIn(file), "30");
}

// A right-click's "Enter value…" opens an edit field over the knob; what is typed there is applied on
// Return, and the keys step back and forth through it.
TEST_F(LiveTest, AValueTypedAfterARightClickIsAppliedAndTheKeysUndoIt) {
    const fs::path file = settings.folder() / "typed.aupreset";
    struct Run {
        const char* keys;
        const char* expected;
    };
    for (const Run& run : {Run{"", "1200"}, Run{"ctrl+z", "1340"}, Run{"ctrl+z ctrl+shift+z", "1200"}}) {
        fs::remove(file);
        LiveStrip strip({"--state", file.string()});
        const Window w = strip.window();
        ASSERT_NE(w, 0u) << slurp(LiveStrip::errFile());
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        xdotool("mousemove --window " + std::to_string(w) + " 182 575 click 3");  // EQ MID FREQ
        xdotool("key Down Return");                                               // "Enter value…"
        xdotool("type 1.2k");
        xdotool("key Return");
        // One chord at a time, each after the window has taken the one before.
        std::istringstream chords(run.keys);
        for (std::string chord; chords >> chord;) xdotool("key " + chord);
        close(w);
        ASSERT_TRUE(strip.exited(std::chrono::seconds(5)));
        EXPECT_EQ(strip.status(), 0) << slurp(LiveStrip::errFile());
        EXPECT_EQ(valueIn(file, "EQ MID FREQ"), run.expected) << "keys: " << run.keys;
    }
}

// Each run writes the client's state on close; the next run starts from it unless told to start afresh.
TEST_F(LiveTest, TheNextStartRestoresTheLastStateUnlessFresh) {
    const fs::path remembered = settings.folder() / "vostral" / "live" / "vostral_live_test.aupreset";
    struct Run {
        std::vector<std::string> args;
        const char* drive;
    };
    for (const Run& run : {Run{{"--set", "DRIVE=25"}, "25"}, Run{{}, "25"}, Run{{"--fresh"}, "0"},
                           Run{{"--set", "DRIVE=12"}, "12"}, Run{{"--preset", "Init"}, "0"}}) {
        LiveStrip strip(run.args);
        const Window w = strip.window();
        ASSERT_NE(w, 0u) << slurp(LiveStrip::errFile());
        close(w);
        ASSERT_TRUE(strip.exited(std::chrono::seconds(5)));
        EXPECT_EQ(strip.status(), 0) << slurp(LiveStrip::errFile());
        EXPECT_EQ(valueIn(remembered), run.drive) << (run.args.empty() ? "no options" : run.args[0]);
    }
}

TEST_F(LiveTest, ARefusedStateFileStopsItBeforeTheWindowOpens) {
    const fs::path file = settings.folder() / "broken.aupreset";
    std::ofstream(file) << "not a property list";
    ChildProcess live(
        {"/bin/sh", "-c", std::string(VOSTRAL_CLI) + " live --state " + file.string() + " 2>&1"});
    EXPECT_EQ(live.wait(), 1);
    EXPECT_NE(live.output().find("is not a property list"), std::string::npos) << live.output();
    EXPECT_EQ(slurp(file), "not a property list") << "left as it was";
}

TEST_F(LiveTest, WithoutAJackServerItSaysSoInOneSentence) {
    setenv("JACK_DEFAULT_SERVER", "vostral_no_such_server", 1);
    ChildProcess live({"/bin/sh", "-c", std::string(VOSTRAL_CLI) + " live 2>&1"});
    const int status = live.wait();
    setenv("JACK_DEFAULT_SERVER", jack.name().c_str(), 1);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(
        live.output(),
        "vostral: No JACK server is running; start one (for example jackd or qjackctl) and try again.\n");
}

}  // namespace
