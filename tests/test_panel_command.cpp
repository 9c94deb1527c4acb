// `vostral panel` run as a user runs it: the picture's size in device pixels for a UI and backing scale,
// meter readings reaching the picture, and errors that are one sentence with no file left behind.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

// Single quotes keep the shell from expanding anything inside. A quote within the text closes the
// string, adds an escaped quote and opens it again, so it's becomes 'it'\''s'.
std::string quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Binary mode keeps the bytes as they are on disk, which the PNG comparisons rely on. A file that
// can't be opened reads as an empty string.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct Outcome {
    // Stays -1 when the command did not exit normally, for instance when a signal ended it, so it
    // matches neither success nor an ordinary exit status.
    int status = -1;
    std::string err;
};

// Gives each test its own temporary directory, where the pictures, the tone file and the captured
// stderr go, and removes it with all its contents afterwards.
class PanelCommand : public testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the six X's, so this has to be a writable array and
        // not a pointer to a literal.
        char pattern[] = "/tmp/vostral-panel-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }

    // Runs the command through the shell with every argument quoted, drops stdout and captures
    // stderr in a file inside dir.
    Outcome run(const std::vector<std::string>& arguments) const {
        std::string command = quoted(VOSTRAL_CLI) + " panel";
        for (const std::string& a : arguments) command += " " + quoted(a);
        command += " >/dev/null 2>" + quoted((dir / "stderr.txt").string());
        const int raw = std::system(command.c_str());
        Outcome r{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(dir / "stderr.txt")};
        // Removed before returning so that files() counts only what the command itself left
        // behind.
        fs::remove(dir / "stderr.txt");
        return r;
    }

    std::string path(const std::string& name) const { return (dir / name).string(); }

    // Counts regular files directly in dir. Hidden names count too, so a leftover temporary file
    // is noticed as well as a finished picture.
    size_t files() const {
        size_t n = 0;
        for (const auto& e : fs::directory_iterator(dir)) n += e.is_regular_file();
        return n;
    }

    fs::path dir;
};

// Width and height from a PNG's header.
std::pair<uint32_t, uint32_t> pngSize(const std::string& bytes) {
    // Each byte goes through uint8_t first, because a signed char such as 0x94 would otherwise
    // extend its sign over the higher bytes. The bytes 00 00 02 94 give 2 * 256 + 148 = 660.
    auto be32 = [&](size_t at) {
        return uint32_t(uint8_t(bytes[at])) << 24 | uint32_t(uint8_t(bytes[at + 1])) << 16 |
               uint32_t(uint8_t(bytes[at + 2])) << 8 | uint32_t(uint8_t(bytes[at + 3]));
    };
    // The signature takes 8 bytes and the first chunk's length and type another 8, so the width
    // sits at 16 and the height at 20, ending at byte 24. Anything shorter or without the
    // signature gives 0 x 0, which fails the size checks instead of reading past the end.
    if (bytes.size() < 24 || bytes.compare(1, 3, "PNG") != 0) return {0, 0};
    return {be32(16), be32(20)};
}

TEST_F(PanelCommand, PictureIsTheViewInDevicePixels) {
    // Expected sizes are 1280 x 660 times scale times backing: 1.5 gives 1920 x 990, and scale 1
    // with backing 2 gives 2560 x 1320.
    const struct {
        std::vector<std::string> options;
        uint32_t width, height;
    } cases[] = {{{}, 1280, 660},
                 {{"--scale", "1.5"}, 1920, 990},
                 {{"--scale", "0.6"}, 768, 396},
                 {{"--scale", "1", "--backing", "2"}, 2560, 1320}};
    for (const auto& c : cases) {
        std::vector<std::string> arguments{path("panel.png")};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const Outcome r = run(arguments);
        // Every case writes to the same path, so a failed run has to stop the test here; otherwise
        // the previous case's picture would be measured.
        ASSERT_EQ(r.status, 0) << r.err;
        const auto [w, h] = pngSize(slurp(dir / "panel.png"));
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(h, c.height);
    }
}

TEST_F(PanelCommand, MeterReadingsAndSettingsChangeThePicture) {
    // All three runs use the same preset, so the readings are the only setting that differs
    // between the quiet and the loud picture.
    ASSERT_EQ(run({path("quiet.png"), "--preset", "Init", "--meters", "IN=-60,GR=0,VU=-30"}).status, 0);
    ASSERT_EQ(run({path("loud.png"), "--preset", "Init", "--meters", "IN=0,GR=-10,VU=0"}).status, 0);
    ASSERT_EQ(run({path("again.png"), "--preset", "Init", "--meters", "IN=-60,GR=0,VU=-30"}).status, 0);
    EXPECT_NE(slurp(dir / "quiet.png"), slurp(dir / "loud.png"));
    // Equal readings must give the same file byte for byte. Without this, the difference checked
    // above could come from anything that varies between runs.
    EXPECT_EQ(slurp(dir / "quiet.png"), slurp(dir / "again.png"));
}

// A second of a loud 220 Hz tone, stereo 48 kHz.
void writeTone(const std::string& path) {
    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    // A failed ASSERT returns from the function it stands in, which is why this helper returns
    // void.
    ASSERT_NE(f, nullptr);
    std::vector<float> frames(2 * 48000);
    // i counts frames, and both channels of frame i get the same sample, at 2 * i and 2 * i + 1.
    for (size_t i = 0; i < frames.size() / 2; ++i)
        frames[2 * i] = frames[2 * i + 1] = float(0.7 * std::sin(2 * M_PI * 220 * double(i) / 48000));
    // Takes a count of frames, not of samples: 48000 frames use up all 96000 floats.
    sf_writef_float(f, frames.data(), 48000);
    // Closing completes the header, so it must happen before the command reads the file.
    sf_close(f);
}

// The two runs differ only in --input, so a difference between the pictures shows that the tone
// reached what is drawn.
TEST_F(PanelCommand, InputThroughTheStripMovesTheMeters) {
    writeTone(path("tone.wav"));
    ASSERT_EQ(run({path("idle.png"), "--preset", "Init"}).status, 0);
    const Outcome r = run({path("playing.png"), "--preset", "Init", "--input", path("tone.wav")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(slurp(dir / "idle.png"), slurp(dir / "playing.png"));
}

TEST_F(PanelCommand, ErrorsAreOneSentenceAndLeaveNoFile) {
    // OUT stands for a picture path inside the test's directory and is replaced before the run.
    // The second field is text that stderr must contain, matched with case.
    const struct {
        std::vector<std::string> arguments;
        const char* mentions;
    } cases[] = {
        {{"/nonexistent-folder/panel.png"}, "Cannot write"},
        {{"OUT", "--scale", "0.3"}, "scale"},
        {{"OUT", "--scale", "2.5"}, "scale"},
        {{"OUT", "--preset", "No Such Preset"}, "preset"},
        {{"OUT", "--meters", "IN=loud"}, "--meters"},
        {{"OUT", "--input", "/nonexistent.wav"}, "nonexistent"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments = c.arguments;
        if (arguments[0] == "OUT") arguments[0] = path("panel.png");
        const Outcome r = run(arguments);
        EXPECT_NE(r.status, 0) << c.mentions;
        EXPECT_NE(r.err.find(c.mentions), std::string::npos) << r.err;
        // Exactly one newline means a single line of output: a usage text or a second message
        // after the sentence would fail here.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        // Holds for each case in turn, since a file left by one failed run would also be counted
        // in the next.
        EXPECT_EQ(files(), 0u) << "a failed run left a file: " << c.mentions;
    }
}

}  // namespace
