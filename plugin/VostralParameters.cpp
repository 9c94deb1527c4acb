#include "plugin/Vostral.h"

namespace {

using Strings = std::vector<const char*>;

const Strings kOffOn = {"Off", "On"};

zur::ParamDef param(const char* name, float lo, float hi, float def, AudioUnitParameterUnit unit,
                    Strings strings = {}) {
    zur::ParamDef d;
    d.name = name;
    d.minValue = lo;
    d.maxValue = hi;
    d.defaultValue = def;
    d.unit = unit;
    d.valueStrings = std::move(strings);
    return d;
}

zur::ParamDef onOff(const char* name, float def) { return param(name, 0, 1, def, kAudioUnitParameterUnit_Indexed, kOffOn); }

zur::ParamDef meter(const char* name, float lo, float hi, float def, AudioUnitParameterUnit unit) {
    zur::ParamDef d = param(name, lo, hi, def, unit);
    d.readOnly = true;
    return d;
}

constexpr auto kGeneric = kAudioUnitParameterUnit_Generic;
constexpr auto kIndexed = kAudioUnitParameterUnit_Indexed;
constexpr auto kPercent = kAudioUnitParameterUnit_Percent;
constexpr auto kSeconds = kAudioUnitParameterUnit_Seconds;
constexpr auto kHertz = kAudioUnitParameterUnit_Hertz;
constexpr auto kDecibels = kAudioUnitParameterUnit_Decibels;
constexpr auto kMilliseconds = kAudioUnitParameterUnit_Milliseconds;

}  // namespace

std::vector<zur::ParamDef> Vostral::parameterTable() {
    return {
        onOff("PREAMP", 1),                                                   // 0
        param("DRIVE", 0, 60, 0, kGeneric),                                   // 1
        param("LOW CUT", 0, 4, 0, kGeneric),                                  // 2
        param("LEVEL", -12, 12, 0, kDecibels),                                // 3
        param("PHASE", 0, 1, 0, kIndexed, {"Normal", "Inverted"}),            // 4
        onOff("GATE", 1),                                                     // 5
        param("GATE THRESHOLD", -80, 0, -80, kDecibels),                      // 6
        param("GATE RANGE", 0, 40, 40, kDecibels),                            // 7
        param("GATE RELEASE", 10, 1000, 63, kMilliseconds),                   // 8
        onOff("DE-ESSER", 1),                                                 // 9
        param("DE-ESS AMOUNT", 0, 10, 0, kGeneric),                           // 10
        param("DE-ESS FREQ", 3000, 12000, 5600, kHertz),                      // 11
        onOff("DE-ESS LISTEN", 0),                                            // 12
        onOff("OPTO", 1),                                                     // 13
        param("PEAK REDUCTION", 0, 10, 0, kGeneric),                          // 14
        param("OPTO GAIN", -10, 20, 0, kDecibels),                            // 15
        param("OPTO MIX", 0, 100, 100, kPercent),                             // 16
        param("OPTO MODE", 0, 1, 0, kIndexed, {"Comp", "Limit"}),             // 17
        onOff("EQ", 1),                                                       // 18
        param("EQ LOW", -12, 12, 0, kDecibels),                               // 19
        param("EQ MID", -12, 12, 0, kDecibels),                               // 20
        param("EQ HIGH", -12, 12, 0, kDecibels),                              // 21
        param("EQ LOW FREQ", 60, 200, 86, kHertz),                            // 22
        param("EQ MID FREQ", 300, 6000, 1340, kHertz),                        // 23
        param("EQ HIGH FREQ", 5000, 16000, 10000, kHertz),                    // 24
        onOff("3-TUBE SAT", 1),                                               // 25
        param("SAT LOW", 0, 10, 0, kGeneric),                                 // 26
        param("SAT MID", 0, 10, 0, kGeneric),                                 // 27
        param("SAT HIGH", 0, 10, 0, kGeneric),                                // 28
        onOff("DENSITY", 1),                                                  // 29
        param("DENSITY AMOUNT", 0, 10, 0, kGeneric),                          // 30
        param("DENSITY MIX", 0, 100, 100, kPercent),                          // 31
        onOff("MID-SIDE", 0),                                                 // 32
        param("WIDTH", 0, 200, 100, kPercent),                                // 33
        param("MS MID", -6, 6, 0, kDecibels),                                 // 34
        param("MS SIDE", -6, 6, 0, kDecibels),                                // 35
        onOff("REVERB", 0),                                                   // 36
        param("REVERB DECAY", 0.3f, 8, 1.83f, kSeconds),                      // 37
        param("REVERB MIX", 0, 100, 22, kPercent),                            // 38
        onOff("DELAY", 0),                                                    // 39
        param("DELAY TIME", 0, 6, 3, kIndexed,
              {"1/16", "1/16D", "1/8", "1/8D", "1/4", "1/4D", "1/2"}),        // 40
        param("DELAY FEEDBACK", 0, 100, 75, kPercent),                        // 41
        param("OUTPUT", -12, 12, 0, kDecibels),                               // 42
        onOff("LIMITER", 1),                                                  // 43
        onOff("BYPASS", 0),                                                   // 44
        onOff("MONITOR", 1),                                                  // 45
        meter("INPUT METER", -60, 12, -60, kDecibels),                        // 46
        meter("GR METER", -40, 0, 0, kDecibels),                              // 47
        meter("VU METER", -30, 6, -30, kDecibels),                            // 48
        meter("MONO SOURCE", 0, 1, 0, kGeneric),                              // 49
    };
}

std::vector<AUChannelInfo> Vostral::channelConfigurations() { return {{1, 1}, {1, 2}, {2, 2}}; }
