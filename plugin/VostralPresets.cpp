#include <utility>

#include "plugin/Vostral.h"

namespace {

enum : UInt32 {
    DRIVE = 1, LOW_CUT = 2, GATE = 5, GATE_THRESHOLD = 6, DE_ESSER = 9, DE_ESS_AMOUNT = 10,
    PEAK_REDUCTION = 14, OPTO_GAIN = 15, OPTO_MIX = 16, OPTO_MODE = 17,
    EQ_LOW = 19, EQ_MID = 20, EQ_HIGH = 21, EQ_LOW_FREQ = 22, EQ_MID_FREQ = 23, EQ_HIGH_FREQ = 24,
    SAT_LOW = 26, SAT_MID = 27, SAT_HIGH = 28, DENSITY_AMOUNT = 30, MID_SIDE = 32, WIDTH = 33,
    MS_SIDE = 35, REVERB = 36, REVERB_MIX = 38, DELAY = 39, DELAY_FEEDBACK = 41, LIMITER = 43,
    MONITOR = 45,
};

using Changes = std::vector<std::pair<UInt32, float>>;

// The default of every processed parameter (IDs 0..45).
const std::vector<float>& defaults() {
    static const std::vector<float> table = [] {
        std::vector<float> v;
        const auto defs = Vostral::parameterTable();
        for (int id = 0; id < Vostral::kProcessedParams; ++id) v.push_back(defs[static_cast<size_t>(id)].defaultValue);
        return v;
    }();
    return table;
}

// The strip set up for a voice; every module switch keeps its default.
const std::vector<float>& vocalBase() {
    static const std::vector<float> table = [] {
        std::vector<float> v = defaults();
        const Changes voice = {{DRIVE, 24},        {LOW_CUT, 2},     {GATE_THRESHOLD, -48}, {DE_ESS_AMOUNT, 3.5f},
                               {PEAK_REDUCTION, 4.2f}, {OPTO_GAIN, 4}, {EQ_LOW, 2},           {EQ_MID, -1},
                               {EQ_HIGH, 3},       {SAT_LOW, 3},     {SAT_MID, 5},          {SAT_HIGH, 6},
                               {DENSITY_AMOUNT, 3}, {WIDTH, 110},     {MS_SIDE, 1}};
        for (const auto& [id, value] : voice) v[id] = value;
        return v;
    }();
    return table;
}

zur::PresetDef preset(const char* name, const Changes& changes, bool fromDefaults) {
    zur::PresetDef p{name, fromDefaults ? defaults() : vocalBase()};
    for (const auto& [id, value] : changes) p.values[id] = value;
    return p;
}

}  // namespace

std::vector<zur::PresetDef> Vostral::factoryPresets() {
    return {
        preset("Init", {}, true),
        preset("Lead Vocal - Warm", {}, false),
        preset("Lead Vocal - Bright",
               {{DRIVE, 16}, {DE_ESS_AMOUNT, 4.5f}, {EQ_LOW, 0}, {EQ_HIGH, 5}, {EQ_HIGH_FREQ, 12000}, {SAT_LOW, 1},
                {SAT_HIGH, 8}, {PEAK_REDUCTION, 4.8f}, {OPTO_GAIN, 5}},
               false),
        preset("Backing Vocals",
               {{DRIVE, 12}, {LOW_CUT, 3}, {DE_ESS_AMOUNT, 5}, {EQ_LOW, -2}, {EQ_HIGH, 4}, {PEAK_REDUCTION, 5.5f},
                {OPTO_GAIN, 6}, {DENSITY_AMOUNT, 2}, {MID_SIDE, 1}, {WIDTH, 140}, {REVERB_MIX, 30}},
               false),
        preset("Rap Vocal",
               {{DRIVE, 30}, {LOW_CUT, 2.5f}, {GATE_THRESHOLD, -44}, {DE_ESS_AMOUNT, 4}, {PEAK_REDUCTION, 5.5f},
                {OPTO_GAIN, 7}, {EQ_MID, 1.5f}, {EQ_MID_FREQ, 2500}, {SAT_MID, 6}, {DENSITY_AMOUNT, 5},
                {REVERB_MIX, 10}},
               false),
        preset("Podcast Voice",
               {{DRIVE, 14}, {LOW_CUT, 2.2f}, {GATE_THRESHOLD, -42}, {DE_ESS_AMOUNT, 4.5f}, {PEAK_REDUCTION, 5.5f},
                {OPTO_GAIN, 7}, {EQ_LOW, 2}, {EQ_LOW_FREQ, 120}, {EQ_HIGH, 2}, {SAT_LOW, 2}, {SAT_HIGH, 3},
                {DENSITY_AMOUNT, 4}},
               false),
        preset("Acoustic Guitar",
               {{DRIVE, 10}, {LOW_CUT, 2.2f}, {GATE, 0}, {DE_ESSER, 0}, {PEAK_REDUCTION, 3.5f}, {OPTO_GAIN, 3},
                {EQ_LOW, -1.5f}, {EQ_LOW_FREQ, 150}, {EQ_MID, -2}, {EQ_MID_FREQ, 500}, {EQ_HIGH, 3},
                {EQ_HIGH_FREQ, 10000}, {SAT_LOW, 1}, {SAT_MID, 3}, {SAT_HIGH, 7}, {DENSITY_AMOUNT, 1.5f},
                {REVERB_MIX, 18}},
               false),
        preset("Electric Guitar",
               {{DRIVE, 36}, {LOW_CUT, 2}, {GATE_THRESHOLD, -50}, {DE_ESSER, 0}, {PEAK_REDUCTION, 3}, {OPTO_GAIN, 2},
                {EQ_LOW, -1}, {EQ_MID, 2}, {EQ_MID_FREQ, 1600}, {EQ_HIGH, -1}, {EQ_HIGH_FREQ, 7000}, {SAT_LOW, 5},
                {SAT_MID, 4}, {SAT_HIGH, 2}, {DENSITY_AMOUNT, 3}, {DELAY_FEEDBACK, 40}, {REVERB_MIX, 15}},
               false),
        preset("Bass DI",
               {{DRIVE, 28}, {LOW_CUT, 0.5f}, {GATE, 0}, {DE_ESSER, 0}, {PEAK_REDUCTION, 5}, {OPTO_GAIN, 5},
                {OPTO_MODE, 1}, {EQ_LOW, 3}, {EQ_LOW_FREQ, 90}, {EQ_MID, -2}, {EQ_MID_FREQ, 400}, {EQ_HIGH, 0},
                {SAT_LOW, 4}, {SAT_MID, 2}, {SAT_HIGH, 0}, {DENSITY_AMOUNT, 4}},
               false),
        preset("Keys - Piano",
               {{DRIVE, 8}, {LOW_CUT, 1}, {GATE, 0}, {DE_ESSER, 0}, {PEAK_REDUCTION, 3}, {OPTO_GAIN, 2}, {EQ_LOW, 1},
                {EQ_MID, -1}, {EQ_MID_FREQ, 600}, {EQ_HIGH, 2}, {SAT_LOW, 2}, {SAT_MID, 2}, {SAT_HIGH, 4},
                {DENSITY_AMOUNT, 2}, {MID_SIDE, 1}, {WIDTH, 120}, {REVERB_MIX, 18}},
               false),
        preset("Drum Group",
               {{DRIVE, 20}, {LOW_CUT, 0.5f}, {GATE, 0}, {DE_ESSER, 0}, {PEAK_REDUCTION, 3.5f}, {OPTO_GAIN, 3},
                {OPTO_MIX, 60}, {EQ_LOW, 2}, {EQ_LOW_FREQ, 70}, {EQ_MID, -2}, {EQ_MID_FREQ, 400}, {EQ_HIGH, 2.5f},
                {SAT_LOW, 5}, {SAT_MID, 3}, {SAT_HIGH, 5}, {DENSITY_AMOUNT, 6}},
               false),
        preset("INPUT - RECORD", {{MONITOR, 0}}, false),
        preset("TRACK - MONITOR", {{REVERB, 1}, {DELAY, 1}, {DELAY_FEEDBACK, 45}, {LIMITER, 0}}, true),
    };
}
