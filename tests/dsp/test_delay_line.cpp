/*
 * Checks the delay lines and the ramp against values that can be worked out by hand. Counting
 * signals make each output name the push it came from, a second line fed sample by sample is the
 * reference for block access, and a slow sine tests delays between samples.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "dsp/chain/Ramp.h"
#include "dsp/core/DelayLine.h"

// Inputs count from 1, so a stored sample never looks like the initial silence. With n = 4, ticks
// 0 to 3 give 0 and tick 4 gives 1.
TEST(DelayLine, RingOfLengthNDelaysByExactlyN) {
    for (int n : {1, 4, 75, 107}) {
        zur::DelayLine ring;
        ring.setLength(n);
        for (int i = 0; i < 3 * n + 5; ++i) {
            const float out = ring.tick(static_cast<float>(i + 1));
            EXPECT_EQ(out, i < n ? 0.0f : static_cast<float>(i + 1 - n)) << "length " << n << " tick " << i;
        }
    }
}

// The newest sample, 63, is at delay 0, so delay 5 reads 58 and 5.25 reads 57.75.
TEST(DelayLine, CubicReadIsExactOnIntegerDelaysAndLinearSignals) {
    zur::DelayLine line;
    line.allocate(64);
    for (int i = 0; i < 64; ++i) line.push(static_cast<float>(i));
    EXPECT_FLOAT_EQ(line.readCubic(5.0), 58.0f);
    EXPECT_NEAR(line.readCubic(5.25), 57.75f, 1e-5);
}

TEST(DelayLine, BlockPushesAndCopiesMatchSampleBySampleAcrossTheWrap) {
    zur::DelayLine line, reference;
    line.allocate(30);  // a ring of 32
    reference.allocate(30);
    // Every count exceeds the ring's 32 slots, so the write position has wrapped at least once.
    for (int pushes : {40, 61, 64, 75}) {
        line.clear();
        reference.clear();
        float block[13];
        // Chunks of 13 do not divide 32, so some pushes straddle the wrap; 40 pushes end in a
        // chunk of one.
        for (int at = 0; at < pushes; at += 13) {
            const int n = std::min(13, pushes - at);
            for (int j = 0; j < n; ++j) reference.push(block[j] = static_cast<float>(at + j + 1));
            line.pushBlock(block, n);
        }
        for (int d = 0; d < 32; ++d)
            EXPECT_EQ(line.read(d), reference.read(d)) << pushes << " pushes, d " << d;
        // copyRecent writes oldest first, ending at delay d. With d = 20 it starts at delay 31,
        // the oldest slot.
        for (int d : {0, 3, 20}) {
            float recent[12];
            line.copyRecent(d, 12, recent);
            for (int j = 0; j < 12; ++j)
                EXPECT_EQ(recent[j], line.read(d + 11 - j)) << pushes << " pushes, d " << d << ", j " << j;
        }
    }
}

TEST(DelayLine, FractionalReadsDelayASlowSineByTheRequestedAmount) {
    // A slow sine delayed by d: linear and allpass interpolation both land on the true value once the
    // allpass state has settled.
    const double w = 2.0 * 3.14159265358979323846 / 400.0;
    for (double d : {0.0, 0.3, 7.5, 10.9}) {
        zur::DelayLine line;
        line.allocate(64);
        float state = 0.0f;
        float linear = 0.0f, allpass = 0.0f;
        int n = 0;
        for (; n < 2000; ++n) {
            line.push(static_cast<float>(std::sin(w * n)));
            linear = line.readLinear(d);
            allpass = line.readAllpass(d, state);
        }
        // n has already moved past the last push, hence n - 1.
        const float expected = static_cast<float>(std::sin(w * (n - 1 - d)));
        EXPECT_NEAR(linear, expected, 1e-3) << "delay " << d;
        EXPECT_NEAR(allpass, expected, 1e-3) << "delay " << d;
    }
}

TEST(Ramp, LandsExactlyOnTargetAndInterpolatesLinearly) {
    zur::Ramp r;
    r.prime(0.0f);
    int steps = 0;
    // The bound ends the loop should the ramp never reach exactly 1.
    while (r.value != 1.0f && steps < 1000) {
        r.step(1.0f, 0.0541f);
        ++steps;
    }
    EXPECT_EQ(r.value, 1.0f);
    EXPECT_LT(steps, 200);
    // Sets both ends by hand, so frame 16 of 32 must be halfway.
    r.old = 0.0f;
    r.value = 1.0f;
    EXPECT_FLOAT_EQ(r.at(16, 32), 0.5f);
}
