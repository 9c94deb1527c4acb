#include "dsp/chain/VostralDSP.h"

#include <algorithm>
#include <cmath>

#include "dsp/core/DspMath.h"
#include "dsp/core/KernelPath.h"

namespace zur {

namespace {
float compTarget(const VostralParams& p) {
    return isOn(p.optoOn) && (p.peakReduction > 0.001f || std::fabs(p.optoGain) > 0.001f) ? 1.0f : 0.0f;
}
// PEAK REDUCTION 0..10 drives the detector 0..100; OPTO GAIN is limited to the panel's -10..20 dB.
OptzurParams optzurParams(const VostralParams& p) {
    OptzurParams block;
    const float drive = 10.0f * std::max(p.peakReduction, 0.0f);
    block.peakReduction = drive < 100.0f ? drive : 100.0f;
    const float gainDb = std::max(p.optoGain, -10.0f);
    block.gainDb = gainDb < 20.0f ? gainDb : 20.0f;
    block.limitMode = p.optoMode;
    block.emphasis = 0.0f;
    block.color = 0.0f;
    block.mix = p.optoMix;
    block.spare0 = 0;
    block.spare1 = 0.0f;
    return block;
}
float satTarget(const VostralParams& p) {
    return isOn(p.satOn) && p.satLow + p.satMid + p.satHigh > 0.001f ? 1.0f : 0.0f;
}
float bypassTarget(const VostralParams& p) {
    return isOn(p.bypass) ? 1.0f : 0.0f;
}

// The saturation runs 12 dB hot into its bands, adds 60 % of what they generate and brings the result
// back to the clean input's loudness, so the band knobs change colour rather than level.
VostralSatParams satBlock(const VostralParams& p) {
    constexpr float kDriveDb = 12.0f, kTrimDb = 0.0f, kMixPercent = 60.0f, kAutoGainOn = 1.0f;
    return {p.satLow, p.satMid, p.satHigh, kDriveDb, kTrimDb, kMixPercent, kAutoGainOn};
}
}  // namespace

VostralDSP::VostralDSP() = default;

int VostralDSP::latencyAt(float sampleRate) {
    return Density::latencyAt(sampleRate) + OutputStage::latencyAt(sampleRate) + 2 * kModuleLatency +
           Preamp::kLatency;
}

void VostralDSP::prepare(float sampleRate) {
    path_ = kernel::select();
    sampleRate_ = sampleRate;
    blockCoef_ = blockCoefficients(sampleRate);
    preamp_.prepare(sampleRate, path_);
    gateDeEsser_.prepare(sampleRate, path_);
    opto_.prepare(sampleRate, path_);
    equaliser_.prepare(sampleRate, path_);
    sat_.prepare(sampleRate, path_);
    density_.prepare(sampleRate, path_);
    output_.prepare(sampleRate, path_);
    latencySamples_ = latencyAt(sampleRate);
    monitor_.prepare(sampleRate, path_);
    const float inputPeakDecay = static_cast<float>(onePoleDecay(0.25 * static_cast<double>(sampleRate)));
    for (int n = 0; n <= kSubBlock; ++n)
        inputPeakFall_[static_cast<size_t>(n)] = std::pow(inputPeakDecay, static_cast<float>(n));
    reset();
}

void VostralDSP::reset() {
    for (int c = 0; c < kMaxChannels; ++c) {
        sizeRing(dryDelay_[c], latencySamples_);
        sizeRing(optoDelay_[c], kModuleLatency);
        sizeRing(satDelay_[c], kModuleLatency);
    }
    preamp_.reset();
    gateDeEsser_.reset();
    opto_.reset();
    equaliser_.reset();
    density_.reset();
    sat_.reset();
    output_.reset();
    monitor_.reset();
    inputPeak_ = 0.0f;
    replacedInputs_ = 0;
    gridPhase_ = 0;
    primed_ = false;
}

void VostralDSP::prime(const VostralParams& params, bool mono) {
    preamp_.prime(params);
    gateDeEsser_.prime(params);
    compMix_.prime(compTarget(params));
    equaliser_.prime(params);
    satMix_.prime(satTarget(params));
    density_.prime(params);
    output_.prime(params, mono);
    bypassMix_.prime(bypassTarget(params));
}

void VostralDSP::process(const float* const* inputs, float* const* outputs, int channels, int frames,
                         bool realtime, const VostralParams& params) {
    const int c = std::clamp(channels, 0, kMaxChannels);
    const bool mono = channels < 2 || inputs[1] == nullptr;
    if (!primed_) {
        prime(params, mono);
        primed_ = true;
    }
    // The sub-blocks follow the stream, not the call: a call that ends inside one leaves the rest of it
    // to the next call, so whatever runs once per sub-block runs on the same frames however the host
    // splits the stream.
    for (int offset = 0; offset < frames;) {
        const int n = std::min(kSubBlock - gridPhase_, frames - offset);
        processSubBlock(inputs, outputs, offset, n, c, realtime, params);
        offset += n;
        gridPhase_ = (gridPhase_ + n) % kSubBlock;
    }
}

void VostralDSP::processSubBlock(const float* const* inputs, float* const* outputs, int offset, int n,
                                 int channels, bool realtime, const VostralParams& params) {
    const bool mono = channels < 2 || inputs[1] == nullptr;
    for (int c = 0; c < channels; ++c) admit(inputs[c == 1 && !mono ? 1 : 0] + offset, work_[c], n);
    delayBlock(dryDelay_, work_, dryAligned_, channels, n);

    const float peak = preamp_.process(work_, pre_, channels, n, params, gridPhase_);
    inputPeak_ = std::max(inputPeak_ * inputPeakFall_[static_cast<size_t>(n)], peak);

    gateDeEsser_.processGate(work_, pre_, channels, n, params);
    gateDeEsser_.processDeEsser(work_, pre_, channels, n, gridPhase_, params);
    runCompressor(channels, n, params);
    equaliser_.update(params, n);
    equaliser_.process(work_, pre_, channels, n, params);
    runSaturation(channels, n, params);
    density_.process(work_, channels, n, params);
    output_.processMidSide(work_, pre_, channels, n, params, channels < 2 || mono);
    output_.processOutput(work_, channels, n, gridPhase_, params);

    const bool listening = params.deEssListen * params.deEsserOn >= 0.5f;
    const bool monitorActive = realtime && isOn(params.monitor) && !isOn(params.bypass) && !listening;
    monitor_.process(work_, channels, n, params, monitorActive, gridPhase_);

    bypassMix_.step(bypassTarget(params), blockCoef_.at(n));
    finalMix(outputs, offset, n, channels);
}

// A NaN or infinity from upstream would stay in every recursive state it reached (filters, envelopes,
// running sums) and silence the strip until a reset; so would a finite sample large enough to overflow
// a stage on its way (a square, a filter's gain, a shaper's drive). Both enter as silence instead, and
// are counted so the host can tell that its input was damaged. The bound sits 120 dB above full scale,
// far beyond any real signal and far below where any stage overflows.
void VostralDSP::admit(const float* in, std::array<float, kSubBlock>& to, int n) {
    for (int i = 0; i < n; ++i) {
        const bool real = std::fabs(in[i]) <= kInputBound;  // false for a NaN
        to[i] = real ? in[i] : 0.0f;
        replacedInputs_ += !real;
    }
}

// Both modules sit on a 4-frame ring that runs whether they are on or not, so their dry copy is
// aligned with the wet path and switching them never moves the signal in time.
void VostralDSP::runCompressor(int channels, int n, const VostralParams& params) {
    compMix_.step(compTarget(params), blockCoef_.at(n));
    if (compMix_.silent()) {
        delayBlock(optoDelay_, work_, work_, channels, n);
        return;
    }
    delayBlock(optoDelay_, work_, pre_, channels, n);
    float* io[kMaxChannels] = {work_[0].data(), work_[1].data()};
    opto_.process(io, io, channels, n, optzurParams(params));
    compMix_.blend(work_, pre_, channels, n);
}

void VostralDSP::runSaturation(int channels, int n, const VostralParams& params) {
    satMix_.step(satTarget(params), blockCoef_.at(n));
    if (satMix_.silent()) {
        delayBlock(satDelay_, work_, work_, channels, n);
        return;
    }
    delayBlock(satDelay_, work_, pre_, channels, n);
    float* io[kMaxChannels] = {work_[0].data(), work_[1].data()};
    sat_.process(io, io, channels, n, satBlock(params));
    satMix_.blend(work_, pre_, channels, n);
}

// Record signal plus the monitor returns, then the de-esser's listen band and BYPASS, each faded in
// linearly across the sub-block from its previous ramp value. Each ramp's weights are worked out once for
// both channels, so the loops run on whole vectors.
void VostralDSP::finalMix(float* const* outputs, int offset, int n, int channels) {
    kernel::run(path_, [&] { mixOut(outputs, offset, n, channels); });
}

inline void VostralDSP::mixOut(float* const* outputs, int offset, int n, int channels) {
    const Block& wet = monitor_.wet();
    const Block& band = gateDeEsser_.band();
    const Ramp& listen = gateDeEsser_.listenMix();
    // A landed fade plays its target exactly: s + 1·(d − s) may be an ulp away from d.
    const bool listening = listen.full(), bypassed = bypassMix_.full();
    // A silent fade adds 0·(d − s) to s: only the sign of a zero could change, so it is skipped.
    const bool unlistened = listen.silent(), unbypassed = bypassMix_.silent();
    float l[kSubBlock], b[kSubBlock];
    listen.weights(l, n);
    bypassMix_.weights(b, n);
    for (int c = 0; c < channels; ++c) {
        float* out = outputs[c] + offset;
        float s[kSubBlock];
        for (int i = 0; i < n; ++i) s[i] = work_[c][i] + wet[c][i];
        if (listening)
            std::copy_n(band[c].data(), n, s);
        else if (!unlistened)
            for (int i = 0; i < n; ++i) s[i] = s[i] + l[i] * (band[c][i] - s[i]);
        if (bypassed)
            std::copy_n(dryAligned_[c].data(), n, s);
        else if (!unbypassed)
            for (int i = 0; i < n; ++i) s[i] = s[i] + b[i] * (dryAligned_[c][i] - s[i]);
        std::copy_n(s, n, out);
    }
}

}  // namespace zur
