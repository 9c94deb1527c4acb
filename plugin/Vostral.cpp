/*
 * Carries a render call from the host to the signal chain and back. process gathers parameter
 * values and tempo into the chain's record, runs the chain, then publishes the meters and the
 * replaced-sample count. The property handler reads that count from an atomic, not from the chain.
 * The delay time, made from a note step and a tempo, serves both rendering and the tail time.
 */
#include "plugin/Vostral.h"

#include <algorithm>
#include <cmath>

#include "plugin/component/VostralRegistration.h"

namespace {

// Beats per DELAY TIME step: 1/16, dotted 1/16, 1/8, dotted 1/8, 1/4, dotted 1/4, 1/2.
constexpr double kNoteBeats[7] = {0.25, 0.375, 0.5, 0.75, 1.0, 1.5, 2.0};
constexpr double kFallbackBpm = 120.0;

int noteIndex(float delayTime) {
    // Rounds to the nearest step, so 2.6 gives 3; the clamp keeps the table index valid.
    const int index = static_cast<int>(delayTime + 0.5f);
    return std::clamp(index, 0, 6);
}

float decibels(float linear) {
    // Needs a value above zero; the callers apply a floor first, as the logarithm of 0 is minus
    // infinity.
    return 20.0f * std::log10(linear);
}

}  // namespace

Vostral::Vostral(AudioComponentInstance instance, const AudioComponentDescription& description)
    : AudioUnitBase(instance, description, parameterTable(), factoryPresets(), channelConfigurations(),
                    VostralRegistration::kViewFactoryClass) {}

Vostral::~Vostral() = default;

void Vostral::prepare(double sampleRate, UInt32, UInt32) {
    dsp.prepare(static_cast<float>(sampleRate));
}

void Vostral::reset() {
    dsp.reset();
    replacedInputs.store(0, std::memory_order_relaxed);
    storeMeter(kInputMeter, -60.0f);
    storeMeter(kGrMeter, 0.0f);
    storeMeter(kVuMeter, -30.0f);
}

double Vostral::delayTimeMs(double bpm) const {
    // The default step 3 at 120 BPM gives 0.75 * 60000 / 120 = 375 ms.
    return kNoteBeats[noteIndex(value(kDelayTime))] * 60000.0 / bpm;
}

void Vostral::process(const float* const* inputs, float* const* outputs, UInt32 channels, UInt32 frames) {
    // A null second input marks a mono source, also when the output is stereo.
    const float* in[2] = {inputs[0], channels >= 2 && inputChannels() >= 2 ? inputs[1] : nullptr};
    zur::VostralParams params;
    for (int id = 0; id < kProcessedParams; ++id) params[id] = value(static_cast<AudioUnitParameterID>(id));
    const double tempo = hostTempo();
    // Must follow the loop, which has just stored the raw step number in this field.
    params.delayTimeMs = static_cast<float>(delayTimeMs(tempo > 0.0 ? tempo : kFallbackBpm));

    dsp.process(in, outputs, static_cast<int>(channels), static_cast<int>(frames), !isOfflineRender(),
                params);
    // Reads what the chain measured in this call, so it has to come after dsp.process.
    writeMeters(in[1] == nullptr);
    replacedInputs.store(dsp.replacedInputs(), std::memory_order_relaxed);
}

UInt32 Vostral::customPropertySize(AudioUnitPropertyID id) const {
    return id == VostralProperty::kReplacedInput ? sizeof(UInt64) : 0;
}

bool Vostral::customProperty(AudioUnitPropertyID id, void* data) {
    if (id != VostralProperty::kReplacedInput) return false;
    *static_cast<UInt64*>(data) = replacedInputs.load(std::memory_order_relaxed);
    return true;
}

void Vostral::writeMeters(bool mono) {
    const float input = decibels(std::max(dsp.inputPeak(), 1e-6f)) + dsp.inputMeterOffsetDb();
    storeMeter(kInputMeter, std::min(std::max(input, -60.0f), 12.0f));
    storeMeter(kGrMeter, std::max(decibels(std::max(dsp.compressorGain(), 1e-9f)), -40.0f));
    // With the limiter at least half mixed in the needle stops at 0 dB, otherwise at the meter's
    // top of 6.
    const float vuCeiling = dsp.limiterMix() >= 0.5f ? 0.0f : 6.0f;
    storeMeter(kVuMeter, std::min(std::max(decibels(std::max(dsp.vuPosition(), 1e-6f)), -30.0f), vuCeiling));
    storeMeter(kMonoSource, mono ? 1.0f : 0.0f);
}

// The reverb and delay ring on only in a live render with MONITOR on; the delay's tail is the number
// of repeats it takes the feedback to fall by 60 dB.
double Vostral::tailTime() const {
    if (isOfflineRender() || value(kMonitor) < 0.5f) return 0.0;
    const double reverbTail = value(kReverb) >= 0.5f ? value(kReverbDecay) * 1.2 + 0.2 : 0.0;
    if (value(kDelay) < 0.5f) return reverbTail;

    const double feedback = value(kDelayFeedback) * 0.01;
    const double tempo = hostTempo();
    const double seconds = delayTimeMs(tempo > 0.0 ? tempo : kFallbackBpm) * 0.001;
    // At 75 % feedback each repeat loses about 2.5 dB, so 60 dB takes 25 repeats, plus one: 26. At
    // 375 ms that is 9.75 s, and 9.85 s with the margin. At 100 % nothing is lost, so the 0.05 dB
    // floor avoids a division by zero and the cap of 200 applies.
    double repeats = 2.0;
    if (feedback >= 0.01)
        repeats = std::min(std::ceil(60.0 / std::max(-20.0 * std::log10(feedback), 0.05)), 200.0) + 1.0;
    const double delayTail = std::min(seconds * repeats, 60.0) + 0.1;
    return std::max(delayTail, reverbTail);
}

// The latency the current format gives, prepared or not: a host may ask before Initialize.
double Vostral::latencySeconds() const {
    const auto rate = static_cast<float>(sampleRate());
    return static_cast<double>(zur::VostralDSP::latencyAt(rate)) / static_cast<double>(rate);
}
