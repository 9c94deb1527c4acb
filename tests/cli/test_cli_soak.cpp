// Long runs of the built `vostral`, labelled `soak` and left out of `make test`; `make soak` runs them.
// Thirty minutes of stereo 48 kHz audio, offline and live: the streaming render's peak resident memory,
// read from the finished process, stays far below what the file would take in memory (1.3 GB as
// floats). And a batch of eight takes and one broken file on one worker and on two: the wall times are
// printed (speed is for people to read, not to assert), the outputs must match.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/CommandRun.h"
#include "support/SoundFile.h"
#include "support/TemporaryFolder.h"

namespace fs = std::filesystem;
using testing_support::slurp;
using testing_support::soundFileFrames;

namespace {

constexpr int kRate = 48000;
constexpr long kSeconds = 30 * 60;
constexpr long kMemoryCeilingKb = 100 * 1024;

// A voice-like take made as it is written: a gliding tone with noise bursts, and a pause every ten
// seconds, so the gate, compressor and limiter all have work.
void writeTake(const fs::path& path, long seconds) {
    testing_support::SoundFileWriter file(path, 2, kRate, SF_FORMAT_WAV | SF_FORMAT_PCM_24);
    ASSERT_TRUE(file.isOpen()) << sf_strerror(nullptr);
    std::vector<float> block(2 * kRate);
    unsigned noise = 12345u;
    double phase = 0.0;
    for (long second = 0; second < seconds; ++second) {
        const bool pause = second % 10 == 9;
        for (int i = 0; i < kRate; ++i) {
            const double t = static_cast<double>(i) / kRate;
            phase += 2.0 * M_PI * (180.0 + 60.0 * std::sin(2.0 * M_PI * 0.3 * t)) / kRate;
            noise = noise * 1664525u + 1013904223u;
            const double hiss =
                (static_cast<double>(noise >> 8) / 8388608.0 - 1.0) * (i % 12000 < 2000 ? 0.2 : 0.01);
            const double voice = pause ? 0.0 : 0.5 * std::sin(phase) + hiss;
            block[2 * static_cast<size_t>(i)] = static_cast<float>(voice);
            block[2 * static_cast<size_t>(i) + 1] = static_cast<float>(0.8 * voice);
        }
        ASSERT_TRUE(file.write(block.data(), kRate));
    }
}

struct Measured {
    int status = -1;
    long peakKb = 0;
    double wallSeconds = 0.0;
};

// Runs the program with the arguments given and reads its peak resident set from wait4.
Measured runMeasured(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(VOSTRAL_CLI));
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const auto started = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        const int quiet = ::open("/dev/null", O_WRONLY);
        ::dup2(quiet, STDOUT_FILENO);
        ::execv(VOSTRAL_CLI, argv.data());
        ::_exit(127);
    }
    Measured run;
    int status = 0;
    struct rusage usage {};
    if (child > 0 && ::wait4(child, &status, 0, &usage) == child) {
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        run.peakKb = usage.ru_maxrss;
    }
    run.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return run;
}

}  // namespace

TEST(CliSoak, ThirtyMinutesRenderInBoundedMemoryOfflineAndLive) {
    const testing_support::TemporaryFolder scratch("vostral-soak");
    const fs::path dir = scratch.path();
    const fs::path take = dir / "take.wav", out = dir / "out.wav";
    writeTake(take, kSeconds);
    ASSERT_EQ(soundFileFrames(take), kSeconds * kRate);

    struct Case {
        const char* name;
        std::vector<std::string> options;
    };
    const Case cases[] = {
        {"render", {"--preset", "Lead Vocal - Warm"}},
        {"render --monitor", {"--preset", "TRACK - MONITOR", "--monitor"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = {"render", take.string(), out.string()};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const Measured run = runMeasured(arguments);
        std::printf("%-17s peak resident %6.1f MB, %5.1f s wall for %ld s of audio\n", c.name,
                    static_cast<double>(run.peakKb) / 1024.0, run.wallSeconds, kSeconds);
        RecordProperty(std::string(c.name) + " peak kB", std::to_string(run.peakKb));
        EXPECT_EQ(run.status, 0) << c.name;
        EXPECT_LT(run.peakKb, kMemoryCeilingKb) << c.name;
        EXPECT_GE(soundFileFrames(out), kSeconds * kRate)
            << c.name;  // the whole take, and the tail when live
        fs::remove(out);
    }
}

TEST(CliSoak, BatchOfEightOnOneWorkerAndOnTwo) {
    const testing_support::TemporaryFolder scratch("vostral-batch");
    const fs::path dir = scratch.path();
    constexpr int kTakes = 8;
    constexpr long kTakeSeconds = 60;
    std::vector<std::string> inputs;
    for (int i = 0; i < kTakes; ++i) {
        inputs.push_back((dir / ("take" + std::to_string(i) + ".wav")).string());
        writeTake(inputs.back(), kTakeSeconds);
    }
    inputs.push_back((dir / "broken.wav").string());
    std::ofstream(inputs.back()) << "not audio";

    double wall[3] = {};
    for (int workers : {1, 2}) {
        std::vector<std::string> arguments = {"render"};
        arguments.insert(arguments.end(), inputs.begin(), inputs.end());
        const std::string out = (dir / ("j" + std::to_string(workers))).string();
        arguments.insert(arguments.end(),
                         {"--out-dir", out, "-j", std::to_string(workers), "--preset", "Rap Vocal"});
        const Measured run = runMeasured(arguments);
        wall[workers] = run.wallSeconds;
        std::printf(
            "%d takes of %ld s (and one broken file) on %d worker%s: %5.1f s wall, peak resident %.1f MB\n",
            kTakes, kTakeSeconds, workers, workers > 1 ? "s" : "", run.wallSeconds,
            static_cast<double>(run.peakKb) / 1024.0);
        EXPECT_EQ(run.status, 1);  // the broken file failed; the others were written
        EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), kTakes);
    }
    std::printf("two workers took %.0f %% of one worker's wall time\n", 100.0 * wall[2] / wall[1]);
    for (int i = 0; i < kTakes; ++i) {
        const std::string name = "take" + std::to_string(i) + ".wav";
        const std::string bytesA = slurp(dir / "j1" / name), bytesB = slurp(dir / "j2" / name);
        EXPECT_TRUE(!bytesA.empty() && bytesA == bytesB) << name;
    }
}

namespace {

// A silent stereo 16-bit WAV of `frames` frames whose audio is a hole in the file: it reads as zeros,
// takes no disk space and is made at once.
void writeSilentTake(const fs::path& path, uint64_t frames) {
    const uint64_t dataBytes = frames * 4;
    std::string header = "RIFF";
    const auto put32 = [&](uint64_t v) {
        for (int i = 0; i < 4; ++i) header.push_back(static_cast<char>(v >> (8 * i)));
    };
    const auto put16 = [&](unsigned v) {
        header.push_back(static_cast<char>(v));
        header.push_back(static_cast<char>(v >> 8));
    };
    put32(36 + dataBytes);
    header += "WAVEfmt ";
    put32(16);
    put16(1);
    put16(2);
    put32(kRate);
    put32(kRate * 4);
    put16(4);
    put16(16);
    header += "data";
    put32(dataBytes);
    std::ofstream(path, std::ios::binary) << header;
    fs::resize_file(path, header.size() + dataBytes);
}

}  // namespace

// Over three hours rendered as float: 4.3 GB of WAV, which only RF64 can describe. Every reader must see
// the true length (a plain WAV's 32-bit sizes would wrap round to a few minutes).
TEST(CliSoak, RenderPastFourGigabytesKeepsItsLength) {
    const testing_support::TemporaryFolder dir("vostral-rf64");
    constexpr uint64_t kFrames = uint64_t{3} * 3600 * kRate + 10 * 60 * kRate;  // 3 h 10 min
    writeSilentTake(dir / "take.wav", kFrames);
    ASSERT_EQ(static_cast<uint64_t>(soundFileFrames(dir / "take.wav")), kFrames);
    const Measured run =
        runMeasured({"render", (dir / "take.wav").string(), (dir / "out.wav").string(), "--format", "float"});
    std::printf("%.1f h of stereo float: %.1f s wall, %.2f GB written\n", kFrames / (3600.0 * kRate),
                run.wallSeconds, static_cast<double>(fs::file_size(dir / "out.wav")) / 1e9);
    EXPECT_EQ(run.status, 0);
    EXPECT_GT(fs::file_size(dir / "out.wav"), uint64_t{1} << 32);
    EXPECT_EQ(static_cast<uint64_t>(soundFileFrames(dir / "out.wav")), kFrames);
    std::ifstream out(dir / "out.wav", std::ios::binary);
    char magic[4] = {};
    out.read(magic, 4);
    EXPECT_EQ(std::string(magic, 4), "RF64");
}
