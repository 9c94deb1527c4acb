/*
 * Defines the parameters the host sees and proves at compile time that they line up with the
 * chain's record. The rows are constant data; parameterTable turns them into the framework's
 * definitions, where a parameter's position stands for its ID. Rendering and the presets also
 * address values by that number, so a row out of place would silently give one parameter's value
 * to another. The static assertions on both lists stop the build instead.
 */
#include <iterator>
#include <span>
#include <utility>

#include "plugin/Vostral.h"

namespace {

using enum VostralParam::Id;
using Strings = std::span<const char* const>;

// One row of the table. Each row names its ID, so the compiler checks that the table lists every
// parameter in ID order.
struct Row {
    // Used only by the order check; definition does not copy it, so after conversion the position
    // alone identifies the parameter.
    VostralParam::Id id;
    const char* name;
    // Filled by position in the order minimum, maximum, default: DRIVE's 0, 60, 0 is a range of 0
    // to 60 that starts at 0.
    float minValue, maxValue, defaultValue;
    AudioUnitParameterUnit unit;
    // A view, not a copy: it must point at arrays with static storage, like the ones below. Empty
    // for parameters without named values.
    Strings valueStrings;
    bool readOnly;
};

constexpr auto kGeneric = kAudioUnitParameterUnit_Generic;
constexpr auto kIndexed = kAudioUnitParameterUnit_Indexed;
constexpr auto kPercent = kAudioUnitParameterUnit_Percent;
constexpr auto kSeconds = kAudioUnitParameterUnit_Seconds;
constexpr auto kHertz = kAudioUnitParameterUnit_Hertz;
constexpr auto kDecibels = kAudioUnitParameterUnit_Decibels;
constexpr auto kMilliseconds = kAudioUnitParameterUnit_Milliseconds;

// In these lists a string's position is the value it names, which works because the rows using
// them start at 0.
constexpr const char* kOffOn[] = {"Off", "On"};
constexpr const char* kPolarity[] = {"Normal", "Inverted"};
constexpr const char* kOptoModes[] = {"Comp", "Limit"};
constexpr const char* kNoteDivisions[] = {"1/16", "1/16D", "1/8", "1/8D", "1/4", "1/4D", "1/2"};

constexpr Row param(VostralParam::Id id, const char* name, float lo, float hi, float def,
                    AudioUnitParameterUnit unit, Strings strings = {}) {
    // Marks the row writable; the strings default to none, so only indexed rows pass a list.
    return {id, name, lo, hi, def, unit, strings, false};
}

constexpr Row onOff(VostralParam::Id id, const char* name, float def) {
    // A switch is a float from 0 to 1 as well; tailTime, for one, treats 0.5 and above as on.
    return param(id, name, 0, 1, def, kIndexed, kOffOn);
}

constexpr Row meter(VostralParam::Id id, const char* name, float lo, float hi, float def,
                    AudioUnitParameterUnit unit) {
    // Meters are read-only and stand after the processed parameters, because rendering copies only
    // the first kProcessed values into the chain. writeMeters clamps the three level meters to the
    // limits given in their rows, so change a range in both places.
    return {id, name, lo, hi, def, unit, {}, true};
}

// clang-format off
constexpr Row kRows[] = {
    onOff(kPreamp,         "PREAMP", 1),
    param(kDrive,          "DRIVE", 0, 60, 0, kGeneric),
    param(kLowCut,         "LOW CUT", 0, 4, 0, kGeneric),
    param(kLevel,          "LEVEL", -12, 12, 0, kDecibels),
    param(kPhase,          "PHASE", 0, 1, 0, kIndexed, kPolarity),
    onOff(kGate,           "GATE", 1),
    param(kGateThreshold,  "GATE THRESHOLD", -80, 0, -80, kDecibels),
    param(kGateRange,      "GATE RANGE", 0, 40, 40, kDecibels),
    param(kGateRelease,    "GATE RELEASE", 10, 1000, 63, kMilliseconds),
    onOff(kDeEsser,        "DE-ESSER", 1),
    param(kDeEssAmount,    "DE-ESS AMOUNT", 0, 10, 0, kGeneric),
    param(kDeEssFreq,      "DE-ESS FREQ", 3000, 12000, 5600, kHertz),
    onOff(kDeEssListen,    "DE-ESS LISTEN", 0),
    onOff(kOpto,           "OPTO", 1),
    param(kPeakReduction,  "PEAK REDUCTION", 0, 10, 0, kGeneric),
    param(kOptoGain,       "OPTO GAIN", -10, 20, 0, kDecibels),
    param(kOptoMix,        "OPTO MIX", 0, 100, 100, kPercent),
    param(kOptoMode,       "OPTO MODE", 0, 1, 0, kIndexed, kOptoModes),
    onOff(kEq,             "EQ", 1),
    param(kEqLow,          "EQ LOW", -12, 12, 0, kDecibels),
    param(kEqMid,          "EQ MID", -12, 12, 0, kDecibels),
    param(kEqHigh,         "EQ HIGH", -12, 12, 0, kDecibels),
    param(kEqLowFreq,      "EQ LOW FREQ", 60, 200, 86, kHertz),
    param(kEqMidFreq,      "EQ MID FREQ", 300, 6000, 1340, kHertz),
    param(kEqHighFreq,     "EQ HIGH FREQ", 5000, 16000, 10000, kHertz),
    onOff(kThreeTubeSat,   "3-TUBE SAT", 1),
    param(kSatLow,         "SAT LOW", 0, 10, 0, kGeneric),
    param(kSatMid,         "SAT MID", 0, 10, 0, kGeneric),
    param(kSatHigh,        "SAT HIGH", 0, 10, 0, kGeneric),
    onOff(kDensity,        "DENSITY", 1),
    param(kDensityAmount,  "DENSITY AMOUNT", 0, 10, 0, kGeneric),
    param(kDensityMix,     "DENSITY MIX", 0, 100, 100, kPercent),
    onOff(kMidSide,        "MID-SIDE", 0),
    param(kWidth,          "WIDTH", 0, 200, 100, kPercent),
    param(kMsMid,          "MS MID", -6, 6, 0, kDecibels),
    param(kMsSide,         "MS SIDE", -6, 6, 0, kDecibels),
    onOff(kReverb,         "REVERB", 0),
    param(kReverbDecay,    "REVERB DECAY", 0.3f, 8, 1.83f, kSeconds),
    param(kReverbMix,      "REVERB MIX", 0, 100, 22, kPercent),
    onOff(kDelay,          "DELAY", 0),
    param(kDelayTime,      "DELAY TIME", 0, 6, 3, kIndexed, kNoteDivisions),
    param(kDelayFeedback,  "DELAY FEEDBACK", 0, 100, 75, kPercent),
    param(kOutput,         "OUTPUT", -12, 12, 0, kDecibels),
    onOff(kLimiter,        "LIMITER", 1),
    onOff(kBypass,         "BYPASS", 0),
    onOff(kMonitor,        "MONITOR", 1),
    meter(kInputMeter,     "INPUT METER", -60, 12, -60, kDecibels),
    meter(kGrMeter,        "GR METER", -40, 0, 0, kDecibels),
    meter(kVuMeter,        "VU METER", -30, 6, -30, kDecibels),
    meter(kMonoSource,     "MONO SOURCE", 0, 1, 0, kGeneric),
};
// clang-format on

constexpr bool rowsInIdOrder() {
    // If the first two rows were swapped, position 0 would hold kDrive, whose ID is 1, and the
    // answer would be false.
    for (size_t i = 0; i < std::size(kRows); ++i)
        if (kRows[i].id != i) return false;
    return true;
}
// Needed beside the order check, which would still pass if rows were missing at the end.
static_assert(std::size(kRows) == VostralParam::kCount, "one row per parameter ID");
static_assert(rowsInIdOrder(), "rows in parameter-ID order");

zur::ParamDef definition(const Row& row) {
    zur::ParamDef d;
    d.name = row.name;
    d.minValue = row.minValue;
    d.maxValue = row.maxValue;
    d.defaultValue = row.defaultValue;
    d.unit = row.unit;
    // An empty span leaves the list empty, which is the case for parameters shown as plain
    // numbers.
    d.valueStrings.assign(row.valueStrings.begin(), row.valueStrings.end());
    d.readOnly = row.readOnly;
    return d;
}

// The chain's record names the same parameter as the ID list at every position.
// clang-format off
using zur::VostralParams;
// Pairs each processed ID with the chain member that receives its value; the meters have no entry.
// kDelayTime leads to a field in milliseconds: process first stores the step number there, then
// overwrites it with the computed time.
constexpr std::pair<VostralParam::Id, float VostralParams::*> kChainFields[] = {
    {kPreamp, &VostralParams::preampOn},         {kDrive, &VostralParams::drive},
    {kLowCut, &VostralParams::lowCut},           {kLevel, &VostralParams::level},
    {kPhase, &VostralParams::phase},             {kGate, &VostralParams::gateOn},
    {kGateThreshold, &VostralParams::gateThreshold}, {kGateRange, &VostralParams::gateRange},
    {kGateRelease, &VostralParams::gateRelease}, {kDeEsser, &VostralParams::deEsserOn},
    {kDeEssAmount, &VostralParams::deEssAmount}, {kDeEssFreq, &VostralParams::deEssFreq},
    {kDeEssListen, &VostralParams::deEssListen}, {kOpto, &VostralParams::optoOn},
    {kPeakReduction, &VostralParams::peakReduction}, {kOptoGain, &VostralParams::optoGain},
    {kOptoMix, &VostralParams::optoMix},         {kOptoMode, &VostralParams::optoMode},
    {kEq, &VostralParams::eqOn},                 {kEqLow, &VostralParams::eqLow},
    {kEqMid, &VostralParams::eqMid},             {kEqHigh, &VostralParams::eqHigh},
    {kEqLowFreq, &VostralParams::eqLowFreq},     {kEqMidFreq, &VostralParams::eqMidFreq},
    {kEqHighFreq, &VostralParams::eqHighFreq},   {kThreeTubeSat, &VostralParams::satOn},
    {kSatLow, &VostralParams::satLow},           {kSatMid, &VostralParams::satMid},
    {kSatHigh, &VostralParams::satHigh},         {kDensity, &VostralParams::densityOn},
    {kDensityAmount, &VostralParams::densityAmount}, {kDensityMix, &VostralParams::densityMix},
    {kMidSide, &VostralParams::midSideOn},       {kWidth, &VostralParams::width},
    {kMsMid, &VostralParams::msMid},             {kMsSide, &VostralParams::msSide},
    {kReverb, &VostralParams::reverbOn},         {kReverbDecay, &VostralParams::reverbDecay},
    {kReverbMix, &VostralParams::reverbMix},     {kDelay, &VostralParams::delayOn},
    {kDelayTime, &VostralParams::delayTimeMs},   {kDelayFeedback, &VostralParams::delayFeedback},
    {kOutput, &VostralParams::output},           {kLimiter, &VostralParams::limiterOn},
    {kBypass, &VostralParams::bypass},           {kMonitor, &VostralParams::monitor},
};
// clang-format on

constexpr bool chainFieldsFollowIds() {
    for (size_t i = 0; i < std::size(kChainFields); ++i)
        if (kChainFields[i].first != i || zur::kVostralParamsFields[i] != kChainFields[i].second)
            return false;
    return true;
}
// Both counts are compared, since the loop runs over kChainFields alone and would not notice extra
// fields in the record.
static_assert(std::size(kChainFields) == VostralParam::kProcessed &&
                  VostralParams::kCount == VostralParam::kProcessed,
              "the chain's record holds every processed parameter");
static_assert(chainFieldsFollowIds(), "the chain's record in parameter-ID order");

}  // namespace

std::vector<zur::ParamDef> Vostral::parameterTable() {
    // Built anew on each call; the constructor uses it for the host's table and the presets take
    // their default values from it.
    std::vector<zur::ParamDef> table;
    table.reserve(std::size(kRows));
    for (const Row& row : kRows) table.push_back(definition(row));
    return table;
}

std::vector<AUChannelInfo> Vostral::channelConfigurations() {
    // Pairs of input and output channels: mono to mono, mono to stereo, stereo to stereo. Stereo
    // to mono is not offered. In both mono-input cases process hands the chain a null second input
    // and MONO SOURCE reads 1.
    return {{1, 1}, {1, 2}, {2, 2}};
}
