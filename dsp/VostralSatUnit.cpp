#include "dsp/VostralSatUnit.h"

#include <initializer_list>

namespace zur {

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kButterworthAlphaDivisor = 1.4142;  // 2Q with Q = 1/√2

// Boost into the band and its knee relative to the reference RMS, per band index. The higher a band
// sits, the less of the programme's energy it holds, so it gets more boost and a lower knee.
struct BandVoicing {
    float boostDb;
    float refDb;
};
constexpr BandVoicing kVoicing[] = {{13.0f, -10.0f}, {14.0f, -11.0f}, {15.0f, -14.0f}};

}  // namespace

void VostralSatUnit::design(double splitHz, double rate, int index) {
    const double w = kTwoPi * splitHz / rate;
    const double s = std::sin(w), c = std::cos(w);
    const double alpha = s / kButterworthAlphaDivisor;
    const double a0 = 1.0 + alpha;

    const double a1 = -2.0 * c / a0, a2 = (1.0 - alpha) / a0;
    const double lowEdge = (1.0 - c) / 2.0 / a0, highEdge = (1.0 + c) / 2.0 / a0;

    for (Crossover* path : {signalPath_, referencePath_}) {
        for (int ch = 0; ch < kChannels; ++ch) {
            for (int k = 0; k < 2; ++k) {
                path[ch].low[k].setCoefficients(lowEdge, 2.0 * lowEdge, lowEdge, a1, a2);
                path[ch].high[k].setCoefficients(highEdge, -2.0 * highEdge, highEdge, a1, a2);
            }
        }
    }

    index_ = index;
    const BandVoicing& v = kVoicing[index == 0 || index == 1 ? index : 2];
    boostDb_ = v.boostDb;
    refDb_ = v.refDb;
    refGain_ = std::pow(10.0f, refDb_ / 20.0f);
    boostAmount_ = -1.0f;
}

void VostralSatUnit::reset() {
    for (Crossover* path : {signalPath_, referencePath_}) {
        for (int ch = 0; ch < kChannels; ++ch) {
            for (int k = 0; k < 2; ++k) {
                path[ch].low[k].reset();
                path[ch].high[k].reset();
            }
        }
    }
    for (int ch = 0; ch < kChannels; ++ch) {
        peak_[ch] = 0.0f;
        meanSquare_[ch] = kInitialMeanSquare;
    }
}

}  // namespace zur
