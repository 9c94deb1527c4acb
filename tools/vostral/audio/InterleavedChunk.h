#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace vostral {

// Gathers planar blocks of any size into interleaved chunks of a fixed length, for the libraries that
// take interleaved frames: each full chunk, and the rest on drain(), goes to the consumer whole, so
// what it sees does not depend on how the audio arrived.
class InterleavedChunk {
  public:
    InterleavedChunk(unsigned channels, size_t frames)
        : channels_(channels), frames_(frames), data_(frames * channels) {}

    // `consume(const float* interleaved, size_t frames)` gets every chunk that fills.
    template <class Consumer>
    void append(const float* const* channels, size_t frames, Consumer&& consume) {
        for (size_t done = 0; done < frames;) {
            const size_t n = std::min(frames - done, frames_ - held_);
            float* to = data_.data() + held_ * channels_;
            for (size_t i = 0; i < n; ++i)
                for (unsigned c = 0; c < channels_; ++c) to[i * channels_ + c] = channels[c][done + i];
            held_ += n;
            done += n;
            if (held_ == frames_) drain(consume);
        }
    }

    // Hands what is held, if anything, to `consume` and empties the chunk.
    template <class Consumer>
    void drain(Consumer&& consume) {
        if (held_ == 0) return;
        consume(static_cast<const float*>(data_.data()), held_);
        held_ = 0;
    }

  private:
    unsigned channels_;
    size_t frames_;
    std::vector<float> data_;
    size_t held_ = 0;
};

}  // namespace vostral
