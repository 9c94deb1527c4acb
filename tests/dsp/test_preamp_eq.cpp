#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "dsp/chain/Equaliser.h"
#include "dsp/chain/Preamp.h"
#include "dsp/chain/VostralDSP.h"
#include "support/ChainRunner.h"
#include "support/FilterResponse.h"
#include "support/Signals.h"

namespace {

using testing_support::Channels;

constexpr float kRate = 48000.0f;
constexpr double kPi = signals::kPi;

zur::VostralParams preampOnly(float drive, float lowCut) {
    zur::VostralParams p = testing_support::allOff();
    p.preampOn = 1.0f;
    p.drive = drive;
    p.lowCut = lowCut;
    p.level = 0.0f;
    p.phase = 0.0f;
    return p;
}

zur::VostralParams eqOnly(float low, float mid, float high) {
    zur::VostralParams p = testing_support::allOff();
    p.eqOn = 1.0f;
    p.eqLow = low;
    p.eqMid = mid;
    p.eqHigh = high;
    return p;
}

// One channel through a freshly prepared chain; the output is shifted back by the chain's latency.
std::vector<float> renderAligned(const std::vector<float>& in, const zur::VostralParams& p) {
    zur::VostralDSP dsp;
    dsp.prepare(kRate);
    std::vector<float> out = testing_support::renderChain(dsp, {in}, 1, 512, p, true)[0];
    out.erase(out.begin(), out.begin() + dsp.latencySamples());
    return out;
}

// The preamp stage on its own, one channel, in 32-frame sub-blocks.
std::vector<float> runPreamp(zur::Preamp& stage, const std::vector<float>& in, const zur::VostralParams& p) {
    zur::Block work{}, pre{};
    std::vector<float> out(in.size());
    for (size_t at = 0; at < in.size(); at += zur::kSubBlock) {
        const int n = static_cast<int>(std::min<size_t>(zur::kSubBlock, in.size() - at));
        std::copy(in.begin() + at, in.begin() + at + n, work[0].begin());
        stage.process(work, pre, 1, n, p);
        std::copy(work[0].begin(), work[0].begin() + n, out.begin() + at);
    }
    return out;
}

// A steady probe at hz; 0 gives DC and half the sample rate the alternating sequence.
std::vector<float> probe(double hz, int frames, double amplitude) {
    if (hz == 0.0) return std::vector<float>(static_cast<size_t>(frames), static_cast<float>(amplitude));
    return signals::sine(hz, kRate, frames, amplitude, hz >= kRate / 2.0 ? kPi / 2.0 : 0.0);
}

// Level of the probe's own frequency in `out` relative to the input amplitude, over the second half.
double levelDb(const std::vector<float>& out, double hz, int frames, double amplitude) {
    const int from = frames / 2, to = frames - 1000;  // clear of the latency-shortened end
    const double a = hz == 0.0 || hz >= kRate / 2.0 ? signals::rms(out, from, to)
                                                    : signals::amplitudeAt(out, hz, kRate, from, to);
    return signals::toDb(a / amplitude);
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Preamp

TEST(Preamp, WithoutDriveOrLowCutIsTheInputPolarityAndLevelAdjustedFourFramesLater) {
    const struct {
        float phase, levelDb;
    } cases[] = {{0.0f, 0.0f}, {1.0f, 0.0f}, {0.0f, -6.0f}, {1.0f, 7.5f}};
    const std::vector<float> in = signals::whiteNoise(2000, 0.5, 7);
    for (const auto& c : cases) {
        zur::Preamp stage;
        stage.prepare(kRate);
        stage.reset();
        zur::VostralParams p = preampOnly(0.0f, 0.0f);
        p.phase = c.phase;
        p.level = c.levelDb;
        stage.prime(p);
        const std::vector<float> out = runPreamp(stage, in, p);
        const float gain = (c.phase >= 0.5f ? -1.0f : 1.0f) * std::pow(10.0f, c.levelDb / 20.0f);
        for (size_t i = 0; i < in.size(); ++i) {
            const float expected = i >= 4 ? in[i - 4] * gain : 0.0f;
            ASSERT_FLOAT_EQ(out[i], expected)
                << "phase " << c.phase << " level " << c.levelDb << " frame " << i;
        }
    }
}

TEST(Preamp, LowCutFourIsAThirdOrderHighPassAt320Hz) {
    const int frames = 48000;
    auto level = [&](double hz) {
        return levelDb(renderAligned(probe(hz, frames, 0.5), preampOnly(0.0f, 4.0f)), hz, frames, 0.5);
    };
    const double at20 = level(20.0), at40 = level(40.0), at320 = level(320.0), at5k = level(5000.0);
    std::printf("low cut 4: 20 Hz %.2f dB, 40 Hz %.2f dB, 320 Hz %.3f dB, 5 kHz %.3f dB\n", at20, at40, at320,
                at5k);
    EXPECT_NEAR(at320, -3.0, 0.1);
    EXPECT_NEAR(at40 - at20, 18.0, 0.5);  // 18 dB per octave far below the corner
    EXPECT_NEAR(at5k, 0.0, 0.05);
}

TEST(Preamp, PhaseGlidesThroughZeroInsteadOfFlipping) {
    zur::Preamp stage;
    stage.prepare(kRate);
    stage.reset();
    zur::VostralParams p = preampOnly(0.0f, 0.0f);
    stage.prime(p);
    const int before = 20 * zur::kSubBlock, frames = before + 400 * zur::kSubBlock;
    const std::vector<float> dc(static_cast<size_t>(frames), 0.5f);
    std::vector<float> out = runPreamp(stage, {dc.begin(), dc.begin() + before}, p);
    p.phase = 1.0f;
    const std::vector<float> after = runPreamp(stage, {dc.begin() + before, dc.end()}, p);
    out.insert(out.end(), after.begin(), after.end());

    // The polarity follows the 12 ms switch law: one step per sub-block, linear within it.
    const float coef = zur::blockCoefficient(kRate);
    float v = 1.0f;
    std::vector<float> polarity(static_cast<size_t>(before), 1.0f);
    for (int block = 0; block < 400; ++block) {
        const float old = v;
        v = v + (-1.0f - v) * coef;
        if (std::fabs(-1.0f - v) < 0.0001f) v = -1.0f;
        for (int i = 0; i < zur::kSubBlock; ++i)
            polarity.push_back(old + static_cast<float>(i) * (v - old) / zur::kSubBlock);
    }
    float largestStep = 0.0f;
    for (int i = 4; i < frames; ++i) {
        ASSERT_NEAR(out[i], 0.5f * polarity[i - 4], 1e-6) << i;
        if (i > before) largestStep = std::max(largestStep, std::fabs(out[i] - out[i - 1]));
    }
    EXPECT_LT(largestStep, 0.01f);  // the full swing is 1.0
    EXPECT_EQ(out.back(), -0.5f);
}

TEST(Preamp, DriveSixtyKeepsTheLoudnessAndAddsHarmonics) {
    // Measured over whole periods of the tone, after the make-up gain has settled.
    const int frames = 6 * static_cast<int>(kRate), from = 3 * static_cast<int>(kRate), to = from + 48 * 2900;
    const std::vector<float> in = signals::sine(1000.0, kRate, frames, 0.5);
    const std::vector<float> clean = renderAligned(in, preampOnly(0.0f, 0.0f));
    const std::vector<float> driven = renderAligned(in, preampOnly(60.0f, 0.0f));
    auto tail = [&](const std::vector<float>& x) {
        return std::vector<float>(x.begin() + from, x.begin() + to);
    };
    const double cleanLufs = signals::loudnessLufs({tail(clean)}, kRate);
    const double drivenLufs = signals::loudnessLufs({tail(driven)}, kRate);
    auto harmonicDb = [&](const std::vector<float>& x, int k) {
        return signals::toDb(signals::amplitudeAt(x, 1000.0 * k, kRate, from, to) /
                             signals::amplitudeAt(x, 1000.0, kRate, from, to));
    };
    const double h2 = harmonicDb(driven, 2), h3 = harmonicDb(driven, 3);
    std::printf(
        "drive 60, 1 kHz at -6 dBFS: clean %.2f LUFS, driven %.2f LUFS (%+.2f dB); H2 %.1f dBc, H3 %.1f "
        "dBc\n",
        cleanLufs, drivenLufs, drivenLufs - cleanLufs, h2, h3);
    EXPECT_NEAR(drivenLufs, cleanLufs, 1.0);
    EXPECT_GT(h2, -40.0);
    EXPECT_GT(h3, -40.0);
    EXPECT_LT(harmonicDb(clean, 2), -100.0);
    EXPECT_LT(harmonicDb(clean, 3), -100.0);
}

TEST(Preamp, DriveComingUpOnARunningToneDoesNotDropOut) {
    zur::VostralDSP dsp;
    dsp.prepare(kRate);
    const int frames = 24000;
    const std::vector<float> tone = signals::sine(200.0, kRate, 2 * frames, 0.5);
    zur::VostralParams p = preampOnly(0.0f, 0.0f);
    const std::vector<float> clean =
        testing_support::renderChain(dsp, {{tone.begin(), tone.begin() + frames}}, 1, 256, p, true)[0];
    p.drive = 60.0f;
    const std::vector<float> driven =
        testing_support::renderChain(dsp, {{tone.begin() + frames, tone.end()}}, 1, 256, p, true)[0];
    auto largestStep = [](const std::vector<float>& x) {
        float largest = 0.0f;
        for (size_t i = 1; i < x.size(); ++i) largest = std::max(largest, std::fabs(x[i] - x[i - 1]));
        return largest;
    };
    // A cold oversampler would answer with four frames of silence: a step of the tone's full size.
    EXPECT_LT(largestStep(driven), 2.0f * largestStep(clean));
}

namespace {
// Peak (dBFS) over [from, to) of a minus b through a 4 kHz windowed-sinc low-pass.
double spreadBelow4k(const std::vector<float>& a, const std::vector<float>& b, int from, int to) {
    constexpr int kTaps = 127;
    std::vector<double> h(kTaps);
    double sum = 0.0;
    for (int j = 0; j < kTaps; ++j) {
        const double x = j - (kTaps - 1) / 2.0, fc = 4000.0 / kRate;
        const double sinc = x == 0.0 ? 2.0 * fc : std::sin(2.0 * kPi * fc * x) / (kPi * x);
        h[j] = sinc * (0.5 - 0.5 * std::cos(2.0 * kPi * j / (kTaps - 1)));
        sum += h[j];
    }
    double peak = 0.0;
    for (int i = from; i < to; ++i) {
        double y = 0.0;
        for (int j = 0; j < kTaps && i - j >= 0; ++j) y += h[j] / sum * (a[i - j] - b[i - j]);
        peak = std::max(peak, std::fabs(y));
    }
    return 20.0 * std::log10(peak + 1e-12);
}
}  // namespace

// DRIVE automated 0 → 10 → 0: the shaper's oversampled path and the 4-frame ring's copy take over from
// each other where the drive leaves and reaches 0. The largest step between neighbouring samples at
// either handover is held to the largest step the signal makes anywhere else.
TEST(Preamp, DriveLeavingAndReachingZeroCrossfadesThePaths) {
    const int block = 512, frames = 188 * block;
    const int upAt = 40 * block, downAt = 100 * block;  // DRIVE 10 from here, 0 again from there
    const auto render = [&](const std::vector<float>& in, bool automate) {
        zur::VostralDSP dsp;
        dsp.prepare(kRate);
        std::vector<float> out(in.size());
        for (int at = 0; at < frames; at += block) {
            const float drive = automate && at >= upAt && at < downAt ? 10.0f : 0.0f;
            const float* ins[1] = {in.data() + at};
            float* outs[1] = {out.data() + at};
            dsp.process(ins, outs, 1, block, false, preampOnly(drive, 0.0f));
        }
        return out;
    };
    const auto largestStep = [](const std::vector<float>& x, int from, int to) {
        float largest = 0.0f;
        for (int i = std::max(from, 1); i < to; ++i) largest = std::max(largest, std::fabs(x[i] - x[i - 1]));
        return largest;
    };
    struct Material {
        const char* name;
        std::vector<float> signal;
    };
    for (const Material& m : {Material{"10 kHz tone", signals::sine(10000.0, kRate, frames, 0.5)},
                              Material{"noise", signals::whiteNoise(frames, 0.25, 3)}}) {
        const std::vector<float> automated = render(m.signal, true), still = render(m.signal, false);
        // The handovers, found on the output: the first and the last frame the drive changes anything.
        int first = -1, last = -1;
        for (int i = 0; i < frames; ++i)
            if (automated[i] != still[i]) {
                if (first < 0) first = i;
                last = i;
            }
        ASSERT_GE(first, upAt);
        ASSERT_GT(last, downAt);
        constexpr int kAround = 128;
        const float up = largestStep(automated, first - kAround, first + kAround);
        const float down = largestStep(automated, last - kAround, last + kAround);
        const float elsewhere = std::max({largestStep(automated, 4 * block, first - kAround),
                                          largestStep(automated, first + kAround, last - kAround),
                                          largestStep(automated, last + kAround, frames)});
        std::printf("%s: largest step %.4f where DRIVE leaves 0, %.4f where it reaches 0, %.4f elsewhere\n",
                    m.name, up, down, elsewhere);
        EXPECT_LE(up, elsewhere) << m.name;
        EXPECT_LE(down, elsewhere) << m.name;
        if (m.name[0] != '1') continue;
        // The step test is blunt on a tone whose own steps are large; a switched handover shows as the
        // paths' difference smeared far below the tone, which a crossfade keeps near the drive glide's own.
        const double upSpread = spreadBelow4k(automated, still, first - kAround, first + 4 * kAround);
        const double downSpread = spreadBelow4k(automated, still, last - 4 * kAround, last + kAround);
        std::printf("%s: handover spread below 4 kHz %.1f dBFS (DRIVE leaving 0), %.1f dBFS (reaching 0)\n",
                    m.name, upSpread, downSpread);
        EXPECT_LT(upSpread, -50.0);
        EXPECT_LT(downSpread, -50.0);
    }
}

TEST(Preamp, InputMeterOffsetFollowsTheDriveTable) {
    const struct {
        float drive, offsetDb;
    } cases[] = {{0.0f, 0.0f}, {6.0f, 0.0f}, {12.0f, 6.0f}, {30.0f, 18.0f}, {45.0f, 25.5f}, {60.0f, 33.0f}};
    const Channels in = {signals::sine(1000.0, kRate, 64, 0.25)};
    for (const auto& c : cases) {
        zur::VostralDSP dsp;
        dsp.prepare(kRate);
        testing_support::renderChain(dsp, in, 1, 64, preampOnly(c.drive, 0.0f), true);
        EXPECT_NEAR(dsp.inputMeterOffsetDb(), c.offsetDb, 0.005) << "drive " << c.drive;
    }
}

// ---------------------------------------------------------------------------------------------------
// Equaliser

TEST(Equaliser, EachBandMeasuresItsGain) {
    const double nyquist = kRate / 2.0;
    const zur::Analog2 bell = zur::Analog2::bell(std::pow(10.0, 12.0 / 40.0), 2.0 * kPi * 6000.0, 0.9);
    const struct {
        const char* name;
        zur::VostralParams params;
        double hz, expectedDb, tolerance;
    } cases[] = {
        {"low +12 at 60, DC", eqOnly(12, 0, 0), 0.0, 12.0, 0.001},
        {"low +12 at 60, fs/2", eqOnly(12, 0, 0), nyquist, 0.0, 0.001},
        {"low +12 at 60, 10 kHz", eqOnly(12, 0, 0), 10000.0, 0.0, 0.01},
        {"low -12 at 200, DC",
         [] {
             auto p = eqOnly(-12, 0, 0);
             p.eqLowFreq = 200;
             return p;
         }(),
         0.0, -12.0, 0.001},
        {"mid +12 at 6 kHz",
         [] {
             auto p = eqOnly(0, 12, 0);
             p.eqMidFreq = 6000;
             return p;
         }(),
         6000.0, 12.0, 0.001},
        {"mid +12 at 6 kHz, fs/2",
         [] {
             auto p = eqOnly(0, 12, 0);
             p.eqMidFreq = 6000;
             return p;
         }(),
         nyquist, signals::toDb(response::analogMagnitude(bell, kPi * kRate)), 0.001},
        {"high +12 at 10 kHz, fs/2", eqOnly(0, 0, 12), nyquist, 12.0, 0.001},
        {"high +12 at 10 kHz, DC", eqOnly(0, 0, 12), 0.0, 0.0, 0.001},
    };
    const int frames = 48000;
    for (const auto& c : cases) {
        const double db = levelDb(renderAligned(probe(c.hz, frames, 0.25), c.params), c.hz, frames, 0.25);
        EXPECT_NEAR(db, c.expectedDb, c.tolerance) << c.name;
        std::printf("%-26s %+.4f dB\n", c.name, db);
    }
}

TEST(Equaliser, FlatGainsLeaveTheSignalBitExact) {
    zur::VostralDSP dsp;
    dsp.prepare(kRate);
    const int frames = 24000, latency = dsp.latencySamples();
    const Channels in = {signals::whiteNoise(frames, 0.5, 11), signals::whiteNoise(frames, 0.5, 12)};
    zur::VostralParams p = eqOnly(0, 0, 0);
    p.eqLowFreq = 200.0f, p.eqMidFreq = 300.0f, p.eqHighFreq = 16000.0f;
    Channels out = testing_support::renderChain(dsp, in, 2, 256, p);
    for (int c = 0; c < 2; ++c)
        for (int i = latency; i < frames; ++i) ASSERT_EQ(out[c][i], in[c][i - latency]) << c << " " << i;

    // A boost that glides back to 0 dB takes the bands out of the path again.
    p.eqMid = 6.0f;
    testing_support::renderChain(dsp, in, 2, 256, p);
    p.eqMid = 0.0f;
    out = testing_support::renderChain(dsp, in, 2, 256, p);
    for (int c = 0; c < 2; ++c)
        for (int i = frames / 2; i < frames; ++i) ASSERT_EQ(out[c][i], in[c][i - latency]) << c << " " << i;
}

TEST(Equaliser, GainChangeGlidesWithoutAStep) {
    // Alternating samples sit at half the sample rate, where the high shelf's gain is exactly its
    // setting and responds at once: the output's size traces the gain sub-block by sub-block.
    zur::VostralDSP dsp;
    dsp.prepare(kRate);
    const int frames = 200 * zur::kSubBlock;
    const std::vector<float> in = probe(kRate / 2.0, frames, 0.25);
    zur::VostralParams p = eqOnly(0, 0, 0);
    testing_support::renderChain(dsp, {in}, 1, zur::kSubBlock, p, true);
    p.eqHigh = 12.0f;
    const std::vector<float> out = testing_support::renderChain(dsp, {in}, 1, zur::kSubBlock, p, true)[0];

    std::vector<double> db;
    for (float y : out) db.push_back(signals::toDb(std::fabs(y) / 0.25));
    const int rise =
        static_cast<int>(std::find_if(db.begin(), db.end(), [](double v) { return v > 0.001; }) - db.begin());

    // Each redesign rings for a few frames under the running signal; the level a sub-block settles
    // to is read from its last frame. Every sub-block moves a quarter of the remaining way.
    std::vector<double> level;
    for (int at = rise + zur::kSubBlock - 1; at < frames; at += zur::kSubBlock) level.push_back(db[at]);
    EXPECT_NEAR(level[0], 3.0, 0.01);
    for (size_t k = 1; k < level.size(); ++k)
        EXPECT_NEAR(level[k], level[k - 1] + 0.25 * (12.0 - level[k - 1]), 0.01) << k;
    const auto settled = std::find_if(level.begin(), level.end(), [](double v) { return v > 11.9; });
    ASSERT_NE(settled, level.end());
    const double glideMs = 1000.0 * zur::kSubBlock * static_cast<double>(settled - level.begin()) / kRate;
    const double largest = *std::max_element(db.begin(), db.end());
    std::printf(
        "high shelf 0 -> +12 dB: first sub-block %.2f dB, within 0.1 dB after %.1f ms, peak %.3f dB\n",
        level[0], glideMs, largest);
    EXPECT_GT(glideMs, 8.0);
    EXPECT_LT(largest, 12.01);  // the ringing of the redesigns never overshoots the target
    EXPECT_NEAR(db.back(), 12.0, 0.001);
}
