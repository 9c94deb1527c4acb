#pragma once

namespace zur {

// Allpass coefficients of the polyphase IIR halfband pair, ascending. Even indices form branch A,
// odd ones branch B; the two branches differ in phase by half a sample across the passband, which
// is what splits a signal into its two polyphase components (up to 0.45·fs the pair is flat to
// 1e-6; images and aliases above 0.55·fs stay more than 100 dB down).
inline constexpr float kHalfbandCoefficients[12] = {0.0366815031f, 0.136547625f, 0.274631768f, 0.423138618f,
                                                    0.561098993f,  0.677540064f, 0.769741833f, 0.839889646f,
                                                    0.89226079f,   0.931541979f, 0.962094545f, 0.987816393f};

// One branch of the pair: six first-order allpass sections y = a·(x − y1) + x1 in cascade, single
// precision. Branch 0 uses a0, a2, ..., a10; branch 1 uses a1, a3, ..., a11.
// A section's previous output is the next section's previous input, so the cascade keeps seven
// values instead of twelve: z[i] is section i's previous input, z[i + 1] its previous output.
template <int Branch>
class HalfbandBranch {
  public:
    static constexpr int kSections = 6;

    float tick(float x) {
        for (int i = 0; i < kSections; ++i) {
            const float y = kHalfbandCoefficients[Branch + 2 * i] * (x - z_[i + 1]) + z_[i];
            z_[i] = x;
            x = y;
        }
        z_[kSections] = x;
        return x;
    }

    void reset() {
        for (float& v : z_) v = 0.0f;
    }

  private:
    float z_[kSections + 1] = {};
};

}  // namespace zur
