#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "dsp/chain/VostralDSP.h"
#include "dsp/chain/VostralParams.h"
#include "plugin/Vostral.h"
#include "support/ChainRunner.h"

// Renders one fixed program through the strip with every factory preset and compares the result with
// the checked-in renders: summary statistics in tests/data/reference_renders.txt, and every
// kSubsampleStride-th frame of both channels in tests/data/reference_subsamples.txt, each sample held to
// kSampleTolerance. The subsample file also keeps the hash of the whole output; a build made with the
// compiler and flags named on its first line (the reference build) must match that to the bit.
// Regenerate the files only for a change that is meant to alter the sound:
//   VOSTRAL_WRITE_REFERENCES=1 build/test_reference_render
namespace {

using testing_support::Channels;

constexpr double kRate = 48000.0;
constexpr int kFrames = 96000;  // 2 s
constexpr int kHostBlock = 512;
constexpr float kDelayTimeMs = 375.0f;
constexpr bool kBitExact = false;
constexpr double kTolerance = 1e-6;
const char* const kReferenceFile = VOSTRAL_SOURCE_DIR "/tests/data/reference_renders.txt";
const char* const kSubsampleFile = VOSTRAL_SOURCE_DIR "/tests/data/reference_subsamples.txt";
constexpr int kSubsampleStride = 96;  // 1000 frames of each channel per preset
// About -100 dBFS: far below anything audible, far above the last-bit differences between compilers.
constexpr float kSampleTolerance = 1e-5f;
constexpr int kValuesPerLine = 10;

// A voiced tone (a few harmonics, slow vibrato, a syllable envelope) with short noise bursts, different
// in each channel. Built from integer noise and double-precision sines, so it is the same on every run.
Channels program() {
    Channels x(2, std::vector<float>(kFrames));
    uint32_t state = 0x2545F491u;
    auto noise = [&state] {
        state = state * 1664525u + 1013904223u;
        return static_cast<double>(state >> 8) / 8388608.0 - 1.0;
    };
    constexpr double kTwoPi = 6.283185307179586;
    double phase[2] = {0.0, 0.0};
    for (int i = 0; i < kFrames; ++i) {
        const double t = i / kRate;
        const double syllable = 0.5 - 0.5 * std::cos(kTwoPi * 2.5 * t);
        const bool burst = (i % 12000) < 480;  // 10 ms of noise every 250 ms
        for (int c = 0; c < 2; ++c) {
            const double f0 = (c == 0 ? 180.0 : 221.0) * (1.0 + 0.01 * std::sin(kTwoPi * 5.5 * t));
            phase[c] += kTwoPi * f0 / kRate;
            double voice = 0.0;
            for (int h = 1; h <= 6; ++h) voice += std::sin(h * phase[c]) / h;
            double s = 0.3 * syllable * voice + 0.01 * noise();
            if (burst) s += 0.6 * noise();
            x[c][i] = static_cast<float>(s);
        }
    }
    return x;
}

struct Stats {
    uint64_t hash = 0;
    double rms[2]{}, peak[2]{}, sum[2]{};
};

// FNV-1a over the bit patterns of both channels, then per-channel statistics in double precision.
Stats measure(const Channels& y) {
    Stats s;
    uint64_t h = 1469598103934665603ull;
    for (const auto& ch : y)
        for (float v : ch) {
            uint32_t bits;
            std::memcpy(&bits, &v, sizeof bits);
            for (int b = 0; b < 4; ++b) {
                h ^= (bits >> (8 * b)) & 0xffu;
                h *= 1099511628211ull;
            }
        }
    s.hash = h;
    for (int c = 0; c < 2; ++c) {
        double sq = 0.0, pk = 0.0, sum = 0.0;
        for (float v : y[c]) {
            sq += static_cast<double>(v) * v;
            pk = std::max(pk, std::fabs(static_cast<double>(v)));
            sum += v;
        }
        s.rms[c] = std::sqrt(sq / kFrames);
        s.peak[c] = pk;
        s.sum[c] = sum;
    }
    return s;
}

zur::VostralParams paramsOf(const zur::PresetDef& preset) {
    zur::VostralParams p;
    for (int id = 0; id < zur::VostralParams::kCount; ++id) p[id] = preset.values[static_cast<size_t>(id)];
    p.delayTimeMs = kDelayTimeMs;
    return p;
}

Channels renderOutput(const zur::PresetDef& preset, const Channels& in) {
    zur::VostralDSP dsp;
    dsp.prepare(static_cast<float>(kRate));
    return testing_support::renderChain(dsp, in, 2, kHostBlock, paramsOf(preset));
}

Stats render(const zur::PresetDef& preset, const Channels& in) {
    return measure(renderOutput(preset, in));
}

std::string format(const std::string& name, const Stats& s) {
    char line[512];
    std::snprintf(line, sizeof line, "%016llx %.17g %.17g %.17g %.17g %.17g %.17g %s",
                  static_cast<unsigned long long>(s.hash), s.rms[0], s.rms[1], s.peak[0], s.peak[1], s.sum[0],
                  s.sum[1], name.c_str());
    return line;
}

std::map<std::string, Stats> readReferences() {
    std::map<std::string, Stats> refs;
    std::ifstream file(kReferenceFile);
    std::string line;
    while (std::getline(file, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream in(line);
        Stats s;
        in >> std::hex >> s.hash >> std::dec >> s.rms[0] >> s.rms[1] >> s.peak[0] >> s.peak[1] >> s.sum[0] >>
            s.sum[1];
        std::string name;
        std::getline(in >> std::ws, name);
        refs[name] = s;
    }
    return refs;
}

TEST(ReferenceRender, EveryFactoryPresetMatchesItsCheckedInRender) {
    const Channels in = program();
    const auto presets = Vostral::factoryPresets();

    if (std::getenv("VOSTRAL_WRITE_REFERENCES")) {
        std::ofstream file(kReferenceFile);
        file << "# hash rmsL rmsR peakL peakR sumL sumR preset (2 s program, 48 kHz stereo, 512-frame "
                "blocks)\n";
        for (const auto& preset : presets) file << format(preset.name, render(preset, in)) << "\n";
        GTEST_SKIP() << "wrote " << kReferenceFile;
    }

    const auto refs = readReferences();
    ASSERT_EQ(refs.size(), presets.size()) << "missing or stale " << kReferenceFile;
    for (const auto& preset : presets) {
        SCOPED_TRACE(preset.name);
        const auto found = refs.find(preset.name);
        ASSERT_NE(found, refs.end());
        const Stats& want = found->second;
        const Stats got = render(preset, in);
        EXPECT_GT(got.rms[0], 1e-3) << "the program must reach the output";
        if (kBitExact) {
            EXPECT_EQ(format(preset.name, got), format(preset.name, want));
        }
        for (int c = 0; c < 2; ++c) {
            EXPECT_NEAR(got.rms[c], want.rms[c], kTolerance);
            EXPECT_NEAR(got.peak[c], want.peak[c], kTolerance);
            EXPECT_NEAR(got.sum[c] / kFrames, want.sum[c] / kFrames, kTolerance);
        }
    }
}

// One preset's stored subsample: frames 0, kSubsampleStride, ... of the left channel, then the right.
struct Subsample {
    uint64_t hash = 0;
    std::vector<float> values;
};

std::vector<float> subsample(const Channels& y) {
    std::vector<float> out;
    for (const auto& ch : y)
        for (size_t i = 0; i < ch.size(); i += kSubsampleStride) out.push_back(ch[i]);
    return out;
}

struct SubsampleFile {
    std::string build;
    std::map<std::string, Subsample> presets;
};

// "build <flavour>", then per preset "preset <hash> <name>" followed by its values.
SubsampleFile readSubsamples() {
    SubsampleFile file;
    std::ifstream in(kSubsampleFile);
    std::string line;
    Subsample* current = nullptr;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        std::string key;
        words >> key;
        if (key == "build") {
            std::getline(words >> std::ws, file.build);
        } else if (key == "preset") {
            Subsample s;
            words >> std::hex >> s.hash;
            std::string name;
            std::getline(words >> std::ws, name);
            current = &(file.presets[name] = s);
        } else if (current) {
            std::istringstream values(line);
            float v;
            while (values >> v) current->values.push_back(v);
        }
    }
    return file;
}

void writeSubsamples(const std::vector<zur::PresetDef>& presets, const Channels& in) {
    std::ofstream file(kSubsampleFile);
    file << "# every " << kSubsampleStride << "th frame, left channel then right, of the 2 s program (48 kHz "
         << "stereo, 512-frame blocks) through each factory preset; the hash covers every sample\n";
    file << "build " << VOSTRAL_BUILD_FLAVOUR << "\n";
    for (const auto& preset : presets) {
        const Channels y = renderOutput(preset, in);
        char head[64];
        std::snprintf(head, sizeof head, "%016llx", static_cast<unsigned long long>(measure(y).hash));
        file << "preset " << head << " " << preset.name << "\n";
        const auto values = subsample(y);
        for (size_t i = 0; i < values.size(); ++i) {
            char number[32];
            std::snprintf(number, sizeof number, "%.9g", static_cast<double>(values[i]));
            file << number << ((i + 1) % kValuesPerLine == 0 || i + 1 == values.size() ? "\n" : " ");
        }
    }
}

// Where the render leaves the stored subsample by more than the tolerance: how often, and the worst.
std::string deviations(const std::vector<float>& got, const std::vector<float>& want) {
    const size_t perChannel = want.size() / 2;
    size_t count = 0, worst = 0;
    float worstError = 0.0f;
    for (size_t i = 0; i < want.size(); ++i) {
        const float error = std::fabs(got[i] - want[i]);
        if (!(error <= kSampleTolerance)) {
            ++count;
            if (!(error <= worstError)) worstError = error, worst = i;
        }
    }
    if (count == 0) return {};
    std::ostringstream out;
    out << count << " of " << want.size() << " samples off by more than " << kSampleTolerance << "; worst at "
        << (worst < perChannel ? "left" : "right") << " frame " << (worst % perChannel) * kSubsampleStride
        << ": " << got[worst] << " instead of " << want[worst] << " (" << worstError << ")";
    return out.str();
}

TEST(ReferenceRender, EveryFactoryPresetMatchesItsStoredSubsample) {
    const Channels in = program();
    const auto presets = Vostral::factoryPresets();

    if (std::getenv("VOSTRAL_WRITE_REFERENCES")) {
        writeSubsamples(presets, in);
        GTEST_SKIP() << "wrote " << kSubsampleFile;
    }

    const SubsampleFile stored = readSubsamples();
    ASSERT_EQ(stored.presets.size(), presets.size()) << "missing or stale " << kSubsampleFile;
    const bool referenceBuild = stored.build == VOSTRAL_BUILD_FLAVOUR;
    for (const auto& preset : presets) {
        SCOPED_TRACE(preset.name);
        const auto found = stored.presets.find(preset.name);
        ASSERT_NE(found, stored.presets.end());
        const Channels y = renderOutput(preset, in);
        const auto got = subsample(y);
        ASSERT_EQ(got.size(), found->second.values.size());
        EXPECT_EQ(deviations(got, found->second.values), "");
        if (referenceBuild) {
            EXPECT_EQ(measure(y).hash, found->second.hash) << "the reference build must reproduce every bit";
        }
    }
}

}  // namespace
