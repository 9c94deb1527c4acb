// Pushes a built-in test signal through the strip and prints the meters as it goes.
#include <cmath>
#include <cstdio>
#include <vector>

#include "plugin/Vostral.h"

namespace {

constexpr double kRate = 48000.0;
constexpr UInt32 kBlock = 512;
constexpr double kPi = 3.14159265358979323846;

// A voiced tone with a slow swell, so the meters have something to follow.
float testSignal(long frame) {
    const double t = static_cast<double>(frame) / kRate;
    // The swell takes 2 s per cycle, from 0.05 at the start to 0.95 after one second.
    const double swell = 0.5 - 0.45 * std::cos(2.0 * kPi * 0.5 * t);
    double s = 0.0;
    // Six harmonics of 220 Hz, each at 1/h. Their amplitudes add up to 2.45, so the result stays
    // within 0.4 * 0.95 * 2.45, about 0.93.
    for (int h = 1; h <= 6; ++h) s += std::sin(2.0 * kPi * 220.0 * h * t) / h;
    return static_cast<float>(0.4 * swell * s);
}

}  // namespace

int main() {
    Vostral strip(nullptr, AudioComponentDescription{kAudioUnitType_Effect, ZUR_FOURCC('V', 's', 't', 'r'), ZUR_FOURCC('Z', 'u', 'r', 'a'), 0, 0});
    strip.prepare(kRate, kBlock, 2);
    strip.reset();

    std::vector<float> in(kBlock), left(kBlock), right(kBlock);
    // Both input channels read the same buffer, while each output has its own.
    const float* inputs[2] = {in.data(), in.data()};
    float* outputs[2] = {left.data(), right.data()};

    std::printf("Vostral: %.0f Hz stereo, latency %.2f ms\n", kRate, strip.latencySeconds() * 1000.0);
    std::printf("%8s %12s %10s %10s\n", "time s", "input dB", "GR dB", "VU dB");
    long frame = 0;
    // Four seconds are 192000 frames, exactly 375 blocks.
    for (int block = 0; frame < static_cast<long>(4 * kRate); ++block) {
        for (UInt32 i = 0; i < kBlock; ++i) in[i] = testSignal(frame + i);
        strip.process(inputs, outputs, 2, kBlock);
        frame += kBlock;
        // One line every 19 blocks, about 0.2 s. The frame count has already moved on, so the time
        // shown is the end of the block: the first line reads 0.01.
        if (block % 19 == 0) {
            float input, gr, vu;
            strip.getParameter(Vostral::kInputMeter, kAudioUnitScope_Global, 0, &input);
            strip.getParameter(Vostral::kGrMeter, kAudioUnitScope_Global, 0, &gr);
            strip.getParameter(Vostral::kVuMeter, kAudioUnitScope_Global, 0, &vu);
            std::printf("%8.2f %12.1f %10.1f %10.1f\n", frame / kRate, input, gr, vu);
        }
    }
    return 0;
}
