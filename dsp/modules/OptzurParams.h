#pragma once

#include <cstddef>
#include <cstdint>

namespace zur {

// The compressor's parameter block, filled by the chain before every sub-block. Eight 32-bit fields
// in a fixed order; every value is a target that the compressor approaches per sample, and each is
// clamped where it is read.
struct OptzurParams {
    float peakReduction = 0.0f;  // detector drive, 0..100 (the chain passes PEAK REDUCTION times 10)
    float gainDb = 0.0f;         // make-up gain in dB, -20..30
    float limitMode = 0.0f;      // 0.5 or more selects the Limit law, less the Comp law
    float emphasis = 0.0f;       // detector high-frequency emphasis in percent, 0..100
    float color = 0.0f;          // shaper amount in percent, 0..100
    float mix = 100.0f;          // wet share of the output in percent, 0..100
    std::int32_t spare0 = 0;     // not read
    float spare1 = 0.0f;         // not read
};

static_assert(sizeof(OptzurParams) == 8 * 4);
static_assert(offsetof(OptzurParams, mix) == 5 * 4);

}  // namespace zur
