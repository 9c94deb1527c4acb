/*
 * Makes deterministic test signals and measures levels, tones, delays and loudness, all on plain
 * float vectors with one vector per channel. Measurements over a range take the samples from
 * `from` up to but not including `to`, where a negative `to` means the end; other bounds are used
 * as given and must lie within the signal. Loudness and true peak go through libebur128, while
 * tones are measured by correlating with a sine and a cosine.
 */
#include "support/Signals.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <random>

namespace signals {

namespace {
int endOf(const std::vector<float>& x, int to) {
    return to < 0 ? static_cast<int>(x.size()) : to;
}
}  // namespace

std::vector<float> sine(double hz, double sampleRate, int frames, double amplitude, double phase) {
    std::vector<float> out(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i)
        out[static_cast<size_t>(i)] =
            static_cast<float>(amplitude * std::sin(2.0 * kPi * hz * i / sampleRate + phase));
    return out;
}

std::vector<float> impulse(int frames, int at, float value) {
    std::vector<float> out(static_cast<size_t>(frames), 0.0f);
    // A position outside the signal gives silence, not an error.
    if (at >= 0 && at < frames) out[static_cast<size_t>(at)] = value;
    return out;
}

std::vector<float> whiteNoise(int frames, double amplitude, unsigned seed) {
    // The generator is seeded afresh for each call, so the same seed and length give the same
    // noise.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> dist(-amplitude, amplitude);
    std::vector<float> out(static_cast<size_t>(frames));
    for (auto& v : out) v = static_cast<float>(dist(rng));
    return out;
}

std::vector<float> square(double hz, double sampleRate, int frames, double amplitude) {
    std::vector<float> out(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i) {
        // Only the fraction of the cycle counts: at a quarter of the sample rate it steps 0, 0.25,
        // 0.5, 0.75, which gives two high samples and then two low ones.
        const double cycle = hz * i / sampleRate;
        out[static_cast<size_t>(i)] =
            static_cast<float>(cycle - std::floor(cycle) < 0.5 ? amplitude : -amplitude);
    }
    return out;
}

std::vector<float> logSweep(double f0, double f1, double sampleRate, int frames, double amplitude) {
    // Phase is the integral of f0·(f1/f0)^(t/T): f0·T/ln(f1/f0)·((f1/f0)^(t/T) - 1).
    const double T = frames / sampleRate;
    // The frequencies must be positive and differ, since k divides below; 20 Hz to 20 kHz gives ln
    // 1000, about 6.9.
    const double k = std::log(f1 / f0);
    std::vector<float> out(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i) {
        const double t = i / sampleRate;
        const double phase = 2.0 * kPi * f0 * T / k * (std::exp(k * t / T) - 1.0);
        out[static_cast<size_t>(i)] = static_cast<float>(amplitude * std::sin(phase));
    }
    return out;
}

std::vector<float> quarterRateSine(double sampleRate, int frames, double amplitude) {
    // Starting at 45 degrees puts each sample at 0.707 of the amplitude, halfway up the wave's
    // flanks. The true peak between samples is then about 3 dB above the highest sample, which a
    // plain sample peak misses.
    return sine(sampleRate / 4.0, sampleRate, frames, amplitude, kPi / 4.0);
}

std::vector<float> clippedDrums(double sampleRate, int frames, unsigned seed) {
    std::vector<float> out(static_cast<size_t>(frames));
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> noise(-1.0, 1.0);
    const int beat = static_cast<int>(sampleRate * 0.25);
    double phase = 0.0;
    for (int i = 0; i < frames; ++i) {
        const double t = (i % beat) / sampleRate;
        const double freq = 50.0 + 100.0 * std::exp(-t / 0.03);
        // The pitch falls from 150 Hz towards 50 Hz within each beat, so the phase is summed
        // sample by sample; computing it from the time and the present frequency would give the
        // wrong pitch.
        phase += 2.0 * kPi * freq / sampleRate;
        const double kick = std::sin(phase) * std::exp(-t / 0.15);
        // Beats last a quarter of a second, and the snare joins on the odd ones, the second,
        // fourth and so on.
        const bool snareBeat = (i / beat) % 2 == 1;
        const double snare = snareBeat ? noise(rng) * std::exp(-t / 0.08) : 0.0;
        // A gain of 3 drives the hits well past full scale, so the clamp leaves flat tops like
        // those of an overdriven mix.
        out[static_cast<size_t>(i)] = static_cast<float>(std::clamp(3.0 * (kick + 0.7 * snare), -1.0, 1.0));
    }
    return out;
}

std::vector<float> noiseBursts(double sampleRate, int frames, unsigned seed) {
    auto out = whiteNoise(frames, 1.0, seed);
    // At 48 kHz this is 240 samples of noise in every 2400, a tenth of the time, with hard edges.
    const int period = static_cast<int>(sampleRate * 0.05), burst = static_cast<int>(sampleRate * 0.005);
    for (int i = 0; i < frames; ++i)
        if (i % period >= burst) out[static_cast<size_t>(i)] = 0.0f;
    return out;
}

std::vector<NamedSignal> limiterTortureSet(double sampleRate, int frames) {
    // Takes its argument by value, so the negation works on a copy. Used for a second channel, it
    // makes the pair cancel when summed to mono.
    const auto negated = [](std::vector<float> x) {
        for (auto& v : x) v = -v;
        return x;
    };
    const double fs = sampleRate;
    const int n = frames;
    std::vector<NamedSignal> set;
    set.push_back({"square 50 Hz", {square(50.0, fs, n), square(50.0, fs, n)}});
    set.push_back({"square 1 kHz / 997 Hz", {square(1000.0, fs, n), square(997.0, fs, n)}});
    set.push_back({"square fs/4 (1,1,-1,-1)", {square(fs / 4, fs, n), square(fs / 4, fs, n)}});
    set.push_back({"sine fs/4 at +-0.707", {quarterRateSine(fs, n), negated(quarterRateSine(fs, n))}});
    set.push_back({"clipped drums", {clippedDrums(fs, n), negated(clippedDrums(fs, n))}});
    // Different seeds make the two channels' bursts independent, though they start and stop
    // together.
    set.push_back({"noise bursts", {noiseBursts(fs, n, 3), noiseBursts(fs, n, 4)}});
    set.push_back({"sweep 20 Hz - 20 kHz", {logSweep(20.0, 20000.0, fs, n), logSweep(20.0, 20000.0, fs, n)}});
    return set;
}

double peak(const std::vector<float>& x, int from, int to) {
    double p = 0.0;
    for (int i = from; i < endOf(x, to); ++i)
        p = std::max(p, std::fabs(static_cast<double>(x[static_cast<size_t>(i)])));
    return p;
}

double rms(const std::vector<float>& x, int from, int to) {
    const int end = endOf(x, to);
    // An empty range reads as silence and avoids a division by zero.
    if (end <= from) return 0.0;
    double sum = 0.0;
    for (int i = from; i < end; ++i)
        sum += static_cast<double>(x[static_cast<size_t>(i)]) * x[static_cast<size_t>(i)];
    return std::sqrt(sum / (end - from));
}

double toDb(double linear) {
    // The floor keeps silence finite, at -600 dB; 0.5 gives about -6.02 dB.
    return 20.0 * std::log10(std::max(linear, 1e-30));
}

// Correlating with both sine and cosine makes the result independent of the tone's phase. The
// factor 2 undoes the mean of one half that a squared sine has, so a sine of amplitude 0.5 reads
// 0.5. This is exact over whole cycles; a range that cuts a cycle short lets other components and
// the tone's own remainder leak in.
double amplitudeAt(const std::vector<float>& x, double hz, double sampleRate, int from, int to) {
    const int end = endOf(x, to);
    double re = 0.0, im = 0.0;
    for (int i = from; i < end; ++i) {
        const double w = 2.0 * kPi * hz * i / sampleRate;
        re += x[static_cast<size_t>(i)] * std::cos(w);
        im += x[static_cast<size_t>(i)] * std::sin(w);
    }
    return 2.0 * std::hypot(re, im) / std::max(1, end - from);
}

namespace {
double phaseAt(const std::vector<float>& x, double hz, double sampleRate, int from, int end) {
    double re = 0.0, im = 0.0;
    for (int i = from; i < end; ++i) {
        const double w = 2.0 * kPi * hz * i / sampleRate;
        re += x[static_cast<size_t>(i)] * std::cos(w);
        im += x[static_cast<size_t>(i)] * std::sin(w);
    }
    // For sin(w + p) the cosine sum grows with sin p and the sine sum with cos p, hence the order
    // of the arguments.
    return std::atan2(re, im);  // phase relative to sin(w)
}
}  // namespace

double delayAt(const std::vector<float>& out, const std::vector<float>& in, double hz, double sampleRate,
               int from, int to) {
    const int end = std::min(endOf(out, to), endOf(in, to));
    // Both phases use the same range and the same time origin, so only the difference between the
    // signals remains.
    const double lag = phaseAt(in, hz, sampleRate, from, end) - phaseAt(out, hz, sampleRate, from, end);
    const double period = sampleRate / hz;
    const double d = lag / (2.0 * kPi) * period;
    // Phase repeats each cycle, so the delay is known only within one period and is wrapped to
    // between 0 and that period. For 1 kHz at 48 kHz the period is 48 samples, so a delay of 50
    // reads as 2; choose a tone whose period exceeds the expected delay.
    return d - period * std::floor(d / period);
}

namespace {
// Returns a state that the caller must destroy. The library takes interleaved samples, so the
// channels are woven together first; the first channel sets the length, and the others must be at
// least as long.
ebur128_state* analyse(const std::vector<std::vector<float>>& channels, double sampleRate, int mode) {
    const auto nch = static_cast<unsigned>(channels.size());
    ebur128_state* st = ebur128_init(nch, static_cast<unsigned long>(sampleRate), mode);
    const size_t frames = channels.empty() ? 0 : channels[0].size();
    std::vector<float> interleaved(frames * nch);
    for (size_t i = 0; i < frames; ++i)
        for (unsigned c = 0; c < nch; ++c) interleaved[i * nch + c] = channels[c][i];
    ebur128_add_frames_float(st, interleaved.data(), frames);
    return st;
}
}  // namespace

double loudnessLufs(const std::vector<std::vector<float>>& channels, double sampleRate) {
    ebur128_state* st = analyse(channels, sampleRate, EBUR128_MODE_I);
    // Stands for no measurable loudness if the library call leaves it unset.
    double lufs = -HUGE_VAL;
    ebur128_loudness_global(st, &lufs);
    ebur128_destroy(&st);
    return lufs;
}

double truePeak(const std::vector<std::vector<float>>& channels, double sampleRate) {
    ebur128_state* st = analyse(channels, sampleRate, EBUR128_MODE_TRUE_PEAK);
    double result = 0.0;
    for (unsigned c = 0; c < channels.size(); ++c) {
        double p = 0.0;
        ebur128_true_peak(st, c, &p);
        // The loudest channel decides, as a linear value where 1.0 is full scale; toDb turns it
        // into decibels.
        result = std::max(result, p);
    }
    ebur128_destroy(&st);
    return result;
}

}  // namespace signals
