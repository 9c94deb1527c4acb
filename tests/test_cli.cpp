// The built `vostral` program, run as a user runs it, on small files made in a temporary folder.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/DeepPropertyList.h"
#include "support/Signals.h"

namespace fs = std::filesystem;

namespace {

constexpr double kRate = 48000.0;
constexpr int kFrames = 24000;  // half a second
// The strip's reported latency at 48 kHz: density look-ahead, limiter look-ahead and fixed stage delays.
constexpr int kLatencyAt48k = 281;

// Planar audio with its libsndfile format code. All channels must be equally long, because
// frames() looks at the first one only and writeAudio indexes the others by it.
struct Audio {
    int format = 0;
    double rate = 0.0;
    std::vector<std::vector<float>> channels;
    size_t frames() const { return channels.empty() ? 0 : channels[0].size(); }
};

// What one run of the program left behind. The status is -1 when the shell that ran it did not
// exit normally, which keeps that apart from the program's own 0, 1 and 2.
struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

// Wraps an argument in single quotes for the shell, so spaces in names such as "OPTO MODE=Limit"
// survive. A single quote cannot be escaped inside single quotes, so each one closes the string,
// adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string quoted(const std::string& s) {
    std::string q = "'";
    for (char ch : s) q += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
    return q + "'";
}

// Stream buffer iterators skip no whitespace, so the text comes back exactly as written, newlines
// included. A file that cannot be opened gives an empty string.
std::string slurp(const fs::path& p) {
    std::ifstream in(p);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The assertion leaves only this function; a caller carries on with the failure recorded.
void writeAudio(const fs::path& path, const Audio& a) {
    SF_INFO info{};
    info.samplerate = static_cast<int>(a.rate);
    info.channels = static_cast<int>(a.channels.size());
    info.format = a.format;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    std::vector<float> interleaved;
    // Frame by frame, one sample per channel: left 0, right 0, left 1, right 1.
    for (size_t i = 0; i < a.frames(); ++i)
        for (const auto& c : a.channels) interleaved.push_back(c[i]);
    sf_writef_float(f, interleaved.data(), static_cast<sf_count_t>(a.frames()));
    sf_close(f);
}

Audio readAudio(const fs::path& path) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (f == nullptr) {
        // ASSERT macros need a void function, so the failure is recorded by hand and an empty
        // Audio returned.
        ADD_FAILURE() << "cannot read " << path;
        return {};
    }
    std::vector<float> interleaved(static_cast<size_t>(info.frames * info.channels));
    sf_readf_float(f, interleaved.data(), info.frames);
    sf_close(f);
    Audio a;
    a.format = info.format;
    a.rate = info.samplerate;
    a.channels.assign(static_cast<size_t>(info.channels),
                      std::vector<float>(static_cast<size_t>(info.frames)));
    // Sample c of frame i sits at i * channels + c: in stereo, frame 3 of the right channel is
    // element 7.
    for (sf_count_t i = 0; i < info.frames; ++i)
        for (int c = 0; c < info.channels; ++c)
            a.channels[c][static_cast<size_t>(i)] = interleaved[static_cast<size_t>(i * info.channels + c)];
    return a;
}

// Half a second of a voice-like stereo test signal: different tones and noise on each side.
Audio testSignal(int channels = 2, int format = SF_FORMAT_WAV | SF_FORMAT_FLOAT, double rate = kRate) {
    Audio a;
    a.format = format;
    a.rate = rate;
    for (int c = 0; c < channels; ++c) {
        // The tone is 220 Hz on the first channel and 440 Hz on the second, and the noise seeds
        // are 7 and 8, so swapped or merged channels would not compare equal. The length is
        // kFrames at any rate: at 4000 Hz the signal lasts six seconds.
        std::vector<float> x = signals::sine(220.0 * (c + 1), rate, kFrames, 0.3);
        const std::vector<float> n = signals::whiteNoise(kFrames, 0.05, 7u + static_cast<unsigned>(c));
        for (size_t i = 0; i < x.size(); ++i) x[i] += n[i];
        a.channels.push_back(std::move(x));
    }
    return a;
}

// Gives each test a folder of its own with a fresh in.wav, and runs the program as a separate
// process through the shell. Everything a test reads or writes lies in that folder, so listing it
// shows what a run left behind.
class VostralCli : public testing::Test {
  protected:
    void SetUp() override {
        // A writable array, since mkdtemp puts the final name into it.
        char pattern[] = "/tmp/vostral-cli-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir = pattern;
        writeAudio(dir / "in.wav", testSignal());
    }
    void TearDown() override { fs::remove_all(dir); }

    // Runs the program with the given arguments and waits for it. Both output streams go to files
    // in the test's folder, which are read back and then deleted so that entries() does not list
    // them.
    Outcome run(const std::vector<std::string>& arguments) const {
        std::string command = quoted(VOSTRAL_CLI);
        for (const std::string& a : arguments) command += " " + quoted(a);
        command +=
            " >" + quoted((dir / "stdout.txt").string()) + " 2>" + quoted((dir / "stderr.txt").string());
        Outcome r;
        const int raw = std::system(command.c_str());
        // The shell passes on the exit status of the command it ran.
        r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        r.out = slurp(dir / "stdout.txt");
        r.err = slurp(dir / "stderr.txt");
        fs::remove(dir / "stdout.txt");
        fs::remove(dir / "stderr.txt");
        return r;
    }

    // Renders in.wav into `name` with the given options and reads the result back.
    Audio render(const std::string& name, std::vector<std::string> options) const {
        std::vector<std::string> arguments = {"render", path("in.wav"), path(name)};
        arguments.insert(arguments.end(), options.begin(), options.end());
        const Outcome r = run(arguments);
        // Not fatal, since this function returns a value; the program's error text is shown with
        // the failure.
        EXPECT_EQ(r.status, 0) << r.err;
        return readAudio(dir / name);
    }

    std::string path(const std::string& name) const { return (dir / name).string(); }

    // Sorted because directory iteration has no fixed order, and two listings are compared for
    // equality.
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path dir;
};

}  // namespace

// With the limiter off, the Init preset must pass audio through unchanged. That makes the latency
// measurable: the aligned render equals the input, and the unaligned one is the same samples 281
// frames later.
TEST_F(VostralCli, InitWithoutLimiterIsTheInputAndNoAlignShowsTheLatency) {
    const Audio in = readAudio(dir / "in.wav");
    const Audio aligned = render("aligned.wav", {"--preset", "Init", "--set", "LIMITER=0"});
    EXPECT_EQ(aligned.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    EXPECT_EQ(aligned.channels, in.channels);  // bit for bit, same length

    const Audio raw = render("raw.wav", {"--preset", "Init", "--set", "LIMITER=0", "--no-align"});
    // 24000 input frames become 24281. Fatal on a mismatch, because the comparison below reads raw
    // from frame 281 for the input's whole length and would run past a shorter file.
    ASSERT_EQ(raw.frames(), in.frames() + kLatencyAt48k);
    for (size_t c = 0; c < 2; ++c) {
        EXPECT_EQ(signals::peak(raw.channels[c], 0, kLatencyAt48k), 0.0);
        EXPECT_TRUE(std::equal(in.channels[c].begin(), in.channels[c].end(),
                               raw.channels[c].begin() + kLatencyAt48k));
    }
}

TEST_F(VostralCli, MonoFileRendersMonoAndUnchanged) {
    // One channel in must give one channel out, with the same samples. The lower-case preset and
    // parameter names and the word "off" also have to be accepted, where the test above writes
    // "Init" and "LIMITER=0".
    writeAudio(dir / "mono.wav", testSignal(1));
    ASSERT_EQ(
        run({"render", path("mono.wav"), path("out.wav"), "--preset", "init", "--set", "limiter=off"}).status,
        0);
    EXPECT_EQ(readAudio(dir / "out.wav").channels, readAudio(dir / "mono.wav").channels);
}

TEST_F(VostralCli, BlockSizeDoesNotChangeTheResult) {
    // A preset that changes the sound is used, because a pass-through would agree at any block
    // size. The two renders must match exactly, not merely closely.
    const std::vector<std::string> settings = {"--preset", "Lead Vocal - Bright", "--set", "OPTO MODE=Limit"};
    std::vector<std::string> small = settings, large = settings;
    small.insert(small.end(), {"--block", "64"});
    large.insert(large.end(), {"--block", "4096"});
    const Audio a = render("64.wav", small);
    const Audio b = render("4096.wav", large);
    EXPECT_EQ(a.channels, b.channels);
    EXPECT_NE(a.channels, readAudio(dir / "in.wav").channels);  // the preset did change the sound
}

TEST_F(VostralCli, ReverbAndDelayAreHeardLiveButNeverRecorded) {
    const std::vector<std::string> monitor = {"--preset", "Init",     "--set", "REVERB=On",
                                              "--set",    "DELAY=On", "--set", "DELAY FEEDBACK=0"};
    // The reference is a plain Init render rather than the input file, since the limiter is not
    // switched off here. Without --monitor, turning on reverb and delay must leave that render
    // exactly as it was.
    const Audio plain = render("plain.wav", {"--preset", "Init"});
    const Audio offline = render("offline.wav", monitor);
    EXPECT_EQ(offline.channels, plain.channels);

    std::vector<std::string> live = monitor;
    live.push_back("--monitor");
    const Audio heard = render("live.wav", live);
    // Tail: reverb 1.83 s × 1.2 + 0.2 s outlasts two 1/8D repeats (0.85 s) at 120 BPM.
    const auto tail = static_cast<size_t>(std::lround((1.83 * 1.2 + 0.2) * kRate));
    // The tail is 1.83 × 1.2 + 0.2 = 2.396 s, or 115008 frames at 48 kHz, so 139008 frames are
    // expected.
    ASSERT_EQ(heard.frames(), plain.frames() + tail);
    // Only the first 24000 frames are compared; with the tail included, the different lengths
    // alone would make the two unequal.
    std::vector<float> start(heard.channels[0].begin(), heard.channels[0].begin() + kFrames);
    EXPECT_NE(start, plain.channels[0]);
    // The first tenth of a second after the input has ended must still carry sound.
    EXPECT_GT(signals::rms(heard.channels[0], kFrames, kFrames + 4800), 1e-3);  // the reverb rings on
}

TEST_F(VostralCli, TempoReachesTheDelayThroughTheHostCallback) {
    // Two repeats of a dotted eighth plus 0.1 s: the tail follows the tempo the host reports.
    const std::vector<std::string> delay = {"--preset",         "Init",     "--set", "DELAY=On", "--set",
                                            "DELAY FEEDBACK=0", "--monitor"};
    // The reverb is not turned on in these settings: its 2.396 s tail would outlast both delay
    // tails and hide the effect of the tempo.
    std::vector<std::string> slow = delay;
    slow.insert(slow.end(), {"--tempo", "60"});
    const Audio at120 = render("120.wav", delay);
    const Audio at60 = render("60.wav", slow);
    // At 120 BPM a beat lasts 0.5 s and a dotted eighth 0.375 s, so the tail is 0.85 s and the
    // file 24000 + 40800 = 64800 frames. This render passes no --tempo, so it also checks that 120
    // is the default.
    EXPECT_EQ(at120.frames(), static_cast<size_t>(kFrames + std::lround((2 * 0.375 + 0.1) * kRate)));
    // At 60 BPM the dotted eighth doubles to 0.75 s: a tail of 1.6 s, 76800 frames, and 100800 in
    // all.
    EXPECT_EQ(at60.frames(), static_cast<size_t>(kFrames + std::lround((2 * 0.75 + 0.1) * kRate)));
}

TEST_F(VostralCli, SavedStateRendersLikeTheSettingsItWasSavedFrom) {
    // Mixes a preset with a number and two named choices, so that the saved state has to carry
    // values from both sources.
    const std::vector<std::string> settings = {"--preset", "rap vocal",       "--set", "DRIVE=12",
                                               "--set",    "OPTO MODE=Limit", "--set", "DELAY TIME=1/4"};
    std::vector<std::string> save = {"state", "save", path("rap.aupreset")};
    save.insert(save.end(), settings.begin(), settings.end());
    ASSERT_EQ(run(save).status, 0);
    EXPECT_NE(slurp(dir / "rap.aupreset").find("<plist"), std::string::npos);

    const Outcome show = run({"state", "show", path("rap.aupreset")});
    ASSERT_EQ(show.status, 0) << show.err;
    // DRIVE, OPTO MODE and DELAY TIME show the values set above, while GATE THRESHOLD was not set
    // and has to come from the preset. The preset's name appears in its proper case although it
    // was asked for in lower case. The 46 values are four fewer than the 50 parameters that the
    // params command lists.
    for (const char* line :
         {"name:       Rap Vocal", "component:  aufx Vstl Zura", "values:     46", "  DRIVE            12\n",
          "  OPTO MODE        1 (Limit)\n", "  DELAY TIME       4 (1/4)\n", "  GATE THRESHOLD   -44 dB\n"})
        EXPECT_NE(show.out.find(line), std::string::npos) << line << "\n" << show.out;

    // The state file and the settings it was saved from are two routes to the same sound, so the
    // renders must agree sample for sample.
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
    // Counting lines catches a parameter added or dropped, which the searches above would miss.
    EXPECT_EQ(std::count(params.out.begin(), params.out.end(), '\n'), 51);  // heading and 50 parameters
    const Outcome presets = run({"presets"});
    ASSERT_EQ(presets.status, 0) << presets.err;
    EXPECT_NE(presets.out.find("  0  Init\n"), std::string::npos);
    EXPECT_NE(presets.out.find(" 12  TRACK - MONITOR\n"), std::string::npos);
    // Presets 0 to 12, one line each and no heading.
    EXPECT_EQ(std::count(presets.out.begin(), presets.out.end(), '\n'), 13);
}

TEST_F(VostralCli, OutputKeepsTheInputFormatUnlessToldOtherwise) {
    writeAudio(dir / "in24.wav", testSignal(2, SF_FORMAT_WAV | SF_FORMAT_PCM_24));
    writeAudio(dir / "in.aiff", testSignal(2, SF_FORMAT_AIFF | SF_FORMAT_PCM_16));
    writeAudio(dir / "in.flac", testSignal(2, SF_FORMAT_FLAC | SF_FORMAT_PCM_24));
    // One render: input name, output name, extra options and the libsndfile format code expected
    // in the file written.
    struct Case {
        const char* in;
        const char* out;
        std::vector<std::string> options;
        int format;
    };
    // The cases without options keep both container and sample type; --format changes the sample
    // type alone, so the 24-bit FLAC becomes a 16-bit FLAC.
    const Case cases[] = {
        {"in24.wav", "a.wav", {}, SF_FORMAT_WAV | SF_FORMAT_PCM_24},
        {"in24.wav", "b.wav", {"--format", "float"}, SF_FORMAT_WAV | SF_FORMAT_FLOAT},
        {"in.aiff", "c.aiff", {}, SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
        {"in.flac", "d.flac", {"--format", "16"}, SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
        {"in.wav",
         "e.out",
         {"--format", "24"},
         SF_FORMAT_WAV | SF_FORMAT_PCM_24},  // no known extension: IN's
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = {"render", path(c.in), path(c.out)};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const Outcome r = run(arguments);
        ASSERT_EQ(r.status, 0) << c.out << ": " << r.err;
        const Audio a = readAudio(dir / c.out);
        EXPECT_EQ(a.format, c.format) << c.out;
        // The length is checked too, as neither a new container nor a new sample type may add or
        // lose frames.
        EXPECT_EQ(a.frames(), static_cast<size_t>(kFrames)) << c.out;
    }
}

TEST_F(VostralCli, PrintsASummaryLine) {
    const Outcome r = run({"render", path("in.wav"), path("out.wav"), "--preset", "Bass DI"});
    ASSERT_EQ(r.status, 0) << r.err;
    // rfind with position 0 can match only at the start, so this checks that the line begins with
    // the output path and the duration, 24000 / 48000 = 0.50 s.
    EXPECT_EQ(r.out.rfind(path("out.wav") + ": 0.50 s, peak ", 0), 0u) << r.out;
    // Only the labels and units between the figures are checked, as the speed differs from run to
    // run.
    for (const char* part : {" dBFS, true peak ", " dBTP, ", " LUFS, GR -", " dB, ", "x realtime\n"})
        EXPECT_NE(r.out.find(part), std::string::npos) << part << " in " << r.out;
    EXPECT_TRUE(r.err.empty()) << r.err;  // no progress bar: stderr is no terminal here
}

TEST_F(VostralCli, ErrorsSayWhatIsWrongAndLeaveNoOutput) {
    writeAudio(dir / "three.wav", testSignal(3));
    writeAudio(dir / "low.wav", testSignal(2, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 4000.0));
    // Each temporary stream is closed at the end of its statement, so the file is complete before
    // the program reads it.
    std::ofstream(dir / "text.wav") << "not audio at all";
    std::ofstream(dir / "junk.aupreset") << "not a property list";
    // Unlike junk.aupreset this is a well-formed property list, but with a subtype and
    // manufacturer of 1. It gets past parsing and is refused for belonging to another component,
    // which has a message of its own.
    std::ofstream(dir / "other.aupreset")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
           "<key>version</key><integer>0</integer><key>type</key><integer>1635083896</integer>"
           "<key>subtype</key><integer>1</integer><key>manufacturer</key><integer>1</integer>"
           "</dict></plist>\n";
    // Taken once all the input files exist and before any run, so every later listing must equal
    // it.
    const std::vector<std::string> before = entries();
    const std::string in = path("in.wav"), out = path("out.wav");
    // The arguments that follow "render", and the text that the error output must start with.
    struct Case {
        std::vector<std::string> arguments;
        std::string message;
    };
    // Each case holds one mistake and expects status 1. The message for text.wav stops after the
    // colon, leaving the reason that follows unchecked; the others run to the closing newline.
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
         "vostral: A FLAC file cannot hold float samples; choose another with --format float, 24 or 16.\n"},
        {{in, out, "--bundle", path("Nothing.component")},
         "vostral: Cannot find the bundle " + path("Nothing.component") + ".\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = {"render"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const Outcome r = run(arguments);
        EXPECT_EQ(r.status, 1) << c.message;
        // Compares only as much as the case spells out. substr shortens quietly when the error
        // text is shorter, so that shows as a mismatch rather than an exception.
        EXPECT_EQ(r.err.substr(0, c.message.size()), c.message);
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;  // one sentence, one line
        EXPECT_TRUE(r.out.empty()) << r.out;
        EXPECT_EQ(entries(), before) << c.message;  // no OUT, no temporary file
    }
    // A missing output argument is a malformed command line and gets status 2, apart from the 1
    // for requests that are well formed but cannot be met.
    EXPECT_EQ(run({"render", in}).status, 2);  // a usage error
    EXPECT_EQ(entries(), before);
}

TEST_F(VostralCli, DemoWritesTheInputAndOneFilePerPresetWithATable) {
    const Outcome r = run({"demo", "--out", path("demo"), "--seconds", "1"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator(dir / "demo")) files.push_back(e.path().filename().string());
    std::sort(files.begin(), files.end());
    // Thirteen presets and the input. Fatal, because the lines below index the list.
    ASSERT_EQ(files.size(), 14u);
    // Digits sort before letters, so the presets come first, each at the index of its own number,
    // and input.wav comes last.
    EXPECT_EQ(files.front(), "00-init.wav");
    EXPECT_EQ(files[1], "01-lead-vocal-warm.wav");
    EXPECT_EQ(files[12], "12-track-monitor.wav");
    EXPECT_EQ(files.back(), "input.wav");
    const Audio input = readAudio(dir / "demo" / "input.wav");
    EXPECT_EQ(input.rate, 48000.0);
    EXPECT_EQ(input.channels.size(), 2u);
    // A preset's file is as long as the input, so the two can be compared from start to end.
    EXPECT_EQ(readAudio(dir / "demo" / "05-podcast-voice.wav").frames(), input.frames());
    for (const char* row : {"  0  Init ", "  4  Rap Vocal ", " 12  TRACK - MONITOR "})
        EXPECT_NE(r.out.find(row), std::string::npos) << row << " in\n" << r.out;
    // Puts the table in the test log for reading.
    std::cout << r.out;
}

// A state file nested far beyond anything real is refused like any other unreadable state file.
TEST_F(VostralCli, StateFileNestedTooDeeplyIsRefusedWithTheOrdinaryError) {
    // The same 100000 levels in both encodings of a property list, XML and binary, since either
    // may turn up in a state file.
    const std::pair<const char*, std::string> files[] = {
        {"deep.aupreset", testing_support::DeepPropertyList::xml(100000)},
        {"deep-binary.aupreset", testing_support::DeepPropertyList::binary(100000)},
    };
    for (const auto& [name, bytes] : files) {
        // Binary mode, so the bytes reach the file untouched.
        std::ofstream(dir / name, std::ios::binary) << bytes;
        const Outcome show = run({"state", "show", path(name)});
        // Exactly 1, the ordinary refusal; a crash while reading the nested data would give
        // another status.
        EXPECT_EQ(show.status, 1) << name;
        EXPECT_EQ(show.err, "vostral: The state file " + path(name) +
                                " is not a property list holding a saved state.\n")
            << name;
    }
}
