// The built `vostral` program, run as a user runs it, on small files made in a temporary folder.
#include <gtest/gtest.h>
#include <signal.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "support/CommandRun.h"
#include "support/DeepPropertyList.h"
#include "support/IsolatedSettings.h"
#include "support/Signals.h"
#include "support/SoundFile.h"
#include "support/TemporaryFolder.h"

namespace fs = std::filesystem;

namespace {

// Generated files use this rate unless a test passes another, and the expected tail lengths are
// computed from it.
constexpr double kRate = 48000.0;
// The expected messages spell this length out as "24000 frames" and "0.50 s", so a change here has
// to be carried into those strings as well.
constexpr int kFrames = 24000;  // half a second
// The strip's reported latency at 48 kHz: density look-ahead, limiter look-ahead and fixed stage delays.
constexpr int kLatencyAt48k = 281;

using testing_support::Outcome;
using testing_support::quoted;
using testing_support::slurp;
using Audio = testing_support::SoundFile;

// ASSERT_TRUE returns from this helper alone, so a test that calls it goes on after a failed
// write. Called from SetUp, though, the fatal failure keeps the test body from running.
void writeAudio(const fs::path& path, const Audio& a) {
    ASSERT_TRUE(testing_support::writeSoundFile(path, a)) << sf_strerror(nullptr);
}

// A function that returns a value cannot use the ASSERT macros, so an unreadable file marks the
// test as failed here and the empty signal is still handed back.
Audio readAudio(const fs::path& path) {
    Audio a = testing_support::readSoundFile(path);
    if (a.channels.empty()) ADD_FAILURE() << "cannot read " << path;
    return a;
}

// Half a second of a voice-like stereo test signal: different tones and noise on each side.
Audio testSignal(int channels = 2, int format = SF_FORMAT_WAV | SF_FORMAT_FLOAT, double rate = kRate) {
    Audio a;
    a.format = format;
    a.rate = rate;
    // Channel 0 gets 220 Hz with noise seed 7, channel 1 gets 440 Hz with seed 8, and so on, so
    // swapped or mixed sides show up in a comparison. The length is fixed in frames, not in
    // seconds: at 44100 Hz the same 24000 frames last 0.54 s.
    for (int c = 0; c < channels; ++c) {
        std::vector<float> x = signals::sine(220.0 * (c + 1), rate, kFrames, 0.3);
        const std::vector<float> n = signals::whiteNoise(kFrames, 0.05, 7u + static_cast<unsigned>(c));
        for (size_t i = 0; i < x.size(); ++i) x[i] += n[i];
        a.channels.push_back(std::move(x));
    }
    return a;
}

// The user's own presets, and everything else kept per user, in a folder of this test's own.
const testing_support::IsolatedSettings settings("vostral_cli");

// Googletest builds a new fixture object for each test, so each starts with its own folder holding
// just in.wav. Tests run the program through a shell command, then check its exit status, its two
// output streams, the files it wrote and the names left in the folder.
class VostralCli : public testing::Test {
  protected:
    // This file counts as an entry in each folder listing below, such as the three names the
    // interruption test waits for.
    void SetUp() override { writeAudio(dir / "in.wav", testSignal()); }

    Outcome run(const std::vector<std::string>& arguments) const { return runIn("", arguments); }

    // Runs the program from `folder` (empty: here), so relative spellings can be tried.
    Outcome runIn(const fs::path& folder, const std::vector<std::string>& arguments) const {
        // The cd belongs to the same shell command, so the test process keeps its own working
        // directory, and && stops the program from running in the wrong place if the cd fails.
        std::string command = folder.empty() ? "" : "cd " + quoted(folder.string()) + " && ";
        command += quoted(VOSTRAL_CLI);
        // Each argument is quoted separately, which keeps names with spaces, such as "Lead Vocal -
        // Bright", as one argument.
        for (const std::string& a : arguments) command += " " + quoted(a);
        // The tests that compare entries() before and after a run depend on this call leaving
        // nothing of its own in the folder.
        return testing_support::runCommand(command, dir);
    }

    // Renders in.wav into `name` with the given options and reads the result back.
    Audio render(const std::string& name, std::vector<std::string> options) const {
        // The input is fixed to in.wav; a test that needs another source builds its arguments and
        // calls run() itself.
        std::vector<std::string> arguments = {"render", path("in.wav"), path(name)};
        arguments.insert(arguments.end(), options.begin(), options.end());
        const Outcome r = run(arguments);
        // A failed run does not end the test here, so the program's error text is reported first
        // and readAudio then adds its own failure if no file was written.
        EXPECT_EQ(r.status, 0) << r.err;
        return readAudio(dir / name);
    }

    std::string path(const std::string& name) const { return (dir / name).string(); }

    // Lists the top level only: a subfolder appears as one name and changes inside it go unseen,
    // so tests that use subfolders count their files separately.
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
        // Directory iteration has no set order, so the names are sorted to be comparable with a
        // fixed list or an earlier snapshot.
        std::sort(names.begin(), names.end());
        return names;
    }

    // Has to stay above `dir`: members are initialised in the order they are declared, and `dir`
    // takes its value from this one.
    testing_support::TemporaryFolder scratch{"vostral-cli"};
    const fs::path dir = scratch.path();
};

}  // namespace

// With the limiter off, Init passes audio through unchanged, which makes the latency measurable to
// the sample. The default render hides it; --no-align leaves it in, so 24000 input frames become
// 24281. Later tests rely on the same pass-through to compare output with input exactly.
TEST_F(VostralCli, InitWithoutLimiterIsTheInputAndNoAlignShowsTheLatency) {
    const Audio in = readAudio(dir / "in.wav");
    const Audio aligned = render("aligned.wav", {"--preset", "Init", "--set", "LIMITER=0"});
    // WAV is written as RF64 that falls back to a WAV when it stays under 4 GiB: the extensible form.
    EXPECT_EQ(aligned.format, SF_FORMAT_WAVEX | SF_FORMAT_FLOAT);
    EXPECT_EQ(aligned.channels, in.channels);  // bit for bit, same length

    const Audio raw = render("raw.wav", {"--preset", "Init", "--set", "LIMITER=0", "--no-align"});
    // Fatal on purpose: the loop below reads right up to this length, and a shorter result would
    // be read past its end.
    ASSERT_EQ(raw.frames(), in.frames() + kLatencyAt48k);
    for (size_t c = 0; c < 2; ++c) {
        // The first 281 frames must be exact silence, and the input must follow from frame 281 on,
        // bit for bit.
        EXPECT_EQ(signals::peak(raw.channels[c], 0, kLatencyAt48k), 0.0);
        EXPECT_TRUE(std::equal(in.channels[c].begin(), in.channels[c].end(),
                               raw.channels[c].begin() + kLatencyAt48k));
    }
}

// Besides the channel count, this covers spelling: the preset and parameter names are given in
// lower case, and the switch is set with the word "off" instead of 0.
TEST_F(VostralCli, MonoFileRendersMonoAndUnchanged) {
    writeAudio(dir / "mono.wav", testSignal(1));
    ASSERT_EQ(
        run({"render", path("mono.wav"), path("out.wav"), "--preset", "init", "--set", "limiter=off"}).status,
        0);
    // Comparing the whole channel lists also checks their number, so a mono take written out as
    // two equal channels would fail.
    EXPECT_EQ(readAudio(dir / "out.wav").channels, readAudio(dir / "mono.wav").channels);
}

// The 24000 frames split evenly into 375 blocks of 64, but into five blocks of 4096 plus a last
// one of 3520, so a short final block is covered too. The samples must be equal exactly, not just
// close.
TEST_F(VostralCli, BlockSizeDoesNotChangeTheResult) {
    const std::vector<std::string> settings = {"--preset", "Lead Vocal - Bright", "--set", "OPTO MODE=Limit"};
    std::vector<std::string> small = settings, large = settings;
    small.insert(small.end(), {"--block", "64"});
    large.insert(large.end(), {"--block", "4096"});
    const Audio a = render("64.wav", small);
    const Audio b = render("4096.wav", large);
    EXPECT_EQ(a.channels, b.channels);
    // Without this check, two renders that both left the input untouched would pass the comparison
    // above.
    EXPECT_NE(a.channels, readAudio(dir / "in.wav").channels);  // the preset did change the sound
}

// The same settings are rendered twice. Without --monitor the file must equal plain Init, sample
// for sample and in length; with it, the effects must be present and the file must go on past the
// input's end.
TEST_F(VostralCli, ReverbAndDelayAreHeardLiveButNeverRecorded) {
    const std::vector<std::string> monitor = {"--preset", "Init",     "--set", "REVERB=On",
                                              "--set",    "DELAY=On", "--set", "DELAY FEEDBACK=0"};
    const Audio plain = render("plain.wav", {"--preset", "Init"});
    const Audio offline = render("offline.wav", monitor);
    EXPECT_EQ(offline.channels, plain.channels);

    std::vector<std::string> live = monitor;
    live.push_back("--monitor");
    const Audio heard = render("live.wav", live);
    // Tail: reverb 1.83 s × 1.2 + 0.2 s outlasts two 1/8D repeats (0.85 s) at 120 BPM.
    const auto tail = static_cast<size_t>(std::lround((1.83 * 1.2 + 0.2) * kRate));
    ASSERT_EQ(heard.frames(), plain.frames() + tail);
    // Only the part that overlaps the input is compared; the whole channels would differ by their
    // length alone and prove nothing about the sound.
    std::vector<float> start(heard.channels[0].begin(), heard.channels[0].begin() + kFrames);
    EXPECT_NE(start, plain.channels[0]);
    // The window is the first 0.1 s after the input has ended, where only the tail can make a
    // sound.
    EXPECT_GT(signals::rms(heard.channels[0], kFrames, kFrames + 4800), 1e-3);  // the reverb rings on
}

// No --tempo means 120 BPM. A dotted eighth is three quarters of a beat: 0.375 s at 120 BPM and
// 0.75 s at 60. The tails are thus 0.85 s and 1.6 s, for 64800 and 100800 frames in all. The fixed
// 0.1 s does not scale, so halving the tempo does not simply double the tail.
TEST_F(VostralCli, TempoReachesTheDelayThroughTheHostCallback) {
    // Two repeats of a dotted eighth plus 0.1 s: the tail follows the tempo the host reports.
    const std::vector<std::string> delay = {"--preset",         "Init",     "--set", "DELAY=On", "--set",
                                            "DELAY FEEDBACK=0", "--monitor"};
    std::vector<std::string> slow = delay;
    slow.insert(slow.end(), {"--tempo", "60"});
    const Audio at120 = render("120.wav", delay);
    const Audio at60 = render("60.wav", slow);
    EXPECT_EQ(at120.frames(), static_cast<size_t>(kFrames + std::lround((2 * 0.375 + 0.1) * kRate)));
    EXPECT_EQ(at60.frames(), static_cast<size_t>(kFrames + std::lround((2 * 0.75 + 0.1) * kRate)));
}

TEST_F(VostralCli, SavedStateRendersLikeTheSettingsItWasSavedFrom) {
    // The same list goes to `state save` and to the direct render at the end, so the two sides
    // cannot drift apart when it is edited.
    const std::vector<std::string> settings = {"--preset", "rap vocal",       "--set", "DRIVE=12",
                                               "--set",    "OPTO MODE=Limit", "--set", "DELAY TIME=1/4"};
    std::vector<std::string> save = {"state", "save", path("rap.aupreset")};
    save.insert(save.end(), settings.begin(), settings.end());
    ASSERT_EQ(run(save).status, 0);
    // This tag appears in the XML form of a property list and not in the binary one, so the check
    // also pins the form that is saved.
    EXPECT_NE(slurp(dir / "rap.aupreset").find("<plist"), std::string::npos);

    const Outcome show = run({"state", "show", path("rap.aupreset")});
    ASSERT_EQ(show.status, 0) << show.err;
    // The lines cover three sources: the preset's own name although it was asked for in lower
    // case, the values set by option, and GATE THRESHOLD, which no option sets and so comes from
    // the preset. Choices are shown by position counted from 0: 1/4 is the fifth delay time, hence
    // 4.
    for (const char* line :
         {"name:       Rap Vocal", "component:  aufx Vstl Zura", "values:     46", "  DRIVE            12\n",
          "  OPTO MODE        1 (Limit)\n", "  DELAY TIME       4 (1/4)\n", "  GATE THRESHOLD   -44 dB\n"})
        EXPECT_NE(show.out.find(line), std::string::npos) << line << "\n" << show.out;

    const Audio fromState = render("state.wav", {"--state", path("rap.aupreset")});
    const Audio fromSettings = render("settings.wav", settings);
    EXPECT_EQ(fromState.channels, fromSettings.channels);
}

TEST_F(VostralCli, ListsParametersAndPresets) {
    const Outcome params = run({"params"});
    ASSERT_EQ(params.status, 0) << params.err;
    EXPECT_NE(params.out.find(" 40  DELAY TIME"), std::string::npos);
    EXPECT_NE(params.out.find("1/16, 1/16D, 1/8, 1/8D, 1/4, 1/4D, 1/2"), std::string::npos);
    EXPECT_NE(params.out.find(" 47  GR METER"), std::string::npos);
    EXPECT_EQ(std::count(params.out.begin(), params.out.end(), '\n'), 51);  // heading and 50 parameters
    const Outcome presets = run({"presets"});
    ASSERT_EQ(presets.status, 0) << presets.err;
    EXPECT_NE(presets.out.find("  0  Init\n"), std::string::npos);
    EXPECT_NE(presets.out.find(" 12  TRACK - MONITOR\n"), std::string::npos);
    // Presets 0 to 12 and no further line, so this holds only while the user's preset folder has
    // nothing to list.
    EXPECT_EQ(std::count(presets.out.begin(), presets.out.end(), '\n'), 13);
}

TEST_F(VostralCli, TheUsersOwnPresetsAreListedAndRenderedByName) {
    // `settings` is the object at file level here, while several other tests hide it behind a
    // local list of options with the same name. Its folder is shared by the tests of this process,
    // unlike the fixture's temporary one.
    const fs::path folder = settings.folder() / "Vostral" / "Presets";
    fs::create_directories(folder);
    const std::string file = (folder / "Warm Take.aupreset").string();
    // The options come before the file name here and after it in the saved-state test, so both
    // orders have to keep working.
    const Outcome saved = run({"state", "save", "--set", "DRIVE=20", "--set", "EQ LOW=3", file});
    ASSERT_EQ(saved.status, 0) << saved.err;

    const Outcome presets = run({"presets"});
    ASSERT_EQ(presets.status, 0) << presets.err;
    // The user's presets follow straight after the last factory line, under a heading with their
    // folder, and carry no number. The name shown is the file name without its extension.
    EXPECT_NE(
        presets.out.find(" 12  TRACK - MONITOR\nYour presets, in " + folder.string() + ":\n     Warm Take\n"),
        std::string::npos)
        << presets.out;
    const Audio byName = render("by-name.wav", {"--preset", "warm take"});
    EXPECT_EQ(byName.channels, render("by-state.wav", {"--state", file}).channels);
    // Rules out that both renders above merely fell back to Init and were equal for that reason.
    EXPECT_NE(byName.channels, render("init.wav", {"--preset", "Init"}).channels);
    // The folder outlives this test's fixture. Left in place, it would add lines to the preset
    // list and break the count of 13 in the listing test if that ran later in the same process.
    fs::remove_all(folder);
}

// The sample format is the input's unless --format names another. WAV input is written as WAVEX,
// for the reason given in the first test, so the expected values differ from the format the input
// was made with.
TEST_F(VostralCli, OutputKeepsTheInputFormatUnlessToldOtherwise) {
    writeAudio(dir / "in24.wav", testSignal(2, SF_FORMAT_WAV | SF_FORMAT_PCM_24));
    writeAudio(dir / "in.aiff", testSignal(2, SF_FORMAT_AIFF | SF_FORMAT_PCM_16));
    writeAudio(dir / "in.flac", testSignal(2, SF_FORMAT_FLAC | SF_FORMAT_PCM_24));
    struct Case {
        const char* in;
        const char* out;
        std::vector<std::string> options;
        int format;
    };
    const Case cases[] = {
        {"in24.wav", "a.wav", {}, SF_FORMAT_WAVEX | SF_FORMAT_PCM_24},
        {"in24.wav", "b.wav", {"--format", "float"}, SF_FORMAT_WAVEX | SF_FORMAT_FLOAT},
        {"in.aiff", "c.aiff", {}, SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
        {"in.flac", "d.flac", {"--format", "16"}, SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
        {"in.wav",
         "e.out",
         {"--format", "24"},
         SF_FORMAT_WAVEX | SF_FORMAT_PCM_24},  // no known extension: IN's
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = {"render", path(c.in), path(c.out)};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const Outcome r = run(arguments);
        // Fatal, because the checks after it read the file this run should have written.
        ASSERT_EQ(r.status, 0) << c.out << ": " << r.err;
        const Audio a = readAudio(dir / c.out);
        EXPECT_EQ(a.format, c.format) << c.out;
        EXPECT_EQ(a.frames(), static_cast<size_t>(kFrames)) << c.out;
    }
}

TEST_F(VostralCli, PrintsASummaryLine) {
    const Outcome r = run({"render", path("in.wav"), path("out.wav"), "--preset", "Bass DI"});
    ASSERT_EQ(r.status, 0) << r.err;
    // rfind with position 0 can match only at the very start, which makes this a "starts with"
    // test.
    EXPECT_EQ(r.out.rfind(path("out.wav") + ": 0.50 s, peak ", 0), 0u) << r.out;
    // Only the text between the measurements is checked, so the figures may change. The minus sign
    // after GR does matter: this preset has to reduce the gain of the test signal.
    for (const char* part : {" dBFS, true peak ", " dBTP, ", " LUFS, GR -", " dB, ", "x realtime\n"})
        EXPECT_NE(r.out.find(part), std::string::npos) << part << " in " << r.out;
    EXPECT_TRUE(r.err.empty()) << r.err;  // no progress bar: stderr is no terminal here
}

// Each case must end with status 1, a single line on stderr, nothing on stdout and an unchanged
// folder. The bad inputs are made first so that each run meets just one problem.
TEST_F(VostralCli, ErrorsSayWhatIsWrongAndLeaveNoOutput) {
    writeAudio(dir / "three.wav", testSignal(3));
    writeAudio(dir / "low.wav", testSignal(2, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 4000.0));
    std::ofstream(dir / "text.wav") << "not audio at all";
    std::ofstream(dir / "junk.aupreset") << "not a property list";
    // This one is a well-formed property list, so it gets past the check that stops junk.aupreset
    // and is turned down only when the strip is given the state.
    std::ofstream(dir / "other.aupreset")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
           "<key>version</key><integer>0</integer><key>type</key><integer>1635083896</integer>"
           "<key>subtype</key><integer>1</integer><key>manufacturer</key><integer>1</integer>"
           "</dict></plist>\n";
    // Has to come after the bad files are written and before the first run, since it is the
    // listing each failed run must leave unchanged.
    const std::vector<std::string> before = entries();
    const std::string in = path("in.wav"), out = path("out.wav");
    struct Case {
        std::vector<std::string> arguments;
        // Compared as the start of stderr, not the whole of it: for text.wav the reason after "as
        // audio: " is left open.
        std::string message;
    };
    const Case cases[] = {
        {{path("missing.wav"), out},
         "vostral: Cannot read " + path("missing.wav") + ": No such file or directory.\n"},
        {{path("text.wav"), out}, "vostral: Cannot read " + path("text.wav") + " as audio: "},
        {{path("three.wav"), out},
         "vostral: " + path("three.wav") + " has 3 channels; the strip takes mono or stereo files.\n"},
        {{path("low.wav"), out}, "vostral: The strip does not run at 4000 Hz; it takes 8000 to 768000 Hz.\n"},
        {{in, out, "--preset", "Lead Vocal"},
         "vostral: There is no factory preset \"Lead Vocal\"; did you mean \"Lead Vocal - Warm\" or \"Lead "
         "Vocal - Bright\"?\n"},
        {{in, out, "--preset", "13"},
         "vostral: There is no factory preset number 13; they are numbered 0 to 12.\n"},
        {{in, out, "--set", "DRIV=3"}, "vostral: There is no parameter \"DRIV\"; did you mean \"DRIVE\"?\n"},
        {{in, out, "--set", "OPTO MODE=Limt"},
         "vostral: OPTO MODE has no value \"Limt\"; did you mean \"Limit\"?\n"},
        {{in, out, "--set", "DRIVE=75"}, "vostral: DRIVE takes 0 to 60, not 75.\n"},
        {{in, out, "--set", "GR METER=-3"},
         "vostral: GR METER is a meter that the strip writes itself; it cannot be set.\n"},
        {{in, out, "--state", path("junk.aupreset")},
         "vostral: The state file " + path("junk.aupreset") +
             " is not a property list holding a saved state.\n"},
        {{in, out, "--state", path("other.aupreset")},
         "vostral: The strip did not accept the state in " + path("other.aupreset") +
             ": it was saved by another component or version (status -10851).\n"},
        {{in, out, "--state", path("absent.aupreset")},
         "vostral: Cannot read the state file " + path("absent.aupreset") + ": No such file or directory.\n"},
        {{in, path("no-folder/out.wav")},
         "vostral: Cannot write " + path("no-folder/out.wav") + ": No such file or directory.\n"},
        {{in, path("out.flac"), "--format", "float"},
         "vostral: A FLAC file cannot hold float samples; choose another with --format 24 or 16.\n"},
        {{in, out, "--bundle", path("Nothing.component")},
         "vostral: Cannot find the bundle " + path("Nothing.component") + ".\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = {"render"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const Outcome r = run(arguments);
        EXPECT_EQ(r.status, 1) << c.message;
        EXPECT_EQ(r.err.substr(0, c.message.size()), c.message);
        // The comparison above looks only at the beginning, so this is what catches a second
        // message or a line break further on.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;  // one sentence, one line
        EXPECT_TRUE(r.out.empty()) << r.out;
        EXPECT_EQ(entries(), before) << c.message;  // no OUT, no temporary file
    }
    // A missing output path is a mistake in the command itself and gives 2, while a well-formed
    // command that cannot be carried out gives 1.
    EXPECT_EQ(run({"render", in}).status, 2);  // a usage error
    EXPECT_EQ(entries(), before);
}

TEST_F(VostralCli, DemoWritesTheInputAndOneFilePerPresetWithATable) {
    const Outcome r = run({"demo", "--out", path("demo"), "--seconds", "1"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator(dir / "demo")) files.push_back(e.path().filename().string());
    std::sort(files.begin(), files.end());
    // Thirteen presets and the input. Fatal, because fixed positions are read below; digits sort
    // before letters, so the numbered files come first and input.wav last.
    ASSERT_EQ(files.size(), 14u);
    EXPECT_EQ(files.front(), "00-init.wav");
    EXPECT_EQ(files[1], "01-lead-vocal-warm.wav");
    EXPECT_EQ(files[12], "12-track-monitor.wav");
    EXPECT_EQ(files.back(), "input.wav");
    const Audio input = readAudio(dir / "demo" / "input.wav");
    EXPECT_EQ(input.rate, 48000.0);
    EXPECT_EQ(input.channels.size(), 2u);
    // Equal lengths show that the demo renders are aligned and carry no monitoring tail.
    EXPECT_EQ(readAudio(dir / "demo" / "05-podcast-voice.wav").frames(), input.frames());
    for (const char* row : {"  0  Init ", "  4  Rap Vocal ", " 12  TRACK - MONITOR "})
        EXPECT_NE(r.out.find(row), std::string::npos) << row << " in\n" << r.out;
    // Puts the demo's table into the test log, where it can be read.
    std::cout << r.out;
}

// A state file nested far beyond anything real is refused like any other unreadable state file.
TEST_F(VostralCli, StateFileNestedTooDeeplyIsRefusedWithTheOrdinaryError) {
    // Both encodings of a property list are tried, each 100000 levels deep. A reader that called
    // itself once per level would need as many stack frames, so an ordinary exit status and
    // message show that the depth was handled without a crash.
    const std::pair<const char*, std::string> files[] = {
        {"deep.aupreset", testing_support::DeepPropertyList::xml(100000)},
        {"deep-binary.aupreset", testing_support::DeepPropertyList::binary(100000)},
    };
    for (const auto& [name, bytes] : files) {
        // Binary mode and a std::string keep the bytes exact, zero bytes included.
        std::ofstream(dir / name, std::ios::binary) << bytes;
        const Outcome show = run({"state", "show", path(name)});
        EXPECT_EQ(show.status, 1) << name;
        EXPECT_EQ(show.err, "vostral: The state file " + path(name) +
                                " is not a property list holding a saved state.\n")
            << name;
    }
}

namespace {

// A copy that stopped part way, its header still promising all: `keep` of the audio bytes that follow
// a header of `header` bytes (all of it, with a fraction of 0) remain.
void cutShort(const fs::path& from, const fs::path& to, double keep, uintmax_t header = 0) {
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    const uintmax_t size = fs::file_size(from);
    // `keep` runs from 0 to 1 and `header` must not exceed the file size, since the unsigned
    // subtraction would wrap. For 24000 frames of 24-bit stereo the audio is 144000 bytes: passing
    // size - 144000 with a fraction of 0 leaves just the header. With `header` at 0 the fraction
    // applies to the whole file, so half of it includes the header.
    fs::resize_file(to, header + static_cast<uintmax_t>(static_cast<double>(size - header) * keep));
}

// A minute of 16-bit stereo noise: long enough that a render is still running when it is stopped.
void writeLongFile(const fs::path& path) {
    testing_support::SoundFileWriter file(path, 2, kRate, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    ASSERT_TRUE(file.isOpen());
    // One second of interleaved stereo, 96000 samples, is written 60 times as 48000 frames, so the
    // whole minute never has to be in memory.
    const std::vector<float> noise = signals::whiteNoise(2 * 48000, 0.3, 11u);
    for (int second = 0; second < 60; ++second) file.write(noise.data(), 48000);
}

}  // namespace

// One file is reached through a plain name, a relative path, a symbolic link, a hard link, a
// linked folder and an absolute path. Comparing path text would miss several of these. Each must
// be refused with the output spelled as it was typed, leaving the input's bytes as they were.
TEST_F(VostralCli, OutputThatIsTheInputByAnyNameIsRefusedAndTheInputKept) {
    fs::create_directory(dir / "takes");
    fs::copy_file(dir / "in.wav", dir / "takes" / "a.wav");
    // The target is relative to the link's own folder, so it means takes/a.wav wherever the test
    // runs.
    fs::create_symlink("a.wav", dir / "takes" / "link.wav");
    // A hard link is a second name for the same file with no link to follow; resolving paths does
    // not reveal it, only the identity of the file does.
    fs::create_hard_link(dir / "takes" / "a.wav", dir / "takes" / "hard.wav");
    fs::create_directory_symlink(dir / "takes", dir / "linked-folder");
    const std::string original = slurp(dir / "takes" / "a.wav");
    const std::vector<std::string> before = entries();
    struct Case {
        std::string output;
    };
    const Case cases[] = {{"./a.wav"},
                          {"a.wav"},
                          {"link.wav"},
                          {"hard.wav"},
                          {"../linked-folder/a.wav"},
                          {(dir / "takes" / "a.wav").string()}};
    for (const Case& c : cases) {
        // Run from inside `takes`, because the relative spellings, including ../linked-folder,
        // only make sense from there.
        const Outcome r = runIn(dir / "takes", {"render", "a.wav", c.output, "--preset", "Rap Vocal"});
        EXPECT_EQ(r.status, 1) << c.output;
        EXPECT_EQ(r.err, "vostral: " + c.output +
                             " is the input file a.wav; choose another output, or add --overwrite-input to "
                             "replace the input with its render.\n");
        EXPECT_EQ(slurp(dir / "takes" / "a.wav"), original) << c.output;
        EXPECT_EQ(entries(), before) << c.output;
    }
    // a.wav, link.wav and hard.wav. entries() sees `takes` as one name, so a leftover file inside
    // it has to be looked for here.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "takes"), fs::directory_iterator()), 3);
}

TEST_F(VostralCli, OverwriteInputReplacesTheFileALinkNamesWithItsRender) {
    // The reference is rendered from in.wav before anything is replaced; take.wav is a copy of
    // that input, so its render must match.
    render("expected.wav", {"--preset", "Rap Vocal"});
    fs::copy_file(dir / "in.wav", dir / "take.wav");
    // Mode 0640 differs from the 0644 a new file commonly gets, so the check below can tell
    // whether the replaced file kept its permissions.
    fs::permissions(dir / "take.wav", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::create_symlink("take.wav", dir / "link.wav");
    const Outcome r =
        run({"render", path("take.wav"), path("link.wav"), "--preset", "Rap Vocal", "--overwrite-input"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::is_symlink(dir / "link.wav"));  // still a link, to the rendered take
    EXPECT_EQ(readAudio(dir / "take.wav").channels, readAudio(dir / "expected.wav").channels);
    EXPECT_EQ(fs::status(dir / "take.wav").permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // The exact list also shows that no temporary file stays behind after a successful
    // replacement.
    EXPECT_EQ(entries(), (std::vector<std::string>{"expected.wav", "in.wav", "link.wav", "take.wav"}));
}

// A shortened input is not a failure: what can be read is rendered, the summary is printed, and a
// warning with status 3 sets the run apart from a complete one (0) and a failed one (1).
TEST_F(VostralCli, CutShortFilesRenderWhatIsThereWarnAndExit3) {
    writeAudio(dir / "full.wav", testSignal(2, SF_FORMAT_WAV | SF_FORMAT_PCM_24));
    writeAudio(dir / "full.aiff", testSignal(2, SF_FORMAT_AIFF | SF_FORMAT_PCM_16));
    writeAudio(dir / "full.flac", testSignal(2, SF_FORMAT_FLAC | SF_FORMAT_PCM_16));
    struct Case {
        const char *full, *cut;
        double keep;
        // 24000 frames take 6 bytes each in 24-bit stereo and 4 in 16-bit. A value of 0 means the
        // cut is a fraction of the whole file, which also suits FLAC, whose compressed size is not
        // known beforehand.
        uintmax_t audioBytes;  // all the samples the header promises
    };
    const Case cases[] = {
        {"full.wav", "half.wav", 0.5, 0},
        {"full.aiff", "half.aiff", 0.5, 0},
        {"full.flac", "half.flac", 0.5, 0},
        {"full.wav", "no-data.wav", 0.0, kFrames * 6},
        {"full.aiff", "no-data.aiff", 0.0, kFrames * 4},
    };
    for (const Case& c : cases) {
        const uintmax_t size = fs::file_size(dir / c.full);
        // Taking the audio bytes off the full size gives the header length, which holds when the
        // samples are the last thing in the file.
        cutShort(dir / c.full, dir / c.cut, c.keep, c.audioBytes > 0 ? size - c.audioBytes : 0);
        const std::string out = path(std::string("out-") + c.cut);
        const Outcome r = run({"render", path(c.cut), out, "--preset", "Init", "--set", "LIMITER=Off"});
        EXPECT_EQ(r.status, 3) << c.cut << ": " << r.err;
        const std::string warning = "vostral: warning: " + path(c.cut) +
                                    " ends early: its header promises 24000 frames (0.50 s) but only ";
        EXPECT_EQ(r.err.substr(0, warning.size()), warning) << r.err;
        EXPECT_NE(r.err.find(" could be read; " + out + " holds the render of what was there.\n"),
                  std::string::npos)
            << r.err;
        EXPECT_NE(r.out.find(out + ": "), std::string::npos);  // the summary still comes
        // Init with the limiter off passes the audio through: OUT is what could be read.
        const Audio whole = readAudio(dir / c.full), rendered = readAudio(out);
        // With nothing kept, the limit of 1 demands exactly zero frames. Otherwise the render must
        // be shorter than the full file, which also keeps the comparison below within its bounds.
        ASSERT_LT(rendered.frames(), c.keep > 0 ? whole.frames() : 1u) << c.cut;
        // The number of readable frames depends on where the cut falls, so it is taken from the
        // render and then looked for in the warning, tying the two together.
        EXPECT_NE(r.err.find("only " + std::to_string(rendered.frames()) + " frames"), std::string::npos)
            << r.err;
        for (size_t ch = 0; ch < 2; ++ch)
            EXPECT_TRUE(std::equal(rendered.channels[ch].begin(), rendered.channels[ch].end(),
                                   whole.channels[ch].begin()))
                << c.cut;
    }
}

// The header claims 68719476735 frames, which as two channels of 4-byte floats would need about
// 550 GB. Memory therefore cannot be set aside from the claim, and the 24000 real frames must
// still come through unchanged with the warning and status 3.
TEST_F(VostralCli, FlacClaimingMoreFramesThanMemoryHoldsRendersItsAudio) {
    writeAudio(dir / "whole.flac", testSignal(2, SF_FORMAT_FLAC | SF_FORMAT_PCM_16));
    // STREAMINFO's 36-bit total sample count, from the low half of byte 21 on, set to 2^36 - 1.
    std::string bytes = slurp(dir / "whole.flac");
    ASSERT_EQ(bytes.substr(0, 4), "fLaC");
    // The upper half of this byte belongs to the bits-per-sample field and has to stay, so only
    // the low four bits are set. The next four bytes hold the other 32 bits of the count.
    bytes[21] = static_cast<char>(bytes[21] | 0x0F);
    bytes.replace(22, 4, "\xff\xff\xff\xff");
    std::ofstream(dir / "claims.flac", std::ios::binary) << bytes;
    const Outcome r =
        run({"render", path("claims.flac"), path("out.flac"), "--preset", "Init", "--set", "LIMITER=Off"});
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_NE(
        r.err.find("its header promises 68719476735 frames (1431655.77 s) but only 24000 frames (0.50 s)"),
        std::string::npos)
        << r.err;
    EXPECT_EQ(readAudio(dir / "out.flac").channels, readAudio(dir / "whole.flac").channels);
}

TEST_F(VostralCli, InterruptedRenderLeavesNoFileBehind) {
    writeLongFile(dir / "long.wav");
    // Ctrl-C, kill, a closed terminal and a quit from the keyboard.
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        // Started directly instead of through run(), so that the process id is the program's own
        // and the signal reaches it, not a shell in between.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::execl(VOSTRAL_CLI, VOSTRAL_CLI, "render", path("long.wav").c_str(), path("out.wav").c_str(),
                    "--preset", "Lead Vocal - Warm", "--monitor", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // Stopped once its temporary file is being written.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // in.wav, long.wav and the temporary file make three. Each round needs the folder back at
        // two names, which the last check of the round before confirms; a leftover would end this
        // wait at once.
        while (entries().size() < 3 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_EQ(entries().size(), 3u) << "no temporary file appeared";
        ::kill(child, signal);
        int status = 0;
        // Waiting for the child to end comes before the folder is listed, so its cleanup has
        // finished by then.
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // The program has to die of the signal itself, not tidy up and exit with a status of its
        // own, so that its parent can see it was interrupted.
        ASSERT_TRUE(WIFSIGNALED(status)) << "it finished before the signal: make long.wav longer";
        EXPECT_EQ(WTERMSIG(status), signal);  // a shell reports 128 + the signal
        EXPECT_EQ(entries(), (std::vector<std::string>{"in.wav", "long.wav"}));
    }
}

// Each good file is rendered again by itself with the same options and must match its batch result
// in format, rate and samples, so two jobs at once may not affect each other. The unreadable file
// costs only its own output and turns the overall status into 1.
TEST_F(VostralCli, BatchRendersEachFileAsAloneAndABadFileFailsAlone) {
    const std::vector<std::string> settings = {"--preset", "Backing Vocals", "--set", "DRIVE=20"};
    fs::create_directory(dir / "takes");
    for (int i = 0; i < 4; ++i) {
        // Takes 0 and 2 are mono, 1 and 3 are stereo, and take 3 runs at 44100 Hz, so a worker
        // that carried settings over from one file to the next would give itself away.
        Audio a = testSignal(i % 2 + 1, SF_FORMAT_WAV | SF_FORMAT_PCM_24, i == 3 ? 44100.0 : kRate);
        writeAudio(dir / "takes" / ("take" + std::to_string(i) + ".wav"), a);
    }
    std::ofstream(dir / "takes" / "broken.wav") << "not audio";
    std::vector<std::string> batch = {"render"};
    // The broken file comes second, so three good ones are still waiting when it fails.
    for (const char* name : {"take0.wav", "broken.wav", "take1.wav", "take2.wav", "take3.wav"})
        batch.push_back((dir / "takes" / name).string());
    batch.insert(batch.end(), {"--out-dir", path("out"), "-j", "2", "--suffix", "-strip"});
    batch.insert(batch.end(), settings.begin(), settings.end());
    const Outcome r = run(batch);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("vostral: Cannot read " + (dir / "takes" / "broken.wav").string() + " as audio: "),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("vostral: 1 of 5 files failed.\n"), std::string::npos) << r.err;
    for (int i = 0; i < 4; ++i) {
        const std::string name = "take" + std::to_string(i);
        // Stops at "0.5" because take 3 lasts 0.54 s and the others 0.50 s.
        EXPECT_NE(r.out.find(path("out/" + name + "-strip.wav") + ": 0.5"), std::string::npos) << r.out;
        std::vector<std::string> alone = {"render", (dir / "takes" / (name + ".wav")).string(),
                                          path(name + ".wav")};
        alone.insert(alone.end(), settings.begin(), settings.end());
        ASSERT_EQ(run(alone).status, 0);
        const Audio a = readAudio(dir / (name + ".wav")), b = readAudio(dir / "out" / (name + "-strip.wav"));
        EXPECT_EQ(a.format, b.format);
        EXPECT_EQ(a.rate, b.rate);
        EXPECT_EQ(a.channels, b.channels) << name;
    }
    EXPECT_FALSE(fs::exists(dir / "out" / "broken-strip.wav"));
    // Four results and nothing else: neither the failed file nor a temporary one leaves a trace.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "out"), fs::directory_iterator()), 4);

    // All good: 0. An input cut short, the rest good: 3.
    EXPECT_EQ(run({"render", path("in.wav"), path("take0.wav"), "--out-dir", path("again")}).status, 0);
    cutShort(dir / "in.wav", dir / "cut.wav", 0.5);
    // The folder already holds in.wav from the run before, so this also needs an existing output
    // to be replaced without complaint.
    EXPECT_EQ(run({"render", path("in.wav"), path("cut.wav"), "--out-dir", path("again")}).status, 3);
}

// Output names come from the input's file name and the suffix, not its folder, so clashes can be
// found before any audio is rendered. Both batches must stop there with status 1.
TEST_F(VostralCli, BatchThatWouldWriteOneFileTwiceOrOverAnotherInputDoesNotStart) {
    fs::create_directory(dir / "a");
    fs::create_directory(dir / "b");
    fs::copy_file(dir / "in.wav", dir / "a" / "x.wav");
    fs::copy_file(dir / "in.wav", dir / "b" / "x.wav");
    // This is the name a/x.wav gets with the suffix -s, so the second batch would write over a
    // file that it also has to read.
    fs::copy_file(dir / "in.wav", dir / "x-s.wav");
    const std::vector<std::string> before = entries();
    const Outcome twice = run({"render", path("a/x.wav"), path("b/x.wav"), "--out-dir", path(".")});
    EXPECT_EQ(twice.status, 1);
    EXPECT_EQ(twice.err, "vostral: " + path("a/x.wav") + " and " + path("b/x.wav") +
                             " would both be written to " + path("./x.wav") +
                             "; render them into separate folders.\n");
    const Outcome over =
        run({"render", path("a/x.wav"), path("x-s.wav"), "--out-dir", path("."), "--suffix", "-s"});
    EXPECT_EQ(over.status, 1);
    EXPECT_EQ(over.err, "vostral: " + path("./x-s.wav") + " would replace the input " + path("x-s.wav") +
                            " while it is read; choose another --out-dir or --suffix.\n");
    // The outputs would have gone straight into this folder, so an unchanged listing shows that
    // neither batch wrote a new file.
    EXPECT_EQ(entries(), before);
}
