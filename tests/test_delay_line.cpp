/*
 * Feeds counting and linear signals through the delay ring, its cubic read and the ramp, so that
 * each expected output is plain arithmetic.
 */
#include <gtest/gtest.h>

#include "dsp/DelayLine.h"
#include "dsp/Ramp.h"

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

TEST(DelayLine, CubicReadIsExactOnIntegerDelaysAndLinearSignals) {
    zur::DelayLine line;
    line.allocate(64);
    for (int i = 0; i < 64; ++i) line.push(static_cast<float>(i));
    // The newest sample, 63, sits at delay 0, so delay 5 reads 63 - 5 = 58.
    EXPECT_FLOAT_EQ(line.readCubic(5.0), 58.0f);
    EXPECT_NEAR(line.readCubic(5.25), 57.75f, 1e-5);
}

TEST(Ramp, LandsExactlyOnTargetAndInterpolatesLinearly) {
    zur::Ramp r;
    r.prime(0.0f);
    int steps = 0;
    while (r.value != 1.0f && steps < 1000) {
        r.step(1.0f, 0.0541f);
        ++steps;
    }
    EXPECT_EQ(r.value, 1.0f);
    EXPECT_LT(steps, 200);
    // Frame 16 of 32 lies halfway between old and value, hence 0.5.
    r.old = 0.0f;
    r.value = 1.0f;
    EXPECT_FLOAT_EQ(r.at(16, 32), 0.5f);
}
