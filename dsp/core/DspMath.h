#pragma once

#include <cmath>
#include <limits>
#include <numbers>

namespace zur {

inline constexpr double kPi = std::numbers::pi;

// The largest finite float: where a level detector squares a sample, it stands in for a square that
// overflows, so an absurd but finite input cannot turn a running mean infinite.
inline constexpr float kLargestSquare = std::numeric_limits<float>::max();

// ln(10)/20: decibels times this are nepers, whose exp is the gain.
inline constexpr float kNepersPerDb = 0.115129254649702284f;

inline float dbToGain(float db) {
    return std::pow(10.0f, db / 20.0f);
}

// The same law through exp, as the vector paths compute it lane by lane; its last bit can differ from
// dbToGain's, so a stage pairs its scalar code with the form its vector code uses.
inline float dbToGainExp(float db) {
    return std::exp(db * kNepersPerDb);
}

// A one-pole smoother whose time constant spans `steps` updates (τ·fs for one update per sample):
// the decay of its state per update, exp(−1/steps), and its complement, the share of the distance to
// the target it covers per update, 1 − exp(−1/steps).
inline double onePoleDecay(double steps) {
    return std::exp(-1.0 / steps);
}
inline double onePoleCoefficient(double steps) {
    return 1.0 - onePoleDecay(steps);
}

}  // namespace zur
