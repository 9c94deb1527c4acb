// The LV2 bundle: port symbols, latency, mono source, the host's free-wheeling and bypass switches,
// tempo, saved state and the real-time rules, through the built vostral.lv2 library as a host loads it.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <stdlib.h>
#include <unistd.h>
#include <xmmintrin.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "lv2/PortSymbol.h"
#include "lv2/VostralPorts.h"
#include "plugin/Vostral.h"
#include "support/AllocationCounter.h"
#include "support/CommandRun.h"
#include "support/LV2TestHost.h"
#include "support/Signals.h"
#include "support/SoundFile.h"
#include "support/TemporaryFolder.h"

namespace {

namespace fs = std::filesystem;
using testing_support::LV2Library;
using testing_support::LV2SavedState;
using testing_support::LV2TestInstance;
using testing_support::UridMap;
using zur::lv2::VostralPorts;
using zur::lv2::VostralUris;
using Planar = std::vector<std::vector<float>>;

// Saved sessions and presets name ports by these symbols: this list never changes.
const char* const kSymbols[] = {
    "preamp",         "drive",          "low_cut",       "level",        "phase",
    "gate",           "gate_threshold", "gate_range",    "gate_release", "de_esser",
    "de_ess_amount",  "de_ess_freq",    "de_ess_listen", "opto",         "peak_reduction",
    "opto_gain",      "opto_mix",       "opto_mode",     "eq",           "eq_low",
    "eq_mid",         "eq_high",        "eq_low_freq",   "eq_mid_freq",  "eq_high_freq",
    "_3_tube_sat",    "sat_low",        "sat_mid",       "sat_high",     "density",
    "density_amount", "density_mix",    "mid_side",      "width",        "ms_mid",
    "ms_side",        "reverb",         "reverb_decay",  "reverb_mix",   "delay",
    "delay_time",     "delay_feedback", "output",        "limiter",      "bypass",
    "monitor",        "input_meter",    "gr_meter",      "vu_meter",     "mono_source",
};
// Rate for nearly all the renders here; the frame counts and windows in the tests are worked out
// from it, such as 24000 frames for half a second.
constexpr double kRate = 48000.0;
// In frames at kRate. The 48 kHz rows of ReportsLatencyFromInstantiation spell out the same 281,
// so a change of latency has to be made in both places.
constexpr int kLatency48k = 281;

// The two channels differ on purpose, a sweep on the left and noise with a 220 Hz tone on the
// right, so a render that swaps or merges them cannot pass for a correct one.
Planar stereoMaterial(int frames) {
    Planar in = {signals::logSweep(60.0, 12000.0, kRate, frames, 0.5), signals::whiteNoise(frames, 0.2, 7)};
    const auto hum = signals::sine(220.0, kRate, frames, 0.3);
    for (int i = 0; i < frames; ++i) in[1][static_cast<size_t>(i)] += hum[static_cast<size_t>(i)];
    return in;
}

// Compares only the stretch both vectors have, from index from onwards, and gives 0 when there is
// none. A caller that cares about length checks the sizes itself, as the lv2file tests do before
// they call this.
float maxDifference(const std::vector<float>& a, const std::vector<float>& b, size_t from = 0) {
    float worst = 0.0f;
    for (size_t i = from; i < std::min(a.size(), b.size()); ++i)
        worst = std::max(worst, std::fabs(a[i] - b[i]));
    return worst;
}

// The same Vostral object driven directly, as the component's host drives it offline.
class DirectStrip {
  public:
    // Sets the unit up in the order it needs: stream formats on both scopes, then the offline
    // switch, then initialize().
    DirectStrip(double rate, UInt32 channels) {
        unit = std::make_unique<Vostral>(nullptr, VostralComponent::kDescription);
        for (AudioUnitScope scope : {kAudioUnitScope_Input, kAudioUnitScope_Output}) {
            AudioStreamBasicDescription format{};
            UInt32 size = sizeof format;
            // The present format is read first so that only rate and channel count change and the
            // remaining fields keep the unit's own values.
            unit->getProperty(kAudioUnitProperty_StreamFormat, scope, 0, &format, &size);
            format.mSampleRate = rate;
            format.mChannelsPerFrame = channels;
            unit->setProperty(kAudioUnitProperty_StreamFormat, scope, 0, &format, sizeof format);
        }
        // Counterpart of the free-wheeling port: with it set, the object leaves out the monitor
        // effects as an exporting host's instance does, which the bit-for-bit comparisons rest on.
        const UInt32 offline = 1;
        unit->setProperty(kAudioUnitProperty_OfflineRender, kAudioUnitScope_Global, 0, &offline,
                          sizeof offline);
        // EXPECT rather than ASSERT, because gtest's ASSERT macros return from the function and
        // cannot be used in a constructor.
        EXPECT_EQ(unit->initialize(), noErr);
    }
    void set(AudioUnitParameterID id, float value) {
        unit->setParameter(id, kAudioUnitScope_Global, 0, value, 0);
    }
    // Renders the input in calls of block frames, the last one shorter if need be: 72000 frames at
    // block 512 make 140 full calls and one of 320. The output keeps the latency at its start.
    // Block size affects the sound slightly, so a comparison must use the same one on both sides.
    Planar process(const Planar& input, UInt32 block) {
        Planar output(input.size(), std::vector<float>(input[0].size()));
        for (size_t at = 0; at < input[0].size(); at += block) {
            const auto frames = static_cast<UInt32>(std::min<size_t>(block, input[0].size() - at));
            // With one channel the second pointer stays null, and the channel count passed below
            // is 1 to match.
            const float* in[2] = {input[0].data() + at, input.size() > 1 ? input[1].data() + at : nullptr};
            float* out[2] = {output[0].data() + at, output.size() > 1 ? output[1].data() + at : nullptr};
            unit->process(in, out, static_cast<UInt32>(input.size()), frames);
        }
        return output;
    }
    std::unique_ptr<Vostral> unit;
};

class Lv2Bundle : public ::testing::Test {
  protected:
    // The library and the URID map belong to the fixture, so they outlive the plug-in instances,
    // which are locals of the test bodies. Instances sharing the map also agree on the URIDs found
    // in saved states.
    LV2Library library;
    UridMap map;
    // A fatal failure in SetUp keeps gtest from running the test body, so no test works with a
    // library that did not load.
    void SetUp() override { ASSERT_TRUE(library.loaded()) << library.error(); }
};

// Holds three sources together: the symbol derived from each parameter's name, the fixed list
// above and the text of the bundle's vostral.ttl. Renaming a parameter in the table therefore
// fails here before it can break a saved session.
TEST_F(Lv2Bundle, PortSymbolsAreThePublishedOnes) {
    const auto defs = Vostral::parameterTable();
    const std::string ttl = testing_support::slurp(testing_support::vostralLv2BundlePath() + "/vostral.ttl");
    // Fatal, since the loop below indexes kSymbols by parameter id up to the size of the table.
    ASSERT_EQ(std::size(kSymbols), defs.size());
    for (size_t id = 0; id < defs.size(); ++id) {
        EXPECT_EQ(zur::lv2::portSymbol(defs[id].name), kSymbols[id]) << defs[id].name;
        // Matches index and symbol as one piece of text, line break and eight spaces included, so
        // a symbol under the wrong index is not counted. A change to the layout of the ttl file
        // needs the same change here.
        const std::string port =
            "lv2:index " + std::to_string(id) + " ;\n        lv2:symbol \"" + kSymbols[id] + "\"";
        size_t count = 0;
        for (size_t at = ttl.find(port); at != std::string::npos; at = ttl.find(port, at + 1)) ++count;
        EXPECT_EQ(count, 2u) << "both plug-ins publish " << kSymbols[id];
    }
}

TEST_F(Lv2Bundle, ReportsLatencyFromInstantiation) {
    struct Case {
        const char* uri;
        uint32_t channels;
        double rate;
        float latency;
    };
    // Latency does not scale exactly with the rate: 281 frames at 48000 Hz are about 5.85 ms, 263
    // at 44100 Hz about 5.96 ms. That is why each rate has its own expected number.
    for (const Case& c :
         {Case{VostralUris::kStereo, 2, 44100.0, 263.0f}, Case{VostralUris::kStereo, 2, 48000.0, 281.0f},
          Case{VostralUris::kMono, 1, 44100.0, 263.0f}, Case{VostralUris::kMono, 1, 48000.0, 281.0f}}) {
        LV2TestInstance plugin(library, c.uri, c.rate, c.channels, &map);
        ASSERT_TRUE(plugin.valid());
        EXPECT_EQ(plugin.port(VostralPorts::kLatency), c.latency)
            << c.uri << " at " << c.rate << " Hz, before any run";
        plugin.activate();
        Planar out;
        plugin.run(Planar(c.channels, std::vector<float>(64)), out, 64);
        // Running must not change the figure either, as the host may already have aligned its
        // tracks by it.
        EXPECT_EQ(plugin.port(VostralPorts::kLatency), c.latency);
    }
}

TEST_F(Lv2Bundle, RefusesRatesTheComponentRefuses) {
    // One rate below the accepted range and one above it; refusal shows as an instance that is not
    // valid.
    for (double rate : {4000.0, 1e6}) {
        LV2TestInstance plugin(library, VostralUris::kStereo, rate, 2, &map);
        EXPECT_FALSE(plugin.valid()) << rate;
    }
}

TEST_F(Lv2Bundle, MonoPluginReportsMonoSource) {
    for (auto [uri, channels, expected] :
         {std::tuple{VostralUris::kMono, 1u, 1.0f}, std::tuple{VostralUris::kStereo, 2u, 0.0f}}) {
        LV2TestInstance plugin(library, uri, kRate, channels, &map);
        plugin.activate();
        const auto tone = signals::sine(440.0, kRate, 512, 0.5);
        Planar out;
        // Both channels of the stereo plug-in get the same tone, yet it has to report 0: the port
        // tells which plug-in is running, not whether the two signals happen to be equal.
        plugin.run(Planar(channels, tone), out, 512);
        EXPECT_EQ(plugin.port(Vostral::kMonoSource), expected) << uri;
        EXPECT_GT(plugin.port(Vostral::kInputMeter), -60.0f) << "meters reach their ports";
    }
}

// A host's bypass (lv2:enabled off) plays the input delayed by exactly the reported latency.
TEST_F(Lv2Bundle, DisabledPlaysTheLatencyAlignedInput) {
    const int frames = 24000;
    const Planar in = stereoMaterial(frames);
    LV2TestInstance plugin(library, VostralUris::kStereo, kRate, 2, &map);
    plugin.setPort(3, 6.0f);  // LEVEL: the processed path would differ
    // Set before activation, so playback starts out bypassed. A fade from the processed path
    // reaching past the latency would break the tight limit below.
    plugin.setPort(VostralPorts::kEnabled, 0.0f);
    plugin.activate();
    const Planar out = plugin.process(in, 512);
    const auto latency = static_cast<size_t>(plugin.port(VostralPorts::kLatency));
    EXPECT_EQ(latency, static_cast<size_t>(kLatency48k));
    for (size_t c = 0; c < 2; ++c) {
        float worst = 0.0f;
        // Output frame i is held against input frame i - 281; the frames before that have no input
        // to compare with.
        for (size_t i = latency; i < static_cast<size_t>(frames); ++i)
            worst = std::max(worst, std::fabs(out[c][i] - in[c][i - latency]));
        EXPECT_LT(worst, 1e-6f) << "channel " << c;
    }
}

// A host may run an instance before it activates it (Ardour runs it at the defaults, then activates it
// and restores the session): activation starts the chain afresh, as a new instance starts.
TEST_F(Lv2Bundle, ActivationStartsTheChainAfresh) {
    const Planar in = stereoMaterial(24000);
    LV2TestInstance used(library, VostralUris::kStereo, kRate, 2, &map);
    // Leaves this instance with a second half of signal history in its chain, half a second of
    // material, before the activation that has to clear it.
    used.activate();
    used.process(in, 1024);
    LV2TestInstance fresh(library, VostralUris::kStereo, kRate, 2, &map);
    for (LV2TestInstance* plugin : {&used, &fresh}) {
        plugin->setPort(VostralParam::kDrive, 20.0f);
        plugin->activate();
    }
    // Compares each sample of both channels exactly, so anything left over from the first pass,
    // however small, shows as a difference.
    EXPECT_EQ(used.process(in, 1024), fresh.process(in, 1024));
}

// Switching the host's bypass mid-stream crossfades: no step larger than the signals' own.
TEST_F(Lv2Bundle, HostBypassDoesNotClick) {
    // The switch falls on frame 12000, which is the start of the 25th call of 500 frames, since a
    // control port holds one value for a whole run.
    const int half = 12000;
    const Planar tone(2, signals::sine(440.0, kRate, 2 * half, 0.5));
    LV2TestInstance plugin(library, VostralUris::kStereo, kRate, 2, &map);
    plugin.setPort(3, 6.0f);  // LEVEL: the processed signal is twice the input
    plugin.activate();
    Planar out(2, std::vector<float>(tone[0].size()));
    for (int at = 0; at < 2 * half; at += 500) {
        plugin.setPort(VostralPorts::kEnabled, at < half ? 1.0f : 0.0f);
        plugin.run(tone, out, 500, static_cast<uint32_t>(at));
    }
    // The largest jump between neighbouring samples of the left channel within a range. The input
    // tone itself moves at most about 0.029 per sample (0.5 * 2 * pi * 440 / 48000), so a hard
    // switch between two paths of different level stands out.
    auto largestStep = [&](int from, int to) {
        float step = 0.0f;
        for (int i = from + 1; i < to; ++i)
            step = std::max(step,
                            std::fabs(out[0][static_cast<size_t>(i)] - out[0][static_cast<size_t>(i - 1)]));
        return step;
    };
    // The yardstick is taken from settled stretches only: 6000 to 12000 with the strip on and
    // 16000 to 24000 with it bypassed. The start of the stream and the crossfade are left out.
    const float steady = std::max(largestStep(half / 2, half), largestStep(half + 4000, 2 * half));
    EXPECT_LE(largestStep(half - 100, half + 2000), 1.2f * steady);
    // Without this the test could pass for nothing: if processed and dry signals were equal,
    // switching between them could not click.
    EXPECT_GT(std::fabs(out[0][half / 2] - tone[0][half / 2 - kLatency48k]), 1e-3f)
        << "the processed path differs";
}

// The monitor reverb rings on in a live run and is absent while the host free-wheels (an export).
TEST_F(Lv2Bundle, FreeWheelingRendersOffline) {
    const int frames = static_cast<int>(kRate);
    const Planar impulse(2, signals::impulse(frames, 100, 0.8f));
    // Renders one second at the given setting and measures frames 9600 to 48000. The direct
    // impulse comes out near frame 381, 100 plus the latency of 281, so it lies well before the
    // window and only the tail is measured.
    auto tail = [&](float freeWheeling) {
        LV2TestInstance plugin(library, VostralUris::kStereo, kRate, 2, &map);
        plugin.setPort(Vostral::kMonitor, 1.0f);
        plugin.setPort(Vostral::kReverb, 1.0f);
        plugin.setPort(VostralPorts::kFreeWheeling, freeWheeling);
        plugin.activate();
        const Planar out = plugin.process(impulse, 256);
        return signals::rms(out[0], frames / 5, frames);
    };
    const double live = tail(0.0f), exported = tail(1.0f);
    std::printf("reverb tail rms 0.2-1 s after an impulse: live %.3g, free-wheeling %.3g\n", live, exported);
    // The live bound proves that the reverb was switched on and audible; only then does the
    // silence of the export mean anything.
    EXPECT_GT(live, 1e-4) << "live: the reverb is heard";
    EXPECT_LT(exported, 1e-7) << "free-wheeling: no reverb in the export";
}

// The delay follows time:beatsPerMinute; without a tempo it runs at 120 BPM.
TEST_F(Lv2Bundle, TimePositionSetsTheDelayTempo) {
    const int frames = 40000;
    // Gives the distance in frames from the direct impulse to its echo. A bpm of 0 means that no
    // tempo is sent at all. Feedback is 0, so there is a single repeat to find.
    auto echoAt = [&](float bpm) {
        LV2TestInstance plugin(library, VostralUris::kStereo, kRate, 2, &map);
        plugin.setPort(Vostral::kDelay, 1.0f);
        plugin.setPort(Vostral::kDelayTime, 4.0f);  // 1/4
        plugin.setPort(Vostral::kDelayFeedback, 0.0f);
        plugin.activate();
        if (bpm > 0.0f) plugin.sendTempo(bpm);
        const Planar out = plugin.process(Planar(2, signals::impulse(frames, 0)), 512);
        // The search starts 2000 frames after the direct sound, which would otherwise be the
        // loudest sample. Both channels are added up, so an echo on either side counts.
        size_t best = kLatency48k + 2000;
        for (size_t i = best; i < out[0].size(); ++i)
            if (std::fabs(out[0][i]) + std::fabs(out[1][i]) >
                std::fabs(out[0][best]) + std::fabs(out[1][best]))
                best = i;
        return static_cast<double>(best - kLatency48k);
    };
    const double at120 = echoAt(0.0f), at90 = echoAt(90.0f);
    std::printf("1/4 echo after the latency: %.0f frames without a tempo, %.0f at 90 BPM\n", at120, at90);
    EXPECT_NEAR(at120, 0.5 * kRate, 200.0) << "120 BPM without a tempo";
    // A quarter note at 90 BPM is 60 / 90 * 48000 = 32000 frames, against 24000 at 120. With the
    // latency it lands near frame 32281, inside the 40000 rendered. The tolerance of 200 frames is
    // about 4 ms.
    EXPECT_NEAR(at90, 60.0 / 90.0 * kRate, 200.0);
}

// The saved state is the component's class-info block and preset name; a restored state stands until
// the host moves a control.
TEST_F(Lv2Bundle, StateIsTheClassInfoBlockAndName) {
    LV2TestInstance source(library, VostralUris::kStereo, kRate, 2, &map);
    source.setPort(1, 33.0f);                   // DRIVE
    source.setPort(Vostral::kDelayTime, 5.0f);  // 1/4D
    source.activate();
    Planar out;
    // Port values are picked up during a run, so one run has to come between setting the controls
    // and saving.
    source.run(Planar(2, std::vector<float>(64)), out, 64);
    const LV2SavedState saved = source.save();

    // The same two settings made on the object itself give the block that the saved state has to
    // equal byte for byte.
    DirectStrip direct(kRate, 2);
    direct.set(VostralParam::kDrive, 33.0f);
    direct.set(Vostral::kDelayTime, 5.0f);
    // The caller owns the copied dictionary, while the data taken out of it is only borrowed. The
    // bytes are therefore copied into the vector before the dictionary is released.
    CFMutableDictionaryRef info = direct.unit->copyClassInfo();
    const auto data = static_cast<CFDataRef>(CFDictionaryGetValue(info, CFSTR("data")));
    const std::vector<uint8_t> block(CFDataGetBytePtr(data), CFDataGetBytePtr(data) + CFDataGetLength(data));
    CFRelease(info);

    const LV2SavedState::Value& savedBlock = saved.values.at(map.map(VostralUris::kStateData));
    EXPECT_EQ(savedBlock.type, map.map(LV2_ATOM__Chunk));
    EXPECT_EQ(savedBlock.bytes.size(), 372u);
    EXPECT_EQ(savedBlock.bytes, block);
    const LV2SavedState::Value& name = saved.values.at(map.map(VostralUris::kStateName));
    EXPECT_EQ(name.type, map.map(LV2_ATOM__String));
    EXPECT_STREQ(reinterpret_cast<const char*>(name.bytes.data()), "Init");

    // This instance has already run with its ports at their defaults. After the restore the ports
    // still hold those defaults, and the next run must not take them for new settings and
    // overwrite the restored ones.
    LV2TestInstance target(library, VostralUris::kStereo, kRate, 2, &map);
    target.activate();
    target.run(Planar(2, std::vector<float>(64)), out, 64);
    LV2SavedState named = saved;
    const char kName[] = "My Take";
    // The size of kName counts the closing zero, so 8 bytes are stored for the 7 letters; the
    // check below reads the bytes as a C string and needs that zero. A name other than Init shows
    // that the name was really restored.
    named.values[map.map(VostralUris::kStateName)].bytes.assign(kName, kName + sizeof kName);
    ASSERT_EQ(target.restore(named), LV2_STATE_SUCCESS);
    target.run(Planar(2, std::vector<float>(64)), out, 64);
    const LV2SavedState again = target.save();
    EXPECT_EQ(again.values.at(map.map(VostralUris::kStateData)).bytes, block);
    EXPECT_STREQ(
        reinterpret_cast<const char*>(again.values.at(map.map(VostralUris::kStateName)).bytes.data()), kName);

    LV2TestInstance unmapped(library, VostralUris::kStereo, kRate, 2, nullptr);
    ASSERT_TRUE(unmapped.valid()) << "urid:map is optional";
}

TEST_F(Lv2Bundle, RunAllocatesNothingAndRestoresTheFloatingPointState) {
    const int block = 256;
    // Eight blocks of material: the first is for the run before counting starts, the other seven
    // for the loop.
    const Planar in = stereoMaterial(block * 8);
    LV2TestInstance plugin(library, VostralUris::kStereo, kRate, 2, &map);
    plugin.setPort(Vostral::kReverb, 1.0f);
    plugin.setPort(Vostral::kDelay, 1.0f);
    plugin.activate();
    Planar out(2, std::vector<float>(in[0].size()));
    plugin.sendTempo(100.0f);
    plugin.run(in, out, block);  // first use of the host's own URIDs

    // The SSE control and status register, which holds the rounding and denormal modes of the
    // calling thread. Those belong to the host, so a run that changes them has to put them back.
    const unsigned csr = _mm_getcsr();
    testing_support::AllocationGuard guard;
    // Every run moves something: free-wheeling alternates 1, 0, 1, and the integer division k / 4
    // keeps the plug-in disabled for k = 1 to 3 and enabled from 4 to 7. The switching paths are
    // thus covered as well as steady playback.
    for (uint32_t k = 1; k < 8; ++k) {
        plugin.sendTempo(100.0f + static_cast<float>(k));
        plugin.setPort(VostralPorts::kFreeWheeling, static_cast<float>(k % 2));
        plugin.setPort(VostralPorts::kEnabled, static_cast<float>(k / 4));
        plugin.setPort(1, static_cast<float>(k));
        plugin.run(in, out, block, k * block);
    }
    EXPECT_EQ(guard.count(), 0u);
    EXPECT_EQ(_mm_getcsr(), csr);
}

// Guards the allocation test: the library's allocations are visible to the counter.
TEST_F(Lv2Bundle, AllocationCounterSeesTheLibrary) {
    testing_support::AllocationGuard guard;
    LV2TestInstance plugin(library, VostralUris::kStereo, kRate, 2, &map);
    EXPECT_GT(guard.count(), 0u);
}

// ---- lv2file, a host not written here ----

bool onPath(const char* program) {
    // The shell's exit status is 0 only when it finds the program.
    return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

// Renders through the lv2file program, with a bundle copy and an input file of its own for each
// test.
class Lv2File : public ::testing::Test {
  protected:
    void SetUp() override {
        // Comes first, so a machine without the program skips the test before anything is copied
        // or written.
        if (!onPath("lv2file")) GTEST_SKIP() << "lv2file is not installed (scripts/deps installs it)";
        // A copy of the bundle elsewhere, as an installed one: it must find its libraries there.
        fs::create_directories(dir.path() / "lv2");
        fs::copy(testing_support::vostralLv2BundlePath(), dir.path() / "lv2" / "vostral.lv2",
                 fs::copy_options::recursive);
        input = stereoMaterial(static_cast<int>(1.5 * kRate));
        // Written as float samples, because rounding to an integer format would already spoil a
        // bit-for-bit comparison with a render made straight from memory.
        ASSERT_TRUE(
            testing_support::writeSoundFile(dir / "in.wav", {SF_FORMAT_WAV | SF_FORMAT_FLOAT, kRate, input}));
    }

    // Runs lv2file once and returns what it wrote. The output file is named after the block size
    // alone, so a second call with the same block in one test replaces the first file; the samples
    // returned earlier are already in memory.
    Planar lv2file(int block, const std::string& settings) {
        const fs::path out = dir.path() / ("lv2file_" + std::to_string(block) + ".wav");
        // LV2_PATH names only the temporary folder, so an installed copy of the plug-in cannot be
        // picked up in place of the one under test.
        const std::string command = "LV2_PATH='" + (dir.path() / "lv2").string() +
                                    "' lv2file --ignore-clipping -b " + std::to_string(block) + " " +
                                    settings + " -i '" + (dir.path() / "in.wav").string() + "' -o '" +
                                    out.string() + "' " + VostralUris::kStereo + " >/dev/null 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return testing_support::readSoundFile(out).channels;
    }

    testing_support::TemporaryFolder dir{"vostral_lv2"};
    Planar input;
};

// Rap Vocal with the monitor reverb and delay switched on: an export (free-wheeling) has neither.
constexpr const char* kLv2FileSettings = "-P 'Rap Vocal' -p free_wheeling:1 -p reverb:1 -p delay:1";

// The reference for kLv2FileSettings: the preset goes first and the two switches after it, so that
// the preset's own values do not undo them. Free-wheeling needs no line here, since DirectStrip
// already renders offline.
Planar directRapVocal(const Planar& input, UInt32 block) {
    DirectStrip direct(kRate, 2);
    AUPreset rap{4, nullptr};
    EXPECT_EQ(direct.unit->choosePresentPreset(rap), noErr);
    direct.set(Vostral::kReverb, 1.0f);
    direct.set(Vostral::kDelay, 1.0f);
    return direct.process(input, block);
}

TEST_F(Lv2File, RendersWhatTheObjectRendersOffline) {
    const Planar hosted = lv2file(512, kLv2FileSettings);
    ASSERT_EQ(hosted.size(), 2u);
    // Equal length means that lv2file does not trim the latency, so both renders start with it and
    // can be compared frame by frame.
    ASSERT_EQ(hosted[0].size(), input[0].size());
    const Planar direct = directRapVocal(input, 512);
    for (size_t c = 0; c < 2; ++c) {
        EXPECT_EQ(maxDifference(hosted[c], direct[c]), 0.0f) << "bit for bit, channel " << c;
        // Two silent renders would also be identical, so the level is checked too.
        EXPECT_GT(signals::rms(hosted[c]), 0.01) << "the strip produced signal";
    }

    // The chain steps its controls once per sub-block of each call, so another block size sounds
    // slightly different; the wrapper adds nothing to that.
    const Planar otherBlocks = lv2file(1000, kLv2FileSettings);
    const Planar directOther = directRapVocal(input, 1000);
    // Printed for information only. The check that counts follows and compares renders made with
    // the same block size of 1000.
    std::printf("lv2file block 1000 against the object at block 512: largest difference %.3g\n",
                std::max(maxDifference(otherBlocks[0], direct[0]), maxDifference(otherBlocks[1], direct[1])));
    for (size_t c = 0; c < 2; ++c)
        EXPECT_EQ(maxDifference(otherBlocks[c], directOther[c]), 0.0f) << "block 1000, channel " << c;
}

TEST_F(Lv2File, RendersWhatTheCommandLineRenders) {
    const fs::path cli = fs::path(VOSTRAL_BUILD_DIR) / "vostral";
    ASSERT_TRUE(fs::exists(cli)) << cli;
    const fs::path out = dir.path() / "cli.wav";
    // Makes the same choices as kLv2FileSettings under the command's own parameter names. The
    // block size must stay 512 like the hosted render below, and --no-align keeps the frames lined
    // up with it.
    const std::string command =
        "'" + cli.string() + "' render '" + (dir.path() / "in.wav").string() + "' '" + out.string() +
        "' --no-align --block 512 --preset 'Rap Vocal' --set 'REVERB=On' --set 'DELAY=On'"
        " >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const Planar rendered = testing_support::readSoundFile(out).channels;
    ASSERT_EQ(rendered.size(), 2u);
    // The command may write more frames than it was given; maxDifference then looks only at the
    // part both renders share.
    ASSERT_GE(rendered[0].size(), input[0].size()) << "--no-align keeps the latency at the start";
    const Planar hosted = lv2file(512, kLv2FileSettings);
    for (size_t c = 0; c < 2; ++c) {
        EXPECT_EQ(maxDifference(hosted[c], rendered[c]), 0.0f) << "bit for bit, channel " << c;
    }
}

}  // namespace

// The editor's outputs: the heartbeat counts runs while the host has the plug-in enabled, and the preset
// port names the factory preset whose values the host last set, however many runs the load spans.
TEST_F(Lv2Bundle, HeartbeatAndPresentPresetReachTheirPorts) {
    constexpr int32_t kRapVocal = 4, kDrumGroup = 10;
    constexpr uint32_t kDriveId = 1;
    const auto presets = Vostral::factoryPresets();
    // Both plug-ins are run because the places of the heartbeat and preset ports depend on the
    // channel count.
    for (auto [uri, channels] : {std::pair{VostralUris::kStereo, 2u}, std::pair{VostralUris::kMono, 1u}}) {
        LV2TestInstance plugin(library, uri, kRate, channels, &map);
        plugin.activate();
        const Planar silence(channels, std::vector<float>(64, 0.0f));
        Planar out;
        plugin.run(silence, out, 64);
        EXPECT_EQ(plugin.presetNumber(), 0.0f) << uri << ": Init is present at first";
        const float first = plugin.heartbeat();
        plugin.run(silence, out, 64);
        EXPECT_EQ(plugin.heartbeat(), first + 1) << uri;

        const auto& values = presets[kRapVocal].values;
        for (size_t id = 0; id < values.size() && id < VostralPorts::kParameters; ++id) {
            plugin.setPort(static_cast<uint32_t>(id), values[id]);
            // This run sees half of the new values and half of the old. The number is checked only
            // once the rest has arrived, in the run after the loop.
            if (id == values.size() / 2) plugin.run(silence, out, 64);  // a load spread over two runs
        }
        plugin.run(silence, out, 64);
        EXPECT_EQ(plugin.presetNumber(), static_cast<float>(kRapVocal)) << uri;
        // One changed control no longer matches the preset's table, yet the number has to stay, so
        // that the editor can go on naming the preset that was edited.
        plugin.setPort(kDriveId, 12.0f);
        plugin.run(silence, out, 64);
        EXPECT_EQ(plugin.presetNumber(), static_cast<float>(kRapVocal))
            << uri << ": an edit keeps the preset";

        for (size_t id = 0; id < VostralPorts::kParameters; ++id)
            plugin.setPort(static_cast<uint32_t>(id), presets[kDrumGroup].values[id]);
        // Here the whole preset arrives between two runs, the other way a host may load one.
        plugin.run(silence, out, 64);
        EXPECT_EQ(plugin.presetNumber(), static_cast<float>(kDrumGroup)) << uri;

        plugin.setPort(VostralPorts::kEnabled, 0.0f);
        plugin.run(silence, out, 64);
        // Read after the first disabled run, so that a last count during the switch itself does no
        // harm; from then on the number has to stand still.
        const float stopped = plugin.heartbeat();
        plugin.run(silence, out, 64);
        EXPECT_EQ(plugin.heartbeat(), stopped) << uri << ": a disabled plug-in shows no renders";
    }
}

// A restored state names no factory preset until the host's controls match one again.
TEST_F(Lv2Bundle, RestoredStateShowsNoFactoryPreset) {
    LV2TestInstance plugin(library, VostralUris::kStereo, kRate, 2, &map);
    plugin.activate();
    Planar out;
    const Planar silence(2, std::vector<float>(64, 0.0f));
    // A single edit away from Init, which by itself would leave the preset number at 0.
    plugin.setPort(1, 17.0f);  // DRIVE
    plugin.run(silence, out, 64);
    const LV2SavedState saved = plugin.save();
    // The ports already hold the values being restored, so it is the restore itself, not a moved
    // control, that has to turn the number to -1.
    ASSERT_EQ(plugin.restore(saved), LV2_STATE_SUCCESS);
    plugin.run(silence, out, 64);
    EXPECT_EQ(plugin.presetNumber(), -1.0f);
}
