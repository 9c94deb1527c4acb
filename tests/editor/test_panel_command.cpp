// `vostral panel` run as a user runs it: the picture's size in device pixels for a UI and backing scale,
// meter readings reaching the picture, and errors that are one sentence with no file left behind.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "support/CommandRun.h"
#include "support/SoundFile.h"
#include "support/TemporaryFolder.h"

namespace {

namespace fs = std::filesystem;

using testing_support::Outcome;
using testing_support::quoted;
using testing_support::slurp;

// Fixture that runs the command line tool in a scratch folder. Google Test builds a new fixture
// object for each test, so files() counts what one test left behind and the same file names can be
// reused across tests.
class PanelCommand : public testing::Test {
  protected:
    Outcome run(const std::vector<std::string>& arguments) const {
        std::string command = quoted(VOSTRAL_CLI) + " panel";
        // Quoting each argument separately keeps a value with spaces, such as "No Such Preset",
        // one argument.
        for (const std::string& a : arguments) command += " " + quoted(a);
        return testing_support::runCommand(command, dir);
    }

    std::string path(const std::string& name) const { return (dir / name).string(); }

    size_t files() const {
        size_t n = 0;
        // The bool adds 0 or 1, so folders are not counted, and nothing below the top level is
        // visited.
        for (const auto& e : fs::directory_iterator(dir)) n += e.is_regular_file();
        return n;
    }

    // Must stay above dir: members are initialised in declaration order, and dir is read from
    // scratch.
    testing_support::TemporaryFolder scratch{"vostral-panel"};
    const fs::path dir = scratch.path();
};

// Width and height from a PNG's header.
std::pair<uint32_t, uint32_t> pngSize(const std::string& bytes) {
    // PNG stores these numbers with the highest byte first. Each byte passes through uint8_t
    // because a signed char above 0x7F would fill the upper bits when widened. The bytes 00 00 05
    // 00 give 5 * 256 = 1280.
    auto be32 = [&](size_t at) {
        return uint32_t(uint8_t(bytes[at])) << 24 | uint32_t(uint8_t(bytes[at + 1])) << 16 |
               uint32_t(uint8_t(bytes[at + 2])) << 8 | uint32_t(uint8_t(bytes[at + 3]));
    };
    // The two sizes end at byte 24, after the 8-byte signature, chunk length, chunk type and the
    // numbers themselves. Shorter or foreign data yields 0 by 0, which matches no expected size.
    if (bytes.size() < 24 || bytes.compare(1, 3, "PNG") != 0) return {0, 0};
    return {be32(16), be32(20)};
}

TEST_F(PanelCommand, PictureIsTheViewInDevicePixels) {
    // Both factors multiply the unscaled view of 1280 by 660: 660 * 1.5 = 990, and scale 1 with
    // backing 2 gives 2560 by 1320.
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
        // Fatal on purpose: the cases share one file name, so after a failed run the picture
        // measured below could be the previous one.
        ASSERT_EQ(r.status, 0) << r.err;
        const auto [w, h] = pngSize(slurp(dir / "panel.png"));
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(h, c.height);
    }
}

TEST_F(PanelCommand, MeterReadingsAndSettingsChangeThePicture) {
    ASSERT_EQ(run({path("quiet.png"), "--preset", "Init", "--meters", "IN=-60,GR=0,VU=-30"}).status, 0);
    ASSERT_EQ(run({path("loud.png"), "--preset", "Init", "--meters", "IN=0,GR=-10,VU=0"}).status, 0);
    // Repeats the first run exactly. Equal bytes here show that the difference between quiet and
    // loud comes from the readings and not from anything that varies between runs.
    ASSERT_EQ(run({path("again.png"), "--preset", "Init", "--meters", "IN=-60,GR=0,VU=-30"}).status, 0);
    EXPECT_NE(slurp(dir / "quiet.png"), slurp(dir / "loud.png"));
    EXPECT_EQ(slurp(dir / "quiet.png"), slurp(dir / "again.png"));
}

// A second of a loud 220 Hz tone, stereo 48 kHz.
void writeTone(const std::string& path) {
    testing_support::SoundFile tone;
    tone.channels.assign(2, std::vector<float>(48000));
    for (size_t i = 0; i < tone.frames(); ++i)
        tone.channels[0][i] = tone.channels[1][i] = float(0.7 * std::sin(2 * M_PI * 220 * double(i) / 48000));
    // A fatal assertion leaves just this helper, which must return void for it; the calling test
    // records the failure and carries on.
    ASSERT_TRUE(testing_support::writeSoundFile(path, tone));
}

TEST_F(PanelCommand, InputThroughTheStripMovesTheMeters) {
    writeTone(path("tone.wav"));
    ASSERT_EQ(run({path("idle.png"), "--preset", "Init"}).status, 0);
    // Differs from the idle run by --input alone, so a changed picture must come from the tone.
    const Outcome r = run({path("playing.png"), "--preset", "Init", "--input", path("tone.wav")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(slurp(dir / "idle.png"), slurp(dir / "playing.png"));
}

TEST_F(PanelCommand, ErrorsAreOneSentenceAndLeaveNoFile) {
    // "OUT" stands for a path in the scratch folder, which is not known in this table. The two
    // scales lie on either side of the accepted range.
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
        // One newline in the whole error output means one line, with no usage text or second
        // message after it.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        // Checked after every case because they share the folder: a leftover is reported first by
        // the case that made it.
        EXPECT_EQ(files(), 0u) << "a failed run left a file: " << c.mentions;
    }
}

}  // namespace
