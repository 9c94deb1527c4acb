/*
 * Synthesises a stereo test signal from sung vowels, "s" sounds and plucked strings. make() starts
 * from silent buffers; the voice and pluck passes add into them at times given as fractions of the
 * length, and one final gain sets the peak. Noise comes from generators with fixed seeds, so a
 * given length and sample rate repeat the same sequence.
 */
#include "commands/DemoMaterial.h"

#include <algorithm>
#include <cmath>

#include "dsp/core/DelayLine.h"
#include "dsp/filters/Biquad.h"

namespace vostral {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kSyllableSeconds = 0.24;
constexpr double kSyllableGapSeconds = 0.05;
constexpr double kSibilantSeconds = 0.10;
constexpr double kNoteSeconds = 0.30;

// First three formants (Hz) of five sung vowels: a, e, i, o, u.
constexpr double kVowels[5][3] = {
    {730, 1090, 2440}, {530, 1840, 2480}, {270, 2290, 3010}, {570, 840, 2410}, {300, 870, 2240}};
constexpr double kFormantGain[3] = {1.0, 0.5, 0.25};
constexpr double kFormantQ[3] = {8.0, 12.0, 16.0};
// E minor arpeggio for the plucked part (Hz).
constexpr double kNotes[] = {164.81, 196.00, 246.94, 329.63, 293.66, 246.94, 196.00, 220.00};

// A small deterministic noise source, so the material is the same on every machine.
class Noise {
  public:
    // A zero state would stay zero through every shift and xor, so a zero seed becomes 1.
    explicit Noise(unsigned seed) : state_(seed ? seed : 1u) {}
    float next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        // Dividing by 2^31 maps the 32-bit state to 0..2, and subtracting 1 centres it: a state of
        // 2^31 gives 0.
        return static_cast<float>(state_) / 2147483648.0f - 1.0f;
    }

  private:
    unsigned state_;
};

// Raised-cosine fades at both ends of a segment of `length` seconds; t in seconds from its start.
double envelope(double t, double length, double attack, double release) {
    // Times outside the segment give 0, which addVoice relies on to keep the vowel silent until
    // its start. Halfway through a fade the value is 0.5.
    if (t < 0.0 || t > length) return 0.0;
    if (t < attack) return 0.5 - 0.5 * std::cos(kPi * t / attack);
    if (t > length - release) return 0.5 - 0.5 * std::cos(kPi * (length - t) / release);
    return 1.0;
}

// The transfer function is (w/q)s / (s^2 + (w/q)s + w^2). At s = jw numerator and denominator are
// equal, so the peak gain is 1 whatever q is. The band is hz/q wide: 730 Hz with a q of 8 gives
// about 91 Hz.
zur::Analog2 bandpass(double hz, double q) {
    const double w = 2.0 * kPi * hz;
    return {0.0, w / q, 0.0, 1.0, w / q, w * w};
}

// The gain tends to 1 far above hz and equals q at hz itself, so a q of 0.7 is about 3 dB down
// there.
zur::Analog2 highpass(double hz, double q) {
    const double w = 2.0 * kPi * hz;
    return {1.0, 0.0, 0.0, 1.0, w / q, w * w};
}

// A sawtooth with its steps smoothed over one sample (polyBLEP), so the harmonics do not alias.
class GlottalSource {
  public:
    float next(double hz, double sampleRate) {
        const double dt = hz / sampleRate;
        phase_ += dt;
        // One subtraction is enough as long as hz stays below the sample rate.
        if (phase_ >= 1.0) phase_ -= 1.0;
        return static_cast<float>(2.0 * phase_ - 1.0 - blep(phase_, dt));
    }

  private:
    static double blep(double t, double dt) {
        // Corrects the sample just after the wrap, and the second branch the one just before it.
        // At the wrap itself the plain sawtooth jumps from 1 to -1; the corrections there are 1
        // and -1, so both sides meet at 0.
        if (t < dt) {
            t /= dt;
            return t + t - t * t - 1.0;
        }
        if (t > 1.0 - dt) {
            t = (t - 1.0) / dt;
            return t * t + t + t + 1.0;
        }
        return 0.0;
    }
    double phase_ = 0.0;
};

size_t frameAt(double seconds, double sampleRate) {
    return static_cast<size_t>(std::lround(seconds * sampleRate));
}

}  // namespace

AudioData DemoMaterial::make(double seconds, double sampleRate) {
    AudioData audio;
    audio.sampleRate = sampleRate;
    // The buffers must start at zero because the passes below add to them.
    audio.channels.assign(2, std::vector<float>(frameAt(seconds, sampleRate), 0.0f));
    // A phrase, a pause, the plucked part alone, then a second phrase over quieter plucks.
    addVoice(audio, 0.05 * seconds, 0.42 * seconds, 165.0, 11);
    // For 10 s of material the first phrase spans 0.5 to 4.2 s, these plucks 5 to 7 s, and the
    // second phrase with its plucks 7.2 to 9.4 s.
    addPlucks(audio, 0.50 * seconds, 0.70 * seconds, 0.35f, 0.8f, 0.5f);
    addVoice(audio, 0.72 * seconds, 0.94 * seconds, 196.0, 23);
    addPlucks(audio, 0.72 * seconds, 0.94 * seconds, 0.6f, 0.25f, 0.25f);
    normalise(audio);
    return audio;
}

void DemoMaterial::addVoice(AudioData& audio, double from, double to, double pitchHz, unsigned seed) {
    const double fs = audio.sampleRate;
    Noise noise(seed);
    GlottalSource source;
    zur::Biquad formants[3];
    zur::Biquad hiss[2];
    for (auto& h : hiss) h.designMatched(highpass(4500.0, 0.7), fs, 4500.0);
    int syllable = 0;
    // Only whole syllables are sung: one that would run past `to` is not started. Starts lie 0.29
    // s apart.
    for (double start = from; start + kSyllableSeconds <= to;
         start += kSyllableSeconds + kSyllableGapSeconds) {
        // Steps of 3 through 5 vowels visit each before repeating. Seed 11 starts at index 1 and
        // goes on with 4, 2, 0 and 3.
        const double* vowel = kVowels[(syllable * 3 + static_cast<int>(seed)) % 5];
        for (int f = 0; f < 3; ++f) formants[f].designMatched(bandpass(vowel[f], kFormantQ[f]), fs, vowel[f]);
        // Every other syllable starts with an "s" that runs into the vowel.
        const bool sibilant = syllable % 2 == 1;
        // After an "s" the vowel begins 70 ms in, while the hiss lasts 100 ms, so the hiss fades
        // out under the vowel's 30 ms attack.
        const double voiceStart = start + (sibilant ? kSibilantSeconds * 0.7 : 0.0);
        const double voiceLength = start + kSyllableSeconds - voiceStart;
        for (size_t i = frameAt(start, fs); i < frameAt(start + kSyllableSeconds, fs) && i < audio.frames();
             ++i) {
            const double t = static_cast<double>(i) / fs;
            // A fast 1.2 % vibrato and a slow 4 % drift, together at most 5.2 %: 165 Hz stays
            // below 174 Hz.
            const double vibrato =
                1.0 + 0.012 * std::sin(2.0 * kPi * 5.5 * t) + 0.04 * std::sin(2.0 * kPi * 0.7 * t);
            const float glottal = source.next(pitchHz * vibrato, fs) + 0.05f * noise.next();
            double voiced = 0.0;
            for (int f = 0; f < 3; ++f) voiced += kFormantGain[f] * formants[f].tick(glottal);
            voiced *= envelope(t - voiceStart, voiceLength, 0.03, 0.06);
            // The hiss filters run in syllables without an "s" too, where the gain below is 0, so
            // every frame draws two noise values.
            double s = hiss[1].tick(hiss[0].tick(noise.next()));
            s *= sibilant ? 0.35 * envelope(t - start, kSibilantSeconds, 0.015, 0.04) : 0.0;
            audio.channels[0][i] += static_cast<float>(voiced + s);
            audio.channels[1][i] += static_cast<float>(0.92 * voiced + s);
        }
        ++syllable;
    }
}

// Karplus-Strong strings: a burst of noise circulating in a delay line of one period, averaged
// (lowpassed) and slightly damped on every pass.
void DemoMaterial::addPlucks(AudioData& audio, double from, double to, float left, float right, float level) {
    const double fs = audio.sampleRate;
    Noise noise(7);
    zur::DelayLine line;
    // Room for a period down to 50 Hz, 960 samples at 48 kHz; the lowest note, 164.81 Hz, needs
    // about 291.
    line.allocate(static_cast<int>(fs / 50.0));
    int note = 0;
    for (double start = from; start < to; start += kNoteSeconds, ++note) {
        const double hz = kNotes[note % (sizeof kNotes / sizeof kNotes[0])];
        // Averaging two neighbouring samples delays the loop by half a sample, which is taken off
        // here to keep the pitch.
        const int period = static_cast<int>(fs / hz - 0.5);
        // Removes what is left of the previous note before the new burst goes in.
        line.clear();
        for (int i = 0; i < period; ++i) line.push(noise.next());
        const size_t first = frameAt(start, fs);
        // A note rings for up to 0.9 s while the next starts after 0.3 s, so up to three overlap.
        // Each is computed to its end before the next begins and the sum forms in the output, so
        // one delay line serves them all.
        const size_t last = std::min(frameAt(std::min(start + 3.0 * kNoteSeconds, to), fs), audio.frames());
        for (size_t i = first; i < last; ++i) {
            const float y = 0.996f * 0.5f * (line.read(period - 1) + line.read(period));
            line.push(y);
            const double fade = envelope(static_cast<double>(i - first) / fs,
                                         static_cast<double>(last - first) / fs, 0.001, 0.02);
            audio.channels[0][i] += static_cast<float>(level * left * y * fade);
            audio.channels[1][i] += static_cast<float>(level * right * y * fade);
        }
    }
}

void DemoMaterial::normalise(AudioData& audio) {
    float peak = 0.0f;
    for (const auto& channel : audio.channels)
        for (float x : channel) peak = std::max(peak, std::fabs(x));
    // Silence has no peak to scale and would divide by zero.
    if (peak <= 0.0f) return;
    // One gain for both channels keeps the stereo balance.
    const float gain = kPeak / peak;
    for (auto& channel : audio.channels)
        for (float& x : channel) x *= gain;
}

}  // namespace vostral
