#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "dsp/modules/ZurCleanLimiter.h"
#include "support/AllocationCounter.h"
#include "support/Signals.h"

namespace {

using Stereo = std::vector<std::vector<float>>;

constexpr double kRate = 48000.0;
constexpr float kLookahead = 0.0015f;
constexpr float kCeilingDb = -0.3f;
const double kCeiling = std::pow(10.0, kCeilingDb / 20.0);
const float kPlus12Db = static_cast<float>(std::pow(10.0, 12.0 / 20.0));

// ---------------------------------------------------------------------------------------------------
// Limiter

// Runs a mono or stereo signal through the limiter frame by frame.
Stereo runLimiter(zur::ZurCleanLimiter& lim, const Stereo& in, float ceilingDb = kCeilingDb) {
    const int channels = static_cast<int>(in.size());
    const size_t frames = in[0].size();
    Stereo out(in.size(), std::vector<float>(frames));
    float frame[2] = {0.0f, 0.0f};
    for (size_t i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c) frame[c] = in[c][i];
        lim.tick(frame, channels, ceilingDb, 1.0f);
        for (int c = 0; c < channels; ++c) out[c][i] = frame[c];
    }
    return out;
}

Stereo gained(Stereo x, float gain) {
    for (auto& ch : x)
        for (auto& v : ch) v *= gain;
    return x;
}

std::vector<float> quarterRateSine(int frames, double amplitude) {
    return signals::quarterRateSine(kRate, frames, amplitude);
}

TEST(ZurCleanLimiter, TortureSetAtPlus12DbNeverExceedsTheCeiling) {
    double largestTruePeak = 0.0;
    for (const auto& t : signals::limiterTortureSet(kRate, static_cast<int>(kRate / 2))) {
        zur::ZurCleanLimiter lim;
        lim.prepare(static_cast<float>(kRate), kLookahead);
        const auto in = gained(t.channels, kPlus12Db);
        const auto out = runLimiter(lim, in);
        double samplePeak = 0.0;
        for (const auto& ch : out) samplePeak = std::max(samplePeak, signals::peak(ch));
        const double truePeak = signals::truePeak(out, kRate);
        largestTruePeak = std::max(largestTruePeak, truePeak);
        EXPECT_LE(samplePeak, kCeiling) << t.name;
        std::printf(
            "  %-26s input true peak %+6.2f dBTP, output sample peak %+7.3f dBFS, true peak %+7.3f dBTP\n",
            t.name.c_str(), signals::toDb(signals::truePeak(in, kRate)), signals::toDb(samplePeak),
            signals::toDb(truePeak));
    }
    std::printf("  largest output true peak over the set: %+7.3f dBTP (ceiling %+.2f dB)\n",
                signals::toDb(largestTruePeak), kCeilingDb);
    RecordProperty("largest_true_peak_dBTP", std::to_string(signals::toDb(largestTruePeak)));
    // The look-ahead aims 1 dB over the ceiling and the clipper's residual is band-limited, so the true
    // peak may pass the ceiling a little; a broken look-ahead would let the +12 dB through.
    EXPECT_LT(signals::toDb(largestTruePeak), kCeilingDb + 1.5);
}

// Material whose true peak stays under the clipper's knee and the program envelopes' aim comes out
// bit for bit, L + 3 + 32 samples late, with L clamped to 4..512.
TEST(ZurCleanLimiter, QuietMaterialNullsAgainstTheDelayedInput) {
    struct Case {
        double rate;
        float lookahead;
        int delaySamples;
    };
    const Case cases[] = {
        {44100.0, kLookahead, 66 + 3}, {48000.0, kLookahead, 72 + 3}, {96000.0, kLookahead, 144 + 3},
        {48000.0, 0.0f, 4 + 3},        {48000.0, 0.00005f, 4 + 3},    {48000.0, 0.05f, 512 + 3},
    };
    for (const auto& k : cases) {
        zur::ZurCleanLimiter lim;
        lim.prepare(static_cast<float>(k.rate), k.lookahead);
        ASSERT_EQ(lim.delaySamples, k.delaySamples) << k.rate << " Hz, " << k.lookahead << " s";
        const int frames = 6000;
        Stereo in = {signals::sine(997.0, k.rate, frames, 0.3), signals::whiteNoise(frames, 0.25, 9)};
        for (int i = 0; i < frames; ++i) in[0][i] += 0.2f * in[1][i];
        const auto out = runLimiter(lim, in);
        const int latency = k.delaySamples + 32;
        int mismatches = 0;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < frames; ++i)
                mismatches += out[c][i] != (i < latency ? 0.0f : in[c][i - latency]);
        EXPECT_EQ(mismatches, 0) << k.rate << " Hz, " << k.lookahead << " s";
    }
}

// A quiet constant with something loud laid on top; the gain at each output sample is then
// output / quiet level.
struct GainProbe {
    static constexpr float kQuiet = 0.1f;
    zur::ZurCleanLimiter lim;
    std::vector<float> in, out;
    int latency = 0;

    explicit GainProbe(std::vector<float> loud) : in(std::move(loud)) {
        lim.prepare(static_cast<float>(kRate), kLookahead);
        latency = lim.delaySamples + 32;
        for (auto& v : in) v += kQuiet;
        out = runLimiter(lim, {in})[0];
    }
    // Gain applied to input sample s (valid where s carries only the quiet level).
    float gain(int s) const { return out[s + latency] / kQuiet; }
    float gainDb(int s) const { return static_cast<float>(signals::toDb(gain(s))); }
};

// The oversampled clipper's filter spreads a loud sample's residual 16 samples either way in time.
constexpr int kResidualSpread = 16;

TEST(ZurCleanLimiter, GainFallsBeforeTheLoudPartReachesTheOutput) {
    // A quarter-rate sine at +12 dB over full scale from `start` on.
    const int start = 4000;
    auto loud = quarterRateSine(8000, 4.0);
    std::fill(loud.begin(), loud.begin() + start, 0.0f);
    GainProbe probe(loud);
    const int L = probe.lim.lookaheadSamples;
    const int clean = start - kResidualSpread;

    for (int s = start - 3 * L; s < start - L; ++s) ASSERT_EQ(probe.gain(s), 1.0f) << s - start;
    EXPECT_LT(probe.gain(start - L), 1.0f);
    for (int s = start - L + 1; s < clean; ++s) ASSERT_LE(probe.gain(s), probe.gain(s - 1)) << s - start;
    EXPECT_LT(probe.gainDb(clean - 1), -9.0f);

    // The loud part arrives already turned down: the look-ahead, not the final hard clip, catches it.
    const float ceiling = std::pow(10.0f, kCeilingDb / 20.0f);
    int hardClipped = 0;
    for (int s = start; s < start + 2 * L; ++s)
        hardClipped += std::fabs(probe.out[s + probe.latency]) >= ceiling;
    EXPECT_EQ(hardClipped, 0);
}

TEST(ZurCleanLimiter, AfterABurstTheGainHoldsForHalfAMillisecondThenReleases) {
    // A one-sample burst 12 dB over full scale.
    const int burst = 4000;
    GainProbe probe(signals::impulse(8000, burst, 4.0f));
    const int hold = static_cast<int>(0.0005 * kRate);

    // First sample after the burst free of the clipper's residual, then the first whose gain moves.
    const int settled = burst + kResidualSpread + 1;
    const float floorGain = probe.gain(settled);
    ASSERT_LT(probe.gainDb(settled), -9.0f);
    int rise = settled;
    while (probe.gain(rise) == floorGain) ++rise;
    EXPECT_GE(rise - burst - 1, hold);
    EXPECT_LE(rise - burst - 1, hold + 2);
    EXPECT_GT(probe.gain(rise), floorGain);

    // Release: about 1/e of the reduction is left after 6 ms (the smoothing lags it by about L/2).
    const float left = probe.gainDb(rise + static_cast<int>(0.006 * kRate)) / probe.gainDb(settled);
    EXPECT_GT(left, 0.3f);
    EXPECT_LT(left, 0.5f);
    std::printf(
        "  floor %.2f dB, release starts %d samples after the burst, %.2f of the reduction left 6 ms later\n",
        probe.gainDb(settled), rise - burst - 1, left);
}

// With no channels the limiter reads and writes nothing, yet its clock runs on: an impulse sent in
// before a channel-less stretch still leaves exactly delaySamples + 32 ticks after it went in.
TEST(ZurCleanLimiter, NoChannelsStillAdvancesTime) {
    zur::ZurCleanLimiter lim;
    lim.prepare(static_cast<float>(kRate), kLookahead);
    const int latency = lim.delaySamples + 32, at = 10;
    std::vector<float> out;
    for (int t = 0; t < 3 * latency; ++t) {
        const bool gap = t >= 20 && t < 50;
        float frame = t == at ? 0.5f : 0.0f;
        lim.tick(gap ? nullptr : &frame, gap ? 0 : 1, kCeilingDb, 1.0f);
        out.push_back(gap ? 0.0f : frame);
    }
    for (int t = 0; t < static_cast<int>(out.size()); ++t)
        EXPECT_EQ(out[t], t == at + latency ? 0.5f : 0.0f) << "tick " << t;
}

TEST(ZurCleanLimiter, TickNeverAllocates) {
    zur::ZurCleanLimiter lim;
    lim.prepare(static_cast<float>(kRate), kLookahead);
    const auto in =
        gained(signals::limiterTortureSet(kRate, static_cast<int>(kRate / 2))[4].channels, kPlus12Db);
    Stereo out;
    float frame[2];
    testing_support::AllocationGuard guard;
    for (size_t i = 0; i < in[0].size(); ++i) {
        frame[0] = in[0][i];
        frame[1] = in[1][i];
        lim.tick(frame, 2, kCeilingDb, 1.0f);
    }
    lim.reset();
    EXPECT_EQ(guard.count(), 0u);
}

}  // namespace
