/*
 * Drives an OptzurDSP compressor with tones, noise and silence and checks its gain reduction,
 * release time, dry/wet alignment, filter response and reset. A fixture owns one compressor and
 * feeds it audio in short in-place calls, reading the public gain after a call to see what the
 * detector did. Filter state and gain carry over from one call to the next, so a test that needs
 * an independent second pass resets the compressor first, and recovery is timed straight after the
 * signal that caused the reduction. The two channel-layout and allocation tests call the
 * compressor directly because they need their own buffers.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "dsp/modules/OptzurDSP.h"
#include "support/AllocationCounter.h"
#include "support/Signals.h"

namespace {

constexpr int kSubBlock = 32;  // the chain calls the compressor once per sub-block of at most 32 frames

// The block the chain builds from the panel: peak reduction = 10·PEAK REDUCTION, gain dB, mode, 0, 0,
// mix, 0, 0.
zur::OptzurParams chainBlock(float peakReduction, float mode = 0.0f, float mix = 100.0f,
                             float gainDb = 0.0f) {
    zur::OptzurParams p;
    // Negative settings become 0 and the product stops at 100: 6 gives 60, while 10 and 12 both
    // give 100.
    p.peakReduction = std::min(10.0f * std::max(peakReduction, 0.0f), 100.0f);
    p.gainDb = std::min(std::max(gainDb, -10.0f), 20.0f);
    p.limitMode = mode;
    p.emphasis = 0.0f;
    p.color = 0.0f;
    p.mix = mix;
    p.spare0 = 0;
    p.spare1 = 0.0f;
    return p;
}

float dB(float gain) {
    // The floor keeps a zero gain finite, at -180 dB instead of minus infinity.
    return 20.0f * std::log10(std::max(gain, 1e-9f));
}

class Opto : public ::testing::Test {
  protected:
    void SetUp() override { prepare(48000.0f); }

    void prepare(float fs) {
        sampleRate = fs;
        opto.prepare(fs);
    }

    // Uses the current sampleRate and drops any fraction of a frame, so call prepare() for a new
    // rate before converting times.
    int seconds(double s) const { return static_cast<int>(s * sampleRate); }

    // Runs `in` on both channels (or channel 0 alone) in `block`-sized calls, in place as the chain
    // does. Returns channel 0; `gains` receives the gain factor after every call.
    std::vector<float> run(const std::vector<float>& in, const zur::OptzurParams& p, int channels = 2,
                           std::vector<float>* gains = nullptr, int block = kSubBlock) {
        // Working on copies leaves the caller's signal intact for later comparison with the
        // output.
        std::vector<float> left = in, right = in;
        for (size_t o = 0; o < in.size(); o += static_cast<size_t>(block)) {
            // The last call takes what is left: 100 frames in blocks of 32 run as 32, 32, 32 and
            // 4.
            const int n = std::min<int>(block, static_cast<int>(in.size() - o));
            float* io[2] = {left.data() + o, right.data() + o};
            opto.process(io, io, channels, n, p);
            // One entry per call, not per frame; only a block of 1 gives a per-sample gain curve.
            if (gains) gains->push_back(opto.gain);
        }
        return left;
    }

    // Seconds of silence until the gain reduction is back within `withinDb` of none.
    double recoveryTime(const zur::OptzurParams& p, float withinDb) {
        const std::vector<float> silence(kSubBlock, 0.0f);
        // Gives up after 30 s, which is 45000 blocks at 48 kHz. The result has a resolution of one
        // block, about 0.67 ms there.
        const int limit = seconds(30.0) / kSubBlock;
        for (int blocks = 1; blocks <= limit; ++blocks) {
            run(silence, p);
            if (dB(opto.gain) > -withinDb) return static_cast<double>(blocks * kSubBlock) / sampleRate;
        }
        // A time far beyond the limit, so an upper bound on the recovery fails if the gain never
        // comes back.
        return 1e9;
    }

    float sampleRate = 48000.0f;
    zur::OptzurDSP opto;
};

TEST_F(Opto, PeakReductionZeroNeverLeavesUnityGain) {
    const auto loud = signals::whiteNoise(seconds(0.5), 1.0);
    std::vector<float> gains;
    // The second mode continues from the first without a reset, and both append to the same list.
    // The 20 dB of gain must not show up in opto.gain.
    for (float mode : {0.0f, 1.0f}) run(loud, chainBlock(0.0f, mode, 100.0f, 20.0f), 2, &gains);
    for (float g : gains) ASSERT_EQ(g, 1.0f);
}

TEST_F(Opto, FullScaleSineIsReducedAndTheReleaseRemembersTheProgram) {
    const auto p = chainBlock(10.0f);
    const auto burst = signals::sine(1000.0, sampleRate, seconds(0.1));
    run(burst, p);
    const float burstGr = dB(opto.gain);
    const double shortRecovery = recoveryTime(p, 1.0f);

    // Without this the held tone would start with the burst's history, and the two recovery times
    // could not be compared.
    opto.reset();
    const auto held = signals::sine(1000.0, sampleRate, seconds(5.0));
    const auto heldOut = run(held, p);
    // Read before recoveryTime(), which runs silence through the compressor and changes the gain.
    const float heldGr = dB(opto.gain);
    const double longRecovery = recoveryTime(p, 1.0f);

    const int lastTenth = seconds(4.9);
    EXPECT_LT(signals::toDb(signals::rms(heldOut, lastTenth)),
              signals::toDb(signals::rms(held, lastTenth)) - 12.0);
    EXPECT_LT(burstGr, -12.0f);
    EXPECT_LT(heldGr, -12.0f);
    std::printf(
        "gain reduction %.1f dB after 0.1 s, %.1f dB after 5 s; back within 1 dB after %.3f s and %.3f s\n",
        burstGr, heldGr, shortRecovery, longRecovery);
    EXPECT_LT(shortRecovery, 2.0);
    EXPECT_GT(longRecovery, 3.0 * shortRecovery);
}

TEST_F(Opto, SwitchingCompToLimitGlidesWithoutAStep) {
    // One second holds 1000 whole cycles, so the tone that follows carries on in phase and only
    // the mode changes.
    const auto tone = signals::sine(1000.0, sampleRate, seconds(1.0), 0.5);
    run(tone, chainBlock(6.0f, 0.0f));
    const float compGr = dB(opto.gain);
    // Seeding with the last comp gain makes the first difference cover the moment of the switch
    // itself.
    std::vector<float> gains = {opto.gain};
    // One frame per call, so every sample's gain is seen.
    run(signals::sine(1000.0, sampleRate, seconds(0.5), 0.5), chainBlock(6.0f, 1.0f), 2, &gains, 1);
    const float limitGr = dB(gains.back());

    float largestStep = 0.0f;
    for (size_t i = 1; i < gains.size(); ++i)
        largestStep = std::max(largestStep, std::fabs(dB(gains[i]) - dB(gains[i - 1])));
    const float change = std::fabs(limitGr - compGr);
    EXPECT_GT(change, 3.0f) << "comp " << compGr << " dB, limit " << limitGr << " dB";
    // The bound scales with the distance travelled: a 5 dB change allows at most 0.1 dB per
    // sample.
    EXPECT_LT(largestStep, change / 50.0f) << "largest per-sample step " << largestStep << " dB";
}

TEST_F(Opto, MixZeroPlaysTheAlignedDryPathWhileTheCellStillWorks) {
    const auto tone = signals::sine(2000.0, sampleRate, seconds(0.5));
    const auto dryOnly = run(tone, chainBlock(0.0f, 0.0f, 0.0f));
    opto.reset();
    std::vector<float> gains;
    const auto compressed = run(tone, chainBlock(10.0f, 0.0f, 0.0f), 2, &gains);
    EXPECT_LT(dB(gains.back()), -12.0f);
    // Exact equality, because at mix 0 the gain reduction must not reach the output at all.
    EXPECT_EQ(compressed, dryOnly);

    // Unchanged level, delayed like the wet path by the halfband pair's 4 frames.
    const int settled = seconds(0.25);
    EXPECT_NEAR(signals::toDb(signals::amplitudeAt(compressed, 2000.0, sampleRate, settled)), 0.0, 0.02);
    // A period is 24 frames at 2 kHz and 48 kHz, so a delay of 4 frames is well under half a cycle
    // and cannot be mistaken for another.
    EXPECT_NEAR(signals::delayAt(compressed, tone, 2000.0, sampleRate, settled), 4.0, 0.1);
}

TEST_F(Opto, PartialMixesDoNotCombWithoutReduction) {
    // A quiet tone barely touches the shapers, so wet and dry differ only if they are misaligned.
    for (double hz : {100.0, 1000.0, 10000.0, 18000.0}) {
        const auto tone = signals::sine(hz, sampleRate, seconds(0.3), 0.01);
        double level[3];
        for (int m = 0; m < 3; ++m) {
            opto.reset();
            const auto out = run(tone, chainBlock(0.0f, 0.0f, 50.0f * m));
            level[m] = signals::toDb(signals::amplitudeAt(out, hz, sampleRate, seconds(0.2)) / 0.01);
        }
        // The 50 % mix at high frequencies is the sensitive case: one frame of misalignment at 18
        // kHz would give cos(0.375π), about 0.38 or -8.3 dB, but next to nothing at 100 Hz.
        for (double l : level) EXPECT_NEAR(l, 0.0, 0.05) << hz << " Hz";
    }
}

TEST_F(Opto, OneChannelReadsAndWritesChannelZeroOnly) {
    const int frames = seconds(0.3);
    const auto quiet = signals::sine(1000.0, sampleRate, frames, 0.01);
    const auto loud = signals::sine(300.0, sampleRate, frames, 1.0);
    const auto p = chainBlock(10.0f);

    // Reference: stereo with a silent right channel, where the detector hears the left alone.
    std::vector<float> refL = quiet, refR(static_cast<size_t>(frames), 0.0f);
    float* ref[2] = {refL.data(), refR.data()};
    // Run as a single call of the same length as the mono one below, so block size cannot explain
    // a difference.
    opto.process(ref, ref, 2, frames, p);
    const float refGain = opto.gain;

    opto.reset();
    // The loud right input would change the gain if it were read, and the 7.0 fill would be
    // overwritten if the right output were written.
    std::vector<float> inL = quiet, inR = loud, outL(static_cast<size_t>(frames)),
                       outR(static_cast<size_t>(frames), 7.0f);
    const float* in[2] = {inL.data(), inR.data()};
    float* out[2] = {outL.data(), outR.data()};
    opto.process(in, out, 1, frames, p);
    EXPECT_EQ(outL, refL);
    EXPECT_EQ(opto.gain, refGain);
    EXPECT_EQ(inR, loud);
    for (float v : outR) ASSERT_EQ(v, 7.0f);
}

// A tone at 0.4·fs measures the top lowpasses: the halfband pair and the DC blockers pass it at unity,
// so any loss comes from the one-pole corners (bilinear one-poles: |H|² = 1/(1 + (tan(πf/fs)/tan(πfc/fs))²)).
TEST_F(Opto, TopLowpassesSwitchOnAtHighRates) {
    struct Case {
        float fs;
        bool inputTop, outputTop;
    };
    const Case cases[] = {
        {44100.0f, false, false}, {48000.0f, false, false}, {96000.0f, false, true}, {192000.0f, true, true}};
    const auto onePole = [](double f, double fc, double fs) {
        // The 0.49·fs cap keeps the tangent's argument below π/2. At 96 kHz the 30 kHz corner
        // gives a ratio of about 3.08/1.50 = 2.06, hence a gain of about 0.44.
        const double ratio =
            std::tan(signals::kPi * f / fs) / std::tan(signals::kPi * std::min(fc, 0.49 * fs) / fs);
        return 1.0 / std::sqrt(1.0 + ratio * ratio);
    };
    for (const Case& c : cases) {
        prepare(c.fs);
        const double f = 0.4 * c.fs;
        double expected = 1.0;
        if (c.inputTop) expected *= onePole(f, 40000.0, c.fs);
        if (c.outputTop) expected *= onePole(f, 30000.0, c.fs);
        // Both mixes share one expected value, so the dry path must pass through the same
        // lowpasses as the wet one.
        for (float mix : {0.0f, 100.0f}) {
            opto.reset();
            const auto out = run(signals::sine(f, c.fs, seconds(0.05), 0.01), chainBlock(0.0f, 0.0f, mix));
            EXPECT_NEAR(signals::amplitudeAt(out, f, c.fs, seconds(0.025)) / 0.01, expected, 0.01 * expected)
                << c.fs << " Hz, mix " << mix;
        }
    }
}

TEST_F(Opto, ResetClearsTheStateAndKeepsTheDesign) {
    const auto tone = signals::sine(1000.0, sampleRate, seconds(0.2));
    const auto p = chainBlock(8.0f, 0.0f, 70.0f, 6.0f);
    const auto fresh = run(tone, p);
    // Loud noise with another mode, mix and gain leaves state behind that would alter the second
    // run if reset() missed any of it.
    run(signals::whiteNoise(seconds(0.2), 1.0), chainBlock(10.0f, 1.0f, 20.0f, -10.0f));
    opto.reset();
    EXPECT_EQ(opto.gain, 1.0f);
    EXPECT_EQ(run(tone, p), fresh);
}

TEST_F(Opto, ProcessDoesNotAllocate) {
    const auto noise = signals::whiteNoise(seconds(0.1), 1.0);
    std::vector<float> left = noise, right = noise;
    float* io[2] = {left.data(), right.data()};
    // Starts counting only after the buffers exist; run() is avoided here because its copies would
    // allocate.
    testing_support::AllocationGuard guard;
    for (int o = 0; o + kSubBlock <= static_cast<int>(noise.size()); o += kSubBlock) {
        float* block[2] = {io[0] + o, io[1] + o};
        opto.process(block, block, 2, kSubBlock, chainBlock(10.0f, o % 2 ? 1.0f : 0.0f, 50.0f, 10.0f));
    }
    EXPECT_EQ(guard.count(), 0u);
}

}  // namespace
