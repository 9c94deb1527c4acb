/*
 * Builds the factory presets as complete value lists. Each begins as a copy of one of two base
 * tables, the parameter defaults or a voice setting derived from them, and then takes a short list
 * of changes. A value's position is its parameter ID, so changes are written by index. The base
 * tables are made on first use and afterwards only read, so a preset cannot alter another one's
 * starting point.
 */
#include <utility>

#include "plugin/Vostral.h"

namespace {

using enum VostralParam::Id;

using Changes = std::vector<std::pair<UInt32, float>>;

// The default of every processed parameter (IDs 0..45).
const std::vector<float>& defaults() {
    // A local static is initialized once, at the first call, even when several threads arrive
    // together; later calls return the same table.
    static const std::vector<float> table = [] {
        std::vector<float> v;
        // Taken from the parameter table, so a changed default reaches Init directly and the voice
        // presets through vocalBase, unless they set that value themselves.
        const auto defs = Vostral::parameterTable();
        // Stops before the meters, which are read-only and have no place in a preset.
        for (int id = 0; id < Vostral::kProcessedParams; ++id)
            v.push_back(defs[static_cast<size_t>(id)].defaultValue);
        return v;
    }();
    return table;
}

// The strip set up for a voice; every module switch keeps its default.
const std::vector<float>& vocalBase() {
    static const std::vector<float> table = [] {
        // A copy, so the voice settings do not leak into the shared defaults.
        std::vector<float> v = defaults();
        const Changes voice = {{kDrive, 24},         {kLowCut, 2},           {kGateThreshold, -48},
                               {kDeEssAmount, 3.5f}, {kPeakReduction, 4.2f}, {kOptoGain, 4},
                               {kEqLow, 2},          {kEqMid, -1},           {kEqHigh, 3},
                               {kSatLow, 3},         {kSatMid, 5},           {kSatHigh, 6},
                               {kDensityAmount, 3},  {kWidth, 110},          {kMsSide, 1}};
        // The index is not checked: an ID listed here must be a processed one, as a meter's ID
        // would lie past the end of the vector.
        for (const auto& [id, value] : voice) v[id] = value;
        return v;
    }();
    return table;
}

// fromDefaults chooses the base: true for Init and TRACK - MONITOR, false for the rest, which
// start from the voice setting.
zur::PresetDef preset(const char* name, const Changes& changes, bool fromDefaults) {
    zur::PresetDef p{name, fromDefaults ? defaults() : vocalBase()};
    // Changes come after the base and win over it: DRIVE is 0 by default and 24 in the voice
    // setting, and Lead Vocal - Bright makes it 16. SAT MID, not in that preset's list, stays at
    // 5. If an ID were listed twice, the later entry would hold.
    for (const auto& [id, value] : changes) p.values[id] = value;
    return p;
}

}  // namespace

std::vector<zur::PresetDef> Vostral::factoryPresets() {
    // An entry left out is inherited, not reset: Acoustic Guitar names no WIDTH and so gets 110
    // from the voice setting, while TRACK - MONITOR starts from the defaults and has 100. An empty
    // list gives the base itself, as in Init and Lead Vocal - Warm. Presets that give a REVERB MIX
    // without REVERB leave that switch at its default, off; the mix is then ready for when the
    // user turns it on. Some entries repeat the base's value, such as EQ LOW 2 in Podcast Voice,
    // and hold it if the base changes.
    return {
        preset("Init", {}, true),
        preset("Lead Vocal - Warm", {}, false),
        preset("Lead Vocal - Bright",
               {{kDrive, 16},
                {kDeEssAmount, 4.5f},
                {kEqLow, 0},
                {kEqHigh, 5},
                {kEqHighFreq, 12000},
                {kSatLow, 1},
                {kSatHigh, 8},
                {kPeakReduction, 4.8f},
                {kOptoGain, 5}},
               false),
        preset("Backing Vocals",
               {{kDrive, 12},
                {kLowCut, 3},
                {kDeEssAmount, 5},
                {kEqLow, -2},
                {kEqHigh, 4},
                {kPeakReduction, 5.5f},
                {kOptoGain, 6},
                {kDensityAmount, 2},
                {kMidSide, 1},
                {kWidth, 140},
                {kReverbMix, 30}},
               false),
        preset("Rap Vocal",
               {{kDrive, 30},
                {kLowCut, 2.5f},
                {kGateThreshold, -44},
                {kDeEssAmount, 4},
                {kPeakReduction, 5.5f},
                {kOptoGain, 7},
                {kEqMid, 1.5f},
                {kEqMidFreq, 2500},
                {kSatMid, 6},
                {kDensityAmount, 5},
                {kReverbMix, 10}},
               false),
        preset("Podcast Voice",
               {{kDrive, 14},
                {kLowCut, 2.2f},
                {kGateThreshold, -42},
                {kDeEssAmount, 4.5f},
                {kPeakReduction, 5.5f},
                {kOptoGain, 7},
                {kEqLow, 2},
                {kEqLowFreq, 120},
                {kEqHigh, 2},
                {kSatLow, 2},
                {kSatHigh, 3},
                {kDensityAmount, 4}},
               false),
        preset("Acoustic Guitar",
               {{kDrive, 10},
                {kLowCut, 2.2f},
                {kGate, 0},
                {kDeEsser, 0},
                {kPeakReduction, 3.5f},
                {kOptoGain, 3},
                {kEqLow, -1.5f},
                {kEqLowFreq, 150},
                {kEqMid, -2},
                {kEqMidFreq, 500},
                {kEqHigh, 3},
                {kEqHighFreq, 10000},
                {kSatLow, 1},
                {kSatMid, 3},
                {kSatHigh, 7},
                {kDensityAmount, 1.5f},
                {kReverbMix, 18}},
               false),
        preset("Electric Guitar",
               {{kDrive, 36},
                {kLowCut, 2},
                {kGateThreshold, -50},
                {kDeEsser, 0},
                {kPeakReduction, 3},
                {kOptoGain, 2},
                {kEqLow, -1},
                {kEqMid, 2},
                {kEqMidFreq, 1600},
                {kEqHigh, -1},
                {kEqHighFreq, 7000},
                {kSatLow, 5},
                {kSatMid, 4},
                {kSatHigh, 2},
                {kDensityAmount, 3},
                {kDelayFeedback, 40},
                {kReverbMix, 15}},
               false),
        preset("Bass DI",
               {{kDrive, 28},
                {kLowCut, 0.5f},
                {kGate, 0},
                {kDeEsser, 0},
                {kPeakReduction, 5},
                {kOptoGain, 5},
                {kOptoMode, 1},
                {kEqLow, 3},
                {kEqLowFreq, 90},
                {kEqMid, -2},
                {kEqMidFreq, 400},
                {kEqHigh, 0},
                {kSatLow, 4},
                {kSatMid, 2},
                {kSatHigh, 0},
                {kDensityAmount, 4}},
               false),
        preset("Keys - Piano",
               {{kDrive, 8},
                {kLowCut, 1},
                {kGate, 0},
                {kDeEsser, 0},
                {kPeakReduction, 3},
                {kOptoGain, 2},
                {kEqLow, 1},
                {kEqMid, -1},
                {kEqMidFreq, 600},
                {kEqHigh, 2},
                {kSatLow, 2},
                {kSatMid, 2},
                {kSatHigh, 4},
                {kDensityAmount, 2},
                {kMidSide, 1},
                {kWidth, 120},
                {kReverbMix, 18}},
               false),
        preset("Drum Group",
               {{kDrive, 20},
                {kLowCut, 0.5f},
                {kGate, 0},
                {kDeEsser, 0},
                {kPeakReduction, 3.5f},
                {kOptoGain, 3},
                {kOptoMix, 60},
                {kEqLow, 2},
                {kEqLowFreq, 70},
                {kEqMid, -2},
                {kEqMidFreq, 400},
                {kEqHigh, 2.5f},
                {kSatLow, 5},
                {kSatMid, 3},
                {kSatHigh, 5},
                {kDensityAmount, 6}},
               false),
        preset("INPUT - RECORD", {{kMonitor, 0}}, false),
        preset("TRACK - MONITOR", {{kReverb, 1}, {kDelay, 1}, {kDelayFeedback, 45}, {kLimiter, 0}}, true),
    };
}
