#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "dsp/modules/DelzurDSP.h"
#include "dsp/modules/RevzurDSP.h"
#include "support/AllocationCounter.h"
#include "support/Signals.h"

namespace {

constexpr float kRate = 48000.0f;
constexpr int kSubBlock = 32;

// The blocks the monitor branch hands the modules.
zur::RevzurParams chainReverb(float decay) {
    return {20, decay, 40, 120, 9000, 100, 100, 0, 0, 50, 0};
}
zur::DelzurParams chainDelay(float timeMs, float feedback = 75) {
    return {timeMs, timeMs, feedback, 200, 3500, 120, 100, 0, 0, 20, 20, 0, 1};
}

// A module driven the way the chain drives it: 32-frame calls, separate output buffers; run() continues
// where the previous run() stopped, so parameters can change between runs.
template <class Dsp, class Params>
struct Rig {
    Dsp dsp;
    int channels;
    std::vector<float> outL, outR;

    explicit Rig(float rate = kRate, int channelCount = 2) : channels(channelCount) { dsp.prepare(rate); }

    void run(const std::vector<float>& inL, const std::vector<float>& inR, const Params& params) {
        float bufL[kSubBlock], bufR[kSubBlock];
        for (size_t at = 0; at < inL.size(); at += kSubBlock) {
            const int n = static_cast<int>(std::min<size_t>(kSubBlock, inL.size() - at));
            const float* in[2] = {inL.data() + at, inR.data() + at};
            float* out[2] = {bufL, bufR};
            dsp.process(in, out, channels, n, params);
            outL.insert(outL.end(), bufL, bufL + n);
            if (channels > 1) outR.insert(outR.end(), bufR, bufR + n);
        }
    }
    void run(const std::vector<float>& in, const Params& params) { run(in, in, params); }
};

using Reverb = Rig<zur::RevzurDSP, zur::RevzurParams>;
using Delay = Rig<zur::DelzurDSP, zur::DelzurParams>;

std::vector<float> silence(int frames) {
    return std::vector<float>(static_cast<size_t>(frames), 0.0f);
}
int frames(double seconds, double rate = kRate) {
    return static_cast<int>(seconds * rate);
}

// Reverberation time from a stereo impulse response: Schroeder backward integration of the summed
// energy, a least-squares line through the -5..-35 dB stretch of the decay curve, extended to -60 dB.
double rt60(const std::vector<float>& l, const std::vector<float>& r, double rate) {
    std::vector<double> edc(l.size());
    double sum = 0.0;
    for (size_t i = l.size(); i-- > 0;) {
        sum += static_cast<double>(l[i]) * l[i] + static_cast<double>(r[i]) * r[i];
        edc[i] = sum;
    }
    double sx = 0, sy = 0, sxx = 0, sxy = 0, count = 0;
    for (size_t i = 0; i < edc.size(); ++i) {
        const double db = 10.0 * std::log10(edc[i] / edc[0] + 1e-30);
        if (db > -5.0 || db < -35.0) continue;
        const double t = static_cast<double>(i) / rate;
        sx += t, sy += db, sxx += t * t, sxy += t * db, ++count;
    }
    const double slope = (count * sxy - sx * sy) / (count * sxx - sx * sx);
    return -60.0 / slope;
}

// First sample above `threshold` in magnitude (by default, the first that is not exactly zero).
int firstAbove(const std::vector<float>& x, int from = 0, float threshold = 0.0f) {
    for (size_t i = static_cast<size_t>(from); i < x.size(); ++i)
        if (std::fabs(x[i]) > threshold) return static_cast<int>(i);
    return -1;
}

double maxStep(const std::vector<float>& x, int from, int to) {
    double m = 0.0;
    for (int i = std::max(from, 1); i < to; ++i)
        m = std::max(
            m, std::fabs(static_cast<double>(x[static_cast<size_t>(i)]) - x[static_cast<size_t>(i - 1)]));
    return m;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Reverb

TEST(Reverb, LinesAreThePlateLengthsScaledToTheRate) {
    struct Case {
        float rate;
        std::array<int, zur::RevzurDSP::kLineCount> lengths;
        int excursion;
    };
    const Case cases[] = {
        {48000.0f, {229, 173, 611, 447, 1084, 7182, 2903, 6000, 1464, 6801, 4284, 5101}, 52},
        {29761.0f, {142, 107, 379, 277, 672, 4453, 1800, 3720, 908, 4217, 2656, 3163}, 32},
    };
    for (const Case& c : cases) {
        zur::RevzurDSP reverb;
        reverb.prepare(c.rate);
        EXPECT_EQ(reverb.lineLengths(), c.lengths) << c.rate << " Hz";
        EXPECT_EQ(reverb.excursionCapacity(), c.excursion) << c.rate << " Hz";
    }
}

TEST(Reverb, ImpulseResponseDecaysInTheSetTime) {
    // 0.3 s is the shortest REVERB DECAY the chain sends; the reverb treats it as 0.4 s.
    std::vector<float> shortestL;
    for (float decay : {0.3f, 0.4f, 1.83f, 8.0f}) {
        Reverb rig;
        rig.run(signals::impulse(frames(1.5 * decay + 1.0)), chainReverb(decay));
        const double measured = rt60(rig.outL, rig.outR, kRate);
        std::printf("reverb decay %.2f s: measured RT60 %.3f s\n", decay, measured);
        if (decay == 0.3f) {
            shortestL = rig.outL;
            continue;
        }
        // A short decay cannot beat the first pass through the tank, which takes about 0.2 s to fill.
        EXPECT_NEAR(measured, decay, std::max(0.15 * decay, 0.2)) << "decay " << decay;
        if (decay == 0.4f) {
            EXPECT_TRUE(std::equal(shortestL.begin(), shortestL.end(), rig.outL.begin()))
                << "0.3 s must act as 0.4 s";
        }
    }
}

TEST(Reverb, FreezeHoldsTheTail) {
    const int burst = frames(0.5), hold = frames(4.0);
    double levels[2][2];  // [frozen][early, late]
    for (int frozen = 0; frozen < 2; ++frozen) {
        Reverb rig;
        zur::RevzurParams p = chainReverb(1.83f);
        rig.run(signals::whiteNoise(burst, 0.5), p);
        p.freeze = static_cast<float>(frozen);
        rig.run(silence(hold), p);
        levels[frozen][0] = signals::toDb(signals::rms(rig.outL, burst + frames(0.5), burst + frames(1.0)));
        levels[frozen][1] = signals::toDb(signals::rms(rig.outL, burst + hold - frames(0.5)));
    }
    std::printf("reverb tail, 0.5 s and 4 s after the burst: running %.1f / %.1f dB, frozen %.1f / %.1f dB\n",
                levels[0][0], levels[0][1], levels[1][0], levels[1][1]);
    EXPECT_NEAR(levels[1][1], levels[1][0], 1.5);
    EXPECT_LT(levels[0][1], levels[0][0] - 60.0);
}

TEST(Reverb, MonoInputGivesTheMidOfTheStereoResponse) {
    std::vector<float> in = signals::whiteNoise(frames(0.2), 0.5);
    in.resize(static_cast<size_t>(frames(0.8)), 0.0f);
    Reverb stereo, mono(kRate, 1);
    stereo.run(in, chainReverb(1.83f));
    mono.run(in, chainReverb(1.83f));
    ASSERT_EQ(mono.outL.size(), in.size());
    double worst = 0.0;
    for (size_t i = 0; i < in.size(); ++i)
        worst = std::max(worst, std::fabs(mono.outL[i] - 0.5 * (stereo.outL[i] + stereo.outR[i])));
    EXPECT_LT(worst, 1e-5);
    EXPECT_GT(signals::rms(mono.outL), 0.01);
}

TEST(Reverb, PreDelayChangeGlides) {
    // A click sent at the moment the pre-delay drops from 220 to 20 ms. Had the pre-delay jumped, it
    // would come out as early as under a steady 20 ms; gliding (42 ms time constant), the read position
    // runs towards the click while it moves, and they meet about 44 ms later than that.
    struct Case {
        float beforeMs, afterMs;
        double lateMin, lateMax;  // ms, relative to a steady 20 ms pre-delay
    };
    const Case cases[] = {{20, 20, 0, 0}, {220, 220, 200, 200}, {220, 20, 38, 50}};
    int reference = -1;
    for (const Case& c : cases) {
        Reverb rig;
        zur::RevzurParams p = chainReverb(1.83f);
        p.preDelayMs = c.beforeMs;
        rig.run(silence(kSubBlock), p);
        p.preDelayMs = c.afterMs;
        rig.run(signals::impulse(frames(0.5)), p);
        const int onset = firstAbove(rig.outL, kSubBlock, 1e-4f) - kSubBlock;
        if (reference < 0) reference = onset;
        const double lateMs = (onset - reference) * 1000.0 / kRate;
        EXPECT_GE(lateMs, c.lateMin - 0.05) << c.beforeMs << " -> " << c.afterMs << " ms";
        EXPECT_LE(lateMs, c.lateMax + 0.05) << c.beforeMs << " -> " << c.afterMs << " ms";
    }
}

// ---------------------------------------------------------------------------------------------------
// Delay

TEST(Delay, ClickReturnsAfterTheDelayTimeAlternatingLeftThenRight) {
    // At width w an echo on one line spills (w - 1)/(w + 1) of itself, inverted, onto the other side:
    // nothing at 100 %, about -21 dB at the chain's 120 %.
    constexpr float kTimeMs = 250.0f;
    const int period = frames(kTimeMs / 1000.0);
    const double swing = 0.0008 * kRate;  // 20 % depth: reads up to 0.8 ms late
    for (float width : {100.0f, 120.0f}) {
        zur::DelzurParams p = chainDelay(kTimeMs);
        p.width = width;
        Delay rig;
        rig.run(signals::impulse(5 * period), p);
        const int onset = firstAbove(rig.outL);
        EXPECT_GE(onset, period - 1) << "width " << width;
        EXPECT_LE(onset, period + swing + 1) << "width " << width;

        const double spill = (width / 100.0 - 1.0) / (width / 100.0 + 1.0);
        for (int echo = 1; echo <= 4; ++echo) {
            const int from = echo * period - 2, to = echo * period + static_cast<int>(echo * swing) + 200;
            const bool leftSide = echo % 2 == 1;
            const double loud = signals::peak(leftSide ? rig.outL : rig.outR, from, to);
            const double quiet = signals::peak(leftSide ? rig.outR : rig.outL, from, to);
            EXPECT_GT(loud, 0.02) << "width " << width << " echo " << echo;
            EXPECT_NEAR(quiet / loud, spill, 0.01) << "width " << width << " echo " << echo;
        }
    }
}

TEST(Delay, ClickReturnsOnTheExactSampleWithoutModulation) {
    for (float timeMs : {1.0f, 250.0f, 4100.0f}) {
        zur::DelzurParams p = chainDelay(timeMs);
        p.modDepth = 0;
        Delay rig;
        const int expected = static_cast<int>(std::lround(timeMs * kRate / 1000.0));
        rig.run(signals::impulse(expected + 64), p);
        EXPECT_EQ(firstAbove(rig.outL), expected) << timeMs << " ms";
    }
}

TEST(Delay, NewTimeCrossfadesOverThirtyMilliseconds) {
    // The tone starts at 200 ms. Changing 375 -> 150 ms at 400 ms moves the read from silence onto the
    // tone, so the output envelope is the fade-in itself: sin(x·π/2) over 30 ms, starting from zero.
    const int toneStart = frames(0.2), change = frames(0.4), fade = frames(0.03), total = frames(0.6);
    std::vector<float> in = silence(toneStart);
    const std::vector<float> tone = signals::sine(1000.0, kRate, total - toneStart, 0.5);
    in.insert(in.end(), tone.begin(), tone.end());

    Delay rig;
    rig.run(std::vector<float>(in.begin(), in.begin() + change), chainDelay(375, 0));
    rig.run(std::vector<float>(in.begin() + change, in.end()), chainDelay(150, 0));
    EXPECT_EQ(signals::peak(rig.outL, 0, change), 0.0);

    const double full = signals::amplitudeAt(rig.outL, 1000.0, kRate, change + 2 * fade, total);
    for (double x : {0.25, 0.5, 0.75}) {
        const int centre = change + static_cast<int>(x * fade);
        const double a = signals::amplitudeAt(rig.outL, 1000.0, kRate, centre - 24, centre + 24);
        EXPECT_NEAR(a / full, std::sin(x * signals::kPi / 2.0), 0.05) << "fade position " << x;
    }
    EXPECT_LT(maxStep(rig.outL, change, change + fade), 1.05 * maxStep(rig.outL, change + 2 * fade, total));
}

TEST(Delay, ChangesOfHalfASampleOrLessAreIgnored) {
    const std::vector<float> noise = signals::whiteNoise(frames(0.3), 0.5);
    const float sampleMs = 1000.0f / kRate;
    Delay reference;
    reference.run(noise, chainDelay(100));
    reference.run(noise, chainDelay(100));
    for (float change : {0.3f, 0.45f, 0.55f, 2.0f}) {
        Delay rig;
        rig.run(noise, chainDelay(100));
        rig.run(noise, chainDelay(100 + change * sampleMs));
        EXPECT_EQ(rig.outL == reference.outL, change <= 0.5f) << change << " samples";
    }
}

TEST(Delay, FullFeedbackIsHeldBySaturator) {
    // A tone whose period divides the delay time piles up in phase on every pass; at 100 % feedback
    // only the loop's saturator (±2 per line) keeps it from growing without bound.
    const std::vector<float> tone = signals::sine(1000.0, kRate, frames(8.0), 1.0);
    Delay rig;
    rig.run(tone, chainDelay(375, 100));
    const double early = signals::peak(rig.outL, frames(1.0), frames(2.0));
    const double late = signals::peak(rig.outL, frames(7.0));
    std::printf("delay at 100 %% feedback: peak %.3f in the second second, %.3f in the last\n", early, late);
    EXPECT_LT(late, 2.5);
    EXPECT_LT(late, 1.1 * early);
}

TEST(Delay, LongestTimePlusWidestSwingFitsAtEveryRate) {
    for (float rate : {8000.0f, 11025.0f, 22050.0f, 44100.0f, 48000.0f, 88200.0f, 96000.0f, 176400.0f,
                       192000.0f, 352800.0f, 384000.0f, 705600.0f, 768000.0f}) {
        zur::DelzurParams p = chainDelay(4100);
        p.modDepth = 100;
        Delay rig(rate, 1);
        const double longest = 4.104 * rate;  // 4100 ms plus the 4 ms largest swing
        EXPECT_GE(rig.dsp.lineCapacity(), longest + 3) << rate << " Hz";
        rig.run(signals::impulse(frames(4.11, rate)), p);
        const int onset = firstAbove(rig.outL);
        EXPECT_GE(onset, static_cast<int>(4.1 * rate) - 1) << rate << " Hz";
        EXPECT_LE(onset, longest + 1) << rate << " Hz";
    }
}

// ---------------------------------------------------------------------------------------------------

TEST(ReverbDelay, ProcessNeverAllocates) {
    const std::vector<float> noise = signals::whiteNoise(frames(0.5), 0.5);
    Reverb reverb;
    Delay delay;
    testing_support::AllocationGuard guard;
    reverb.outL.reserve(2 * noise.size());
    reverb.outR.reserve(2 * noise.size());
    delay.outL.reserve(2 * noise.size());
    delay.outR.reserve(2 * noise.size());
    const std::size_t before = guard.count();
    zur::RevzurParams rp = chainReverb(1.83f);
    reverb.run(noise, rp);
    rp.freeze = 1, rp.preDelayMs = 300;
    reverb.run(noise, rp);
    delay.run(noise, chainDelay(375));
    delay.run(noise, chainDelay(500));
    EXPECT_EQ(guard.count(), before);
}
