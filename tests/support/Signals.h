#pragma once

#include <string>
#include <vector>

// Test signals and measurements shared by every suite.
namespace signals {

constexpr double kPi = 3.14159265358979323846;

std::vector<float> sine(double hz, double sampleRate, int frames, double amplitude = 1.0, double phase = 0.0);
std::vector<float> impulse(int frames, int at = 0, float value = 1.0f);
std::vector<float> whiteNoise(int frames, double amplitude, unsigned seed = 1);
// Naive (not band-limited) square wave: +amplitude for the first half of each period, -amplitude after.
std::vector<float> square(double hz, double sampleRate, int frames, double amplitude = 1.0);
// Sine sweeping exponentially from f0 to f1 Hz over the whole length.
std::vector<float> logSweep(double f0, double f1, double sampleRate, int frames, double amplitude = 1.0);
// A sine at a quarter of the sample rate whose samples all fall at ±0.707 of its amplitude: its true
// peak lies 3 dB over its sample peak.
std::vector<float> quarterRateSine(double sampleRate, int frames, double amplitude = 1.0);
// Four-on-the-floor kick and snare, driven into hard clipping at full scale.
std::vector<float> clippedDrums(double sampleRate, int frames, unsigned seed = 7);
// Full-scale white noise in 5 ms bursts every 50 ms.
std::vector<float> noiseBursts(double sampleRate, int frames, unsigned seed);

// Stereo material that is hard on a peak limiter, all of it at full scale: naive square waves (one at
// fs/4), the quarter-rate sine, clipped drums, noise bursts and a 20 Hz - 20 kHz sweep.
struct NamedSignal {
    std::string name;
    std::vector<std::vector<float>> channels;
};
std::vector<NamedSignal> limiterTortureSet(double sampleRate, int frames);

double peak(const std::vector<float>& x, int from = 0, int to = -1);
double rms(const std::vector<float>& x, int from = 0, int to = -1);
double toDb(double linear);

// Amplitude of the component at `hz` (single-bin correlation over [from, to)).
double amplitudeAt(const std::vector<float>& x, double hz, double sampleRate, int from = 0, int to = -1);

// Phase delay in samples of the component at `hz` of `out` behind the same component of `in`
// (single-bin correlation over [from, to)), wrapped into one period.
double delayAt(const std::vector<float>& out, const std::vector<float>& in, double hz, double sampleRate,
               int from = 0, int to = -1);

// Outside references from libebur128: integrated K-weighted loudness (LUFS) and true peak (linear).
double loudnessLufs(const std::vector<std::vector<float>>& channels, double sampleRate);
double truePeak(const std::vector<std::vector<float>>& channels, double sampleRate);

}  // namespace signals
