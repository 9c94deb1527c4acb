#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "dsp/modules/VostralSat.h"
#include "support/AllocationCounter.h"
#include "support/Signals.h"

namespace {

using Channels = std::vector<std::vector<float>>;

constexpr double kRate = 48000.0;
constexpr int kSubBlock = 32;  // the chain drives the module in sub-blocks of this size

// The block the chain hands the module: the band amounts, then drive 12, trim 0, mix 60, autoGain on.
zur::VostralSatParams chainParams(float low, float mid, float high) {
    return {low, mid, high, 12, 0, 60, 1};
}

// Processes frames [from, to) of `x` in place, in chain-sized sub-blocks.
void run(zur::VostralSat& sat, Channels& x, int from, int to, const zur::VostralSatParams& p) {
    const int channels = static_cast<int>(x.size());
    for (int i = from; i < to; i += kSubBlock) {
        const int n = std::min(kSubBlock, to - i);
        float* ptr[2] = {x[0].data() + i, channels > 1 ? x[1].data() + i : nullptr};
        sat.process(ptr, ptr, channels, n, p);
    }
}

Channels process(double rate, const Channels& input, const zur::VostralSatParams& p) {
    zur::VostralSat sat;
    sat.prepare(static_cast<float>(rate));
    Channels x = input;
    run(sat, x, 0, static_cast<int>(x[0].size()), p);
    return x;
}

Channels stereoTone(double hz, double rate, double seconds, double amplitude) {
    const int n = static_cast<int>(seconds * rate);
    return {signals::sine(hz, rate, n, amplitude), signals::sine(hz, rate, n, amplitude * 0.5, 1.0)};
}

Channels slice(const Channels& x, int from, int to) {
    Channels out;
    for (const auto& ch : x) out.emplace_back(ch.begin() + from, ch.begin() + to);
    return out;
}

double levelDb(const std::vector<float>& x, int from, int to) {
    return signals::toDb(signals::rms(x, from, to));
}

}  // namespace

TEST(VostralSat, AllAmountsAtZeroAllpassAtUnityLevel) {
    const int n = static_cast<int>(kRate);
    for (double hz : {60.0, 440.0, 800.0, 2530.0, 5000.0, 8000.0, 12000.0, 18000.0}) {
        const Channels in = stereoTone(hz, kRate, 1.0, 0.5);
        const Channels out = process(kRate, in, chainParams(0, 0, 0));
        for (int c = 0; c < 2; ++c) {
            const double gainDb = signals::toDb(signals::amplitudeAt(out[c], hz, kRate, n / 2, n) /
                                                signals::amplitudeAt(in[c], hz, kRate, n / 2, n));
            EXPECT_NEAR(gainDb, 0.0, 0.05) << hz << " Hz, channel " << c;
        }
    }
}

// The bands make the signal louder; the compensation, measured with the module's own K-weighting,
// must bring it back to the clean input's loudness as an outside meter reads it.
TEST(VostralSat, LoudnessReturnsToTheCleanSignalsWithinASecond) {
    struct Case {
        double hz;
        zur::VostralSatParams params;
    };
    const Case cases[] = {
        {10000.0, chainParams(0, 0, 10)},
        {12000.0, chainParams(10, 10, 10)},
        {1000.0, chainParams(10, 10, 0)},
    };
    const int second = static_cast<int>(kRate);
    for (const Case& k : cases) {
        const Channels in = stereoTone(k.hz, kRate, 4.0, 0.25);
        zur::VostralSatParams uncompensated = k.params;
        uncompensated.autoGain = 0;
        uncompensated.trimDb = -uncompensated.driveDb;
        const Channels out = process(kRate, in, k.params);
        const Channels raw = process(kRate, in, uncompensated);

        const double clean = signals::loudnessLufs(slice(in, second, 4 * second), kRate);
        const double first = signals::loudnessLufs(slice(out, second, second + second / 2), kRate);
        const double settled = signals::loudnessLufs(slice(out, second, 4 * second), kRate);
        const double rawLufs = signals::loudnessLufs(slice(raw, second, 4 * second), kRate);
        std::printf(
            "%6.0f Hz amounts %g/%g/%g: clean %.2f LUFS, uncompensated %+.2f LU, "
            "1.0-1.5 s %+.2f LU, 1-4 s %+.2f LU\n",
            k.hz, k.params.low, k.params.mid, k.params.high, clean, rawLufs - clean, first - clean,
            settled - clean);
        EXPECT_GT(rawLufs - clean, 1.0) << "the bands should make the tone louder before compensation";
        EXPECT_NEAR(settled, clean, 1.0) << k.hz << " Hz";
        EXPECT_NEAR(first, clean, 1.0) << k.hz << " Hz";
    }
}

// tanh is odd, so a steady tone gains odd harmonics. At 96 kHz the third harmonic of a 9 kHz tone
// (27 kHz) survives the decimator and can be read at the output.
TEST(VostralSat, HighBandAddsHarmonicsToAToneAbove8kHz) {
    const double rate = 96000.0, hz = 9000.0;
    const int n = static_cast<int>(rate);
    const Channels in = stereoTone(hz, rate, 1.0, 0.25);
    const auto thirdDb = [&](const Channels& out) {
        return signals::toDb(signals::amplitudeAt(out[0], 3 * hz, rate, n / 2, n) /
                             signals::amplitudeAt(out[0], hz, rate, n / 2, n));
    };
    const double clean = thirdDb(process(rate, in, chainParams(0, 0, 0)));
    const double driven = thirdDb(process(rate, in, chainParams(0, 0, 10)));
    std::printf("third harmonic re fundamental: HIGH 0 %.1f dB, HIGH 10 %.1f dB\n", clean, driven);
    EXPECT_LT(clean, -100.0);
    EXPECT_GT(driven, -50.0);
}

// Without the compensation the output gain is the trim alone, so the drive into the bands stays in.
TEST(VostralSat, AutoGainOffAppliesDrivePlusTrim) {
    const int n = static_cast<int>(kRate / 2);
    const Channels in = stereoTone(1000.0, kRate, 0.5, 0.1);
    for (float drive : {-12.0f, 0.0f, 12.0f}) {
        for (float trim : {-12.0f, -6.0f, 0.0f, 6.0f}) {
            const Channels out = process(kRate, in, {0, 0, 0, drive, trim, 60, 0});
            const double gainDb = signals::toDb(signals::amplitudeAt(out[0], 1000.0, kRate, n / 2, n) /
                                                signals::amplitudeAt(in[0], 1000.0, kRate, n / 2, n));
            EXPECT_NEAR(gainDb, drive + trim, 0.02) << "drive " << drive << " trim " << trim;
        }
    }
}

// Switching autoGain off mid-signal: the gain jumps by the drive at once, then the compensation that had
// been built up glides out with an 80 ms time constant.
TEST(VostralSat, AutoGainOffLetsTheCompensationDecay) {
    const int second = static_cast<int>(kRate);
    const int window = static_cast<int>(0.002 * kRate);
    Channels x = stereoTone(10000.0, kRate, 2.0, 0.25);
    zur::VostralSat sat;
    sat.prepare(static_cast<float>(kRate));
    zur::VostralSatParams p = chainParams(0, 0, 10);
    run(sat, x, 0, second, p);
    p.autoGain = 0;
    run(sat, x, second, 2 * second, p);

    const int settle = 16;  // the halfband pair's few frames of delay before the switch shows
    const double before = levelDb(x[0], second - window, second);
    const double jump = levelDb(x[0], second + settle, second + settle + window) - before;
    const double settled = levelDb(x[0], 2 * second - 10 * window, 2 * second) - before;
    const int tau = static_cast<int>(0.08 * kRate);
    const double atTau = levelDb(x[0], second + tau - window / 2, second + tau + window / 2) - before;
    const double compensation = settled - p.driveDb;  // what auto gain had taken off
    const double movedAtTau = (atTau - jump) / (settled - jump);
    std::printf("compensation released %.2f dB, share moved after 80 ms %.2f\n", compensation, movedAtTau);
    EXPECT_NEAR(jump, p.driveDb, 0.3);
    EXPECT_GT(compensation, 2.0);
    EXPECT_NEAR(movedAtTau, 1.0 - std::exp(-1.0), 0.08);
}

// Below about -50 dBFS (at the bands' input) the loudness statistics hold, so a long pause filled with
// digital silence or a faint noise floor leaves the compensation where the music left it. The bands
// are switched off at the pause, so what comes out after it is the clean tone times the held gain.
TEST(VostralSat, SilenceAfterSignalDoesNotMoveTheGain) {
    const int second = static_cast<int>(kRate);
    const int stop = 3 * second / 2;
    const auto resumedGainDb = [&](int pauseFrames, double floorAmplitude) {
        const int resume = stop + pauseFrames, end = resume + second / 10;
        Channels x = stereoTone(10000.0, kRate, end / kRate, 0.01);
        const Channels clean = x;
        const auto hiss = signals::whiteNoise(end, floorAmplitude, 7);
        for (int c = 0; c < 2; ++c)
            for (int i = stop; i < resume; ++i) x[c][i] = hiss[i];
        zur::VostralSat sat;
        sat.prepare(static_cast<float>(kRate));
        run(sat, x, 0, stop, chainParams(0, 0, 10));
        run(sat, x, stop, end, chainParams(0, 0, 0));
        const int from = resume + 16, to = from + second / 50;
        return levelDb(x[0], from, to) - levelDb(clean[0], from, to);
    };
    const double shortPause = resumedGainDb(second / 2, 0.0);
    std::printf("compensation held over a short pause %.2f dB\n", shortPause);
    EXPECT_LT(shortPause, -1.0) << "the tone should have built up a compensation";
    for (double floorAmplitude : {0.0, 1e-4}) {
        const double longPause = resumedGainDb(20 * second, floorAmplitude);
        EXPECT_NEAR(longPause, shortPause, 0.1) << "20 s pause with a floor of " << floorAmplitude;
    }
}

TEST(VostralSat, OneChannelReadsAndWritesChannelZeroOnly) {
    const int n = static_cast<int>(kRate / 2);
    const auto tone = signals::sine(10000.0, kRate, n, 0.25);
    Channels stereo = {tone, std::vector<float>(static_cast<size_t>(n), 0.0f)};
    stereo = process(kRate, stereo, chainParams(4, 6, 10));

    std::vector<float> mono = tone, untouched(static_cast<size_t>(n), 7.0f);
    zur::VostralSat sat;
    sat.prepare(static_cast<float>(kRate));
    for (int i = 0; i < n; i += kSubBlock) {
        float* ptr[2] = {mono.data() + i, untouched.data() + i};
        sat.process(ptr, ptr, 1, std::min(kSubBlock, n - i), chainParams(4, 6, 10));
    }
    EXPECT_EQ(mono, stereo[0]) << "a silent second channel must not change the statistics";
    EXPECT_EQ(signals::peak(untouched), 7.0) << "channel 1 must be left alone";
}

TEST(VostralSat, ClampsItsParameters) {
    const Channels in = stereoTone(3000.0, kRate, 0.25, 0.25);
    const zur::VostralSatParams cases[][2] = {
        {{20, -5, 11, 30, 0, 60, 1}, {10, 0, 10, 12, 0, 60, 1}},
        {{0, 0, 10, -40, 30, 150, 0}, {0, 0, 10, -12, 12, 100, 0}},
        {{5, 5, 5, 12, -30, -10, 0}, {5, 5, 5, 12, -12, 0, 0}},
    };
    for (const auto& k : cases) EXPECT_EQ(process(kRate, in, k[0]), process(kRate, in, k[1]));
}

TEST(VostralSat, ResetClearsEverySignalState) {
    const Channels warmUp = stereoTone(9000.0, kRate, 1.0, 0.5);
    const Channels in = stereoTone(2000.0, kRate, 0.25, 0.25);
    Channels used = warmUp, x = in;
    zur::VostralSat sat;
    sat.prepare(static_cast<float>(kRate));
    run(sat, used, 0, static_cast<int>(used[0].size()), chainParams(10, 10, 10));
    sat.reset();
    run(sat, x, 0, static_cast<int>(x[0].size()), chainParams(2, 4, 6));
    EXPECT_EQ(x, process(kRate, in, chainParams(2, 4, 6)));
}

TEST(VostralSat, ProcessDoesNotAllocate) {
    Channels x = stereoTone(5000.0, kRate, 0.5, 0.5);
    zur::VostralSat sat;
    sat.prepare(static_cast<float>(kRate));
    testing_support::AllocationGuard guard;
    run(sat, x, 0, static_cast<int>(x[0].size()), chainParams(3, 5, 6));  // first call designs the bands
    sat.reset();
    run(sat, x, 0, static_cast<int>(x[0].size()), {3, 5, 6, 12, 0, 60, 0});
    EXPECT_EQ(guard.count(), 0u);
}

// The wide kernels run the bands' filters as stages a sample apart, filled and drained within every
// call: at any block length, down to one frame, they must sound as the baseline kernels do.
TEST(VostralSat, WideKernelsNullAgainstTheBaselineAtEveryBlockLength) {
    if (zur::kernel::select() != zur::kernel::Path::x86_64_v3)
        GTEST_SKIP() << "this processor runs the baseline kernels only";
    const int n = static_cast<int>(kRate / 2);
    const Channels in = {signals::whiteNoise(n, 0.5, 3), signals::sine(180.0, kRate, n, 0.5)};
    Channels out[2] = {in, in};
    const zur::kernel::Path paths[2] = {zur::kernel::Path::baseline, zur::kernel::Path::x86_64_v3};
    for (int p = 0; p < 2; ++p) {
        zur::VostralSat sat;
        sat.prepare(static_cast<float>(kRate), paths[p]);
        for (int i = 0, length = 1; i < n; i += length, length = length % kSubBlock + 1) {
            float* ptr[2] = {out[p][0].data() + i, out[p][1].data() + i};
            sat.process(ptr, ptr, 2, std::min(length, n - i), chainParams(10, 10, 10));
        }
    }
    for (int c = 0; c < 2; ++c) {
        double worst = 0.0;
        for (int i = 0; i < n; ++i) worst = std::max(worst, std::fabs(double{out[0][c][i]} - out[1][c][i]));
        EXPECT_LT(worst, 1e-5) << "channel " << c << ": " << signals::toDb(worst) << " dBFS";  // -100 dBFS
    }
}
