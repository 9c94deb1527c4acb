// What the plug-in and everything that speaks to it share: the parameter IDs, the unit's own properties
// and the codes it is registered under. The editor, the LV2 adapter, the command-line host and the tests
// name them from here; saved state, sessions and hosts store the values, so they never change.
#pragma once

#include "framework/PresetBaseline.h"
#include "framework/RenderStatus.h"
#include "platform/au/AUComponent.h"

// An ID is the parameter's position in the table the plug-in hands the framework; saved state, LV2 ports
// and the editor all address parameters by it, so the order below is fixed for good: append, never insert
// or reorder.
struct VostralParam {
    enum Id : AudioUnitParameterID {
        kPreamp,         // "PREAMP"
        kDrive,          // "DRIVE"
        kLowCut,         // "LOW CUT"
        kLevel,          // "LEVEL"
        kPhase,          // "PHASE"
        kGate,           // "GATE"
        kGateThreshold,  // "GATE THRESHOLD"
        kGateRange,      // "GATE RANGE"
        kGateRelease,    // "GATE RELEASE"
        kDeEsser,        // "DE-ESSER"
        kDeEssAmount,    // "DE-ESS AMOUNT"
        kDeEssFreq,      // "DE-ESS FREQ"
        kDeEssListen,    // "DE-ESS LISTEN"
        kOpto,           // "OPTO"
        kPeakReduction,  // "PEAK REDUCTION"
        kOptoGain,       // "OPTO GAIN"
        kOptoMix,        // "OPTO MIX"
        kOptoMode,       // "OPTO MODE"
        kEq,             // "EQ"
        kEqLow,          // "EQ LOW"
        kEqMid,          // "EQ MID"
        kEqHigh,         // "EQ HIGH"
        kEqLowFreq,      // "EQ LOW FREQ"
        kEqMidFreq,      // "EQ MID FREQ"
        kEqHighFreq,     // "EQ HIGH FREQ"
        kThreeTubeSat,   // "3-TUBE SAT"
        kSatLow,         // "SAT LOW"
        kSatMid,         // "SAT MID"
        kSatHigh,        // "SAT HIGH"
        kDensity,        // "DENSITY"
        kDensityAmount,  // "DENSITY AMOUNT"
        kDensityMix,     // "DENSITY MIX"
        kMidSide,        // "MID-SIDE"
        kWidth,          // "WIDTH"
        kMsMid,          // "MS MID"
        kMsSide,         // "MS SIDE"
        kReverb,         // "REVERB"
        kReverbDecay,    // "REVERB DECAY"
        kReverbMix,      // "REVERB MIX"
        kDelay,          // "DELAY"
        kDelayTime,      // "DELAY TIME"
        kDelayFeedback,  // "DELAY FEEDBACK"
        kOutput,         // "OUTPUT"
        kLimiter,        // "LIMITER"
        kBypass,         // "BYPASS"
        kMonitor,        // "MONITOR"
        kInputMeter,     // "INPUT METER" (read-only)
        kGrMeter,        // "GR METER" (read-only)
        kVuMeter,        // "VU METER" (read-only)
        kMonoSource,     // "MONO SOURCE" (read-only)
    };

    static constexpr AudioUnitParameterID kCount = kMonoSource + 1;
    // IDs below this reach the chain and presets; the read-only meters follow them.
    static constexpr AudioUnitParameterID kProcessed = kInputMeter;
    static constexpr AudioUnitParameterID kMeters = kCount - kProcessed;
};

static_assert(VostralParam::kCount == 50 && VostralParam::kProcessed == 46);

// The unit's properties beyond the platform's, all global and read-only.
struct VostralProperty {
    // The framework's render status: the render counter, then 1 while the host bypasses the unit.
    static constexpr AudioUnitPropertyID kRenderStatus = zur::kRenderStatusProperty;
    // A UInt64: the non-finite input samples that entered the strip as silence since the unit was last
    // initialized or reset.
    static constexpr AudioUnitPropertyID kReplacedInput = 64001;
    // The framework's preset baseline: a Float32 per parameter, by ID, as the present preset set it. The
    // editor's modified mark compares the controls with it.
    static constexpr AudioUnitPropertyID kPresetBaseline = zur::kPresetBaselineProperty;
};

// The registration entry's codes: hosts find the unit by them and state files record them.
struct VostralComponent {
    static constexpr OSType kType = kAudioUnitType_Effect;
    static constexpr OSType kSubtype = ZUR_FOURCC('V', 's', 't', 'l');
    static constexpr OSType kManufacturer = ZUR_FOURCC('Z', 'u', 'r', 'a');
    static constexpr AudioComponentDescription kDescription{kType, kSubtype, kManufacturer, 0, 0};
    // The folder of the user's data folder that keeps the user's own presets; the editor saves there and
    // the command line and the LV2 UI read from there.
    static constexpr const char* kPresetFolder = "Vostral";
};
