// The built `vostral` at the edges of the file system: input from standard input, pipes, FIFOs and
// process substitution; output to standard output, FIFOs and device nodes; a file-size limit; the
// signals of a closed terminal during a batch.
#include <gtest/gtest.h>
#include <signal.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "support/CommandRun.h"
#include "support/SharedReferencePropertyList.h"
#include "support/Signals.h"
#include "support/SoundFile.h"
#include "support/TemporaryFolder.h"

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

constexpr int kRate = 48000;
constexpr int kFrames = 30000;
const std::vector<std::string> kSettings = {"--preset", "Lead Vocal - Warm"};

void writeSignal(const fs::path& path, int format, int frames = kFrames, int channels = 2) {
    const std::vector<float> tone = signals::sine(330.0, kRate, frames, 0.4);
    const std::vector<float> noise = signals::whiteNoise(frames, 0.1, 5u);
    SoundFile audio{format, kRate, {}};
    for (int c = 0; c < channels; ++c) {
        std::vector<float> channel = tone;
        if (c)
            for (int i = 0; i < frames; ++i) channel[i] += noise[i];
        audio.channels.push_back(std::move(channel));
    }
    ASSERT_TRUE(writeSoundFile(path, audio)) << sf_strerror(nullptr);
}

struct Read {
    int format = 0;
    std::vector<float> samples;  // interleaved
};

Read readBack(const fs::path& path) {
    const SoundFile audio = readSoundFile(path);
    if (audio.channels.empty()) {
        ADD_FAILURE() << "cannot read " << path << ": " << sf_strerror(nullptr);
        return {};
    }
    Read r{audio.format, {}};
    for (size_t i = 0; i < audio.frames(); ++i)
        for (const std::vector<float>& channel : audio.channels) r.samples.push_back(channel[i]);
    return r;
}

class VostralFiles : public testing::Test {
  protected:
    std::string path(const std::string& name) const { return (dir / name).string(); }

    // `vostral` with the arguments, as `bash -c` runs the words around it: `before | vostral ... after`.
    std::string vostral(const std::vector<std::string>& arguments) const {
        std::string command = quoted(VOSTRAL_CLI);
        for (const std::string& a : arguments) command += " " + quoted(a);
        for (const std::string& a : kSettings) command += " " + quoted(a);
        return command;
    }
    // Runs a bash command line in the folder; stderr is collected.
    Outcome shell(const std::string& line) const {
        return runCommand("cd " + quoted(dir.string()) + " && bash -c " + quoted(line), dir);
    }

    std::vector<std::string> hiddenFiles(const fs::path& folder) const {
        std::vector<std::string> hidden;
        for (const auto& e : fs::directory_iterator(folder))
            if (e.path().filename().string().front() == '.') hidden.push_back(e.path().filename().string());
        return hidden;
    }

    TemporaryFolder folder{"vostral-files"};
    const fs::path dir = folder.path();
};

}  // namespace

// Every way of handing over a stream gives the file render's bytes exactly: the header is read once,
// from the stream.
TEST_F(VostralFiles, StandardInputPipesAndFifosRenderAsTheFileDoes) {
    const struct {
        const char* name;
        int format;
    } takes[] = {
        {"take24.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24},
        {"take16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
        {"take24.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24},
        {"take16.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
        {"take24.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
        {"take16.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
    };
    for (const auto& take : takes) {
        writeSignal(dir / take.name, take.format);
        const std::string ext = fs::path(take.name).extension().string();
        const std::string file = "file" + ext, in = path(take.name);
        ASSERT_EQ(shell(vostral({"render", in, file})).status, 0) << take.name;
        const std::string expected = slurp(dir / file);
        ASSERT_GT(expected.size(), 1000u);
        const struct {
            const char* how;
            std::string line;
        } ways[] = {
            {"-", "cat " + quoted(in) + " | " + vostral({"render", "-", "out" + ext})},
            {"/dev/stdin", "cat " + quoted(in) + " | " + vostral({"render", "/dev/stdin", "out" + ext})},
            {"process substitution", vostral({"render", "IN", "out" + ext})},
            {"FIFO", "mkfifo fifo && { cat " + quoted(in) + " > fifo & } && " +
                         vostral({"render", "fifo", "out" + ext}) + "; status=$?; rm -f fifo; exit $status"},
        };
        for (const auto& way : ways) {
            std::string line = way.line;
            if (const size_t at = line.find("'IN'"); at != std::string::npos)
                line.replace(at, 4, "<(cat " + quoted(in) + ")");
            const Outcome r = shell(line);
            EXPECT_EQ(r.status, 0) << take.name << " by " << way.how << ": " << r.err;
            EXPECT_EQ(r.err.find("ends early"), std::string::npos) << r.err;
            EXPECT_TRUE(slurp(dir / ("out" + ext)) == expected) << take.name << " by " << way.how;
            fs::remove(dir / ("out" + ext));
        }
    }
    EXPECT_TRUE(hiddenFiles(dir).empty());
}

// `-` as OUT streams a WAV to standard output, whatever IN's container; the summary goes to stderr.
TEST_F(VostralFiles, StandardOutputGetsAWavStreamOfTheWholeRender) {
    writeSignal(dir / "take.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24);
    ASSERT_EQ(shell(vostral({"render", "take.flac", "file.wav", "--format", "float"})).status, 0);
    const Outcome r =
        shell(vostral({"render", "take.flac", "-", "--format", "float"}) + " | cat > piped.wav");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("-: 0.6"), std::string::npos) << "the summary is on stderr: " << r.err;
    const std::string bytes = slurp(dir / "piped.wav");
    ASSERT_GE(bytes.size(), 44u);
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    EXPECT_EQ(bytes.substr(4, 4), "\xff\xff\xff\xff") << "a stream's length is marked unknown";
    const Read piped = readBack(dir / "piped.wav"), file = readBack(dir / "file.wav");
    EXPECT_EQ(piped.samples.size(), size_t{2} * kFrames);
    EXPECT_TRUE(piped.samples == file.samples);

    // Sample formats stream too, and a container that cannot be streamed is refused.
    const Outcome sixteen = shell(vostral({"render", "take.flac", "-", "--format", "16"}) + " > s16.wav");
    EXPECT_EQ(sixteen.status, 0) << sixteen.err;
    EXPECT_EQ(readBack(dir / "s16.wav").format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    ASSERT_EQ(::mkfifo(path("stream.aiff").c_str(), 0600), 0);
    const Outcome aiff = shell(vostral({"render", "take.flac", "stream.aiff"}));
    EXPECT_EQ(aiff.status, 1);
    EXPECT_NE(aiff.err.find("an AIFF file cannot be written as one"), std::string::npos) << aiff.err;
}

// A FIFO and a device node given as OUT are written in place and stay what they were.
TEST_F(VostralFiles, FifoAndDeviceOutputsStayWhatTheyWere) {
    writeSignal(dir / "take.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24);
    ASSERT_EQ(shell(vostral({"render", "take.wav", "file.wav"})).status, 0);
    ASSERT_EQ(::mkfifo(path("fifo.wav").c_str(), 0600), 0);
    const Outcome r =
        shell("{ cat fifo.wav > got.wav & } && " + vostral({"render", "take.wav", "fifo.wav"}) + " && wait");
    ASSERT_EQ(r.status, 0) << r.err;
    struct stat info;
    ASSERT_EQ(::stat(path("fifo.wav").c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    EXPECT_TRUE(readBack(dir / "got.wav").samples == readBack(dir / "file.wav").samples);
    EXPECT_TRUE(hiddenFiles(dir).empty());

    // A null device of our own, where the process may make one.
    if (::mknod(path("null").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) GTEST_SKIP() << "no mknod here";
    const Outcome toDevice = shell(vostral({"render", "take.wav", "null"}));
    EXPECT_EQ(toDevice.status, 0) << toDevice.err;
    ASSERT_EQ(::stat(path("null").c_str(), &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode));
    EXPECT_EQ(info.st_rdev, makedev(1, 3));
    EXPECT_TRUE(hiddenFiles(dir).empty());
}

// Past a file-size limit the write fails on that file alone, with a sentence, and no temporary file
// stays behind.
TEST_F(VostralFiles, FileSizeLimitFailsThatFileAlone) {
    writeSignal(dir / "big.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT);  // 240 KB of output
    writeSignal(dir / "small.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2000, 1);
    const Outcome single = shell("ulimit -f 40 && " + vostral({"render", "big.wav", "out.wav"}));
    EXPECT_EQ(single.status, 1);
    EXPECT_EQ(single.err, "vostral: Cannot write " + std::string("out.wav") + ": file size limit reached.\n");
    EXPECT_FALSE(fs::exists(dir / "out.wav"));
    EXPECT_TRUE(hiddenFiles(dir).empty());

    const Outcome batch = shell("ulimit -f 40 && " +
                                vostral({"render", "big.wav", "small.wav", "--out-dir", "out", "-j", "2"}));
    EXPECT_EQ(batch.status, 1);
    EXPECT_NE(batch.err.find("vostral: Cannot write out/big.wav: file size limit reached.\n"),
              std::string::npos)
        << batch.err;
    EXPECT_NE(batch.err.find("1 of 2 files failed"), std::string::npos) << batch.err;
    EXPECT_EQ(readBack(dir / "out" / "small.wav").samples.size(), 2000u);
    EXPECT_FALSE(fs::exists(dir / "out" / "big.wav"));
    EXPECT_TRUE(hiddenFiles(dir / "out").empty());
}

// A closed terminal or a quit during a batch removes every worker's temporary file.
TEST_F(VostralFiles, HangUpAndQuitDuringABatchLeaveNoFileBehind) {
    for (int i = 0; i < 2; ++i)
        writeSignal(dir / ("long" + std::to_string(i) + ".wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16,
                    kRate * 60);
    for (int signal : {SIGHUP, SIGQUIT}) {
        fs::remove_all(dir / "out");
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::execl(VOSTRAL_CLI, VOSTRAL_CLI, "render", path("long0.wav").c_str(), path("long1.wav").c_str(),
                    "--out-dir", path("out").c_str(), "-j", "2", "--monitor", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while ((!fs::exists(dir / "out") || hiddenFiles(dir / "out").size() < 2) &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_EQ(hiddenFiles(dir / "out").size(), 2u) << "the workers' temporary files did not appear";
        ::kill(child, signal);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "it finished before the signal";
        EXPECT_EQ(WTERMSIG(status), signal);
        EXPECT_TRUE(fs::is_empty(dir / "out"));
    }
}

// State and user-defaults files whose shared references would expand past any real file are refused
// with the ordinary sentence by every command that reads them.
TEST_F(VostralFiles, ExpandingPropertyListsAreRefusedByEveryCommand) {
    writeSignal(dir / "take.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 4800);
    const std::pair<const char*, std::string> files[] = {
        {"small.aupreset", testing_support::SharedReferencePropertyList::binary(8, 8)},
        {"large.aupreset", testing_support::SharedReferencePropertyList::binary(20, 64)},
    };
    for (const auto& [name, bytes] : files) {
        std::ofstream(dir / name, std::ios::binary) << bytes;
        const std::string refused = "vostral: The state file " + std::string(name) +
                                    " is not a property list holding a saved state.\n";
        const Outcome show = shell(quoted(VOSTRAL_CLI) + " state show " + name);
        EXPECT_EQ(show.status, 1) << name;
        EXPECT_EQ(show.err, refused);
        const Outcome render = shell(vostral({"render", "take.wav", "out.wav", "--state", name}));
        EXPECT_EQ(render.status, 1) << name;
        EXPECT_EQ(render.err, refused);

        // As the user defaults the editor reads when it opens: the panel draws with its defaults.
        fs::create_directories(dir / "config" / "zurano");
        std::ofstream(dir / "config" / "zurano" / "defaults.plist", std::ios::binary) << bytes;
        const Outcome panel = shell("XDG_CONFIG_HOME=" + quoted(path("config")) + " " + quoted(VOSTRAL_CLI) +
                                    " panel panel.png");
        EXPECT_EQ(panel.status, 0) << panel.err;
        EXPECT_TRUE(fs::exists(dir / "panel.png"));
        fs::remove(dir / "panel.png");
    }
}

// OUT's extension picks the container and its encoding; compressed input renders into any container,
// and a sample format a container cannot hold is refused with the one that works.
TEST_F(VostralFiles, ExtensionsChooseContainerAndEncoding) {
    writeSignal(dir / "take.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24);
    const struct {
        const char* out;
        int format;
    } outputs[] = {
        {"take.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III},
        {"take.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
        {"take.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS},
    };
    for (const auto& o : outputs) {
        const Outcome r = shell(vostral({"render", "take.wav", o.out}));
        ASSERT_EQ(r.status, 0) << o.out << ": " << r.err;
        const Read back = readBack(dir / o.out);
        EXPECT_EQ(back.format, o.format) << o.out;
        EXPECT_GE(back.samples.size(), size_t{2} * kFrames) << o.out;
    }
    // Compressed input has no sample format of its own: 24-bit unless told otherwise.
    const Outcome fromMp3 = shell(vostral({"render", "take.mp3", "back.wav"}));
    ASSERT_EQ(fromMp3.status, 0) << fromMp3.err;
    EXPECT_EQ(readBack(dir / "back.wav").format & SF_FORMAT_SUBMASK, SF_FORMAT_PCM_24);

    const struct {
        std::vector<std::string> arguments;
        const char* sentence;
    } refused[] = {
        {{"render", "take.wav", "x.mp3", "--format", "24"},
         "vostral: An MP3 file holds compressed audio, not chosen sample formats; leave out --format for "
         "x.mp3.\n"},
        {{"render", "take.wav", "x.flac", "--format", "float"},
         "vostral: A FLAC file cannot hold float samples; choose another with --format 24 or 16.\n"},
    };
    for (const auto& r : refused) {
        const Outcome outcome = shell(vostral(r.arguments));
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.err, r.sentence);
    }
}
