#include "dsp/Density.h"

#include <algorithm>
#include <cmath>

namespace zur {

namespace {
float switchTarget(const VostralParams& p) { return isOn(p.densityOn) && p.densityAmount > 0.001f ? 1.0f : 0.0f; }
float driveTarget(const VostralParams& p) { return 3.0f * clampf(p.densityAmount, 0.0f, 10.0f); }
float blendTarget(const VostralParams& p) { return clampf(p.densityMix, 0.0f, 100.0f) * 0.01f; }
}  // namespace

void Density::prepare(float sampleRate) {
    blockCoef_ = blockCoefficient(sampleRate);
    lookahead_ = std::max(1, static_cast<int>(std::lround(0.0033 * static_cast<double>(sampleRate))));
}

void Density::reset() {
    for (auto& ring : dryDelay_) ring.setLength(latency());
}

void Density::prime(const VostralParams& params) {
    switch_.prime(switchTarget(params));
    drive_.prime(driveTarget(params));
    blend_.prime(blendTarget(params));
}

void Density::process(Block& work, int channels, int n, const VostralParams& params) {
    switch_.step(switchTarget(params), blockCoef_);
    drive_.step(driveTarget(params), blockCoef_);
    blend_.step(blendTarget(params), blockCoef_);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < n; ++i) work[c][i] = dryDelay_[c].tick(work[c][i]);
}

}  // namespace zur
