#pragma once

#include "audio/AudioFile.h"

namespace vostral {

// The demo's built-in program material, made from nothing: a sung voice (a sawtooth glottal source
// through three vowel formants, with vibrato), hissing sibilants between some syllables, a
// plucked-string part panned off centre, and pauses between the parts, so every stage of the strip
// has something to act on. Stereo; the same samples on every run.
class DemoMaterial {
  public:
    static constexpr double kSampleRate = 48000.0;
    static constexpr double kDefaultSeconds = 10.0;
    // The peak the whole piece is scaled to (-3 dBFS), leaving the strip headroom to work with.
    static constexpr float kPeak = 0.7079458f;

    // The parts are laid out in proportion to `seconds`; syllables and notes keep their own lengths.
    static AudioData make(double seconds = kDefaultSeconds, double sampleRate = kSampleRate);

  private:
    static void addVoice(AudioData& audio, double from, double to, double pitchHz, unsigned seed);
    static void addPlucks(AudioData& audio, double from, double to, float left, float right, float level);
    static void normalise(AudioData& audio);
};

}  // namespace vostral
