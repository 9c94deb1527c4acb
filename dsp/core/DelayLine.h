#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

namespace zur {

// A circular delay line with a power-of-two buffer. Used two ways:
//  - as a fixed ring of N samples: setLength(N), then tick(x) returns the sample written N ticks ago;
//  - as a tapped line: push(x) then read(d) / readCubic(d) for the sample d pushes back (d = 0: newest).
// Sizing allocates (prepare/reset only); every per-sample call is allocation-free.
class DelayLine {
  public:
    // Sizes the buffer for delays up to maxDelay samples and clears it. Main thread.
    void allocate(int maxDelay) {
        int capacity = 1;
        while (capacity < maxDelay + 2) capacity <<= 1;
        buffer_.assign(static_cast<size_t>(capacity), 0.0f);
        mask_ = capacity - 1;
        write_ = 0;
        if (length_ > maxDelay) length_ = maxDelay;
    }

    // Allocates for and fixes the ring length used by tick(). Main thread.
    void setLength(int length) {
        length_ = length < 1 ? 1 : length;
        allocate(length_);
    }

    // Fills the line with `value` (silence by default) and rewinds it.
    void clear(float value = 0.0f) {
        std::fill(buffer_.begin(), buffer_.end(), value);
        write_ = 0;
    }

    int length() const { return length_; }
    int capacity() const { return mask_ + 1; }

    // Ring use: the value written `length()` ticks ago comes out, x goes in.
    float tick(float x) {
        push(x);
        return read(length_);
    }

    // Whether runBlock() may take n samples at once: the oldest one it reads must survive the pushes.
    bool holdsBlock(int n) const { return length_ + n <= capacity(); }

    // n tick() calls in block copies: out[j] is the sample pushed length() ticks before in[j]. In place
    // allowed (in == out); needs holdsBlock(n).
    void runBlock(const float* in, float* out, int n) {
        pushBlock(in, n);
        copyRecent(length_, n, out);
    }

    void push(float x) {
        write_ = (write_ + 1) & mask_;
        buffer_[static_cast<size_t>(write_)] = x;
    }

    // Pushes n samples in order, as n push() calls would (n <= capacity()).
    void pushBlock(const float* x, int n) {
        const int start = (write_ + 1) & mask_;
        const int first = std::min(n, capacity() - start);
        std::copy_n(x, first, buffer_.data() + start);
        std::copy_n(x + first, n - first, buffer_.data());
        write_ = (write_ + n) & mask_;
    }

    // Moves on by one push without writing, for a line that shares its clock with others but has
    // nothing to carry this tick; the skipped slot keeps what it held.
    void skip() { write_ = (write_ + 1) & mask_; }

    // Where the next n pushes land when they lie side by side in the buffer, null where they wrap: a
    // writer may fill them in place, then skip(n) past them, leaving the line as pushBlock() would.
    float* nextRun(int n) {
        const int start = (write_ + 1) & mask_;
        return start + n <= capacity() ? buffer_.data() + start : nullptr;
    }
    void skip(int n) { write_ = (write_ + n) & mask_; }

    // The sample pushed d pushes before the newest one (0 <= d < capacity()).
    float read(int d) const { return buffer_[static_cast<size_t>((write_ - d) & mask_)]; }

    // The n samples pushed d + n - 1 down to d pushes back, oldest first: out[j] = read(d + n - 1 - j).
    // A whole block of one tap in at most two copies, for a tap read after the block has been pushed
    // (d + n <= capacity()).
    void copyRecent(int d, int n, float* out) const {
        const int start = (write_ - (d + n - 1)) & mask_;
        const int first = std::min(n, capacity() - start);
        std::copy_n(buffer_.data() + start, first, out);
        std::copy_n(buffer_.data(), n - first, out + first);
    }

    // Where the n samples copyRecent(d, n, ...) would give lie in the buffer, oldest first, when they and
    // the `spare` samples after them lie side by side; null where they wrap. A reader of many short taps
    // works on them in place and copies only the rare one that wraps.
    const float* recentRun(int d, int n, int spare = 0) const {
        const int start = (write_ - (d + n - 1)) & mask_;
        return start + n + spare <= capacity() ? buffer_.data() + start : nullptr;
    }

    // Four-point cubic (Catmull-Rom) read at a fractional delay d >= 1.
    float readCubic(double d) const {
        const int i = static_cast<int>(d);
        const float t = static_cast<float>(d - i);
        // The four samples lie side by side, newest at the highest index, unless they straddle the
        // buffer's start; the one index saves three wraps on nearly every read.
        const int newest = (write_ - (i - 1)) & mask_;
        float ym1, y0, y1, y2;
        if (newest >= 3) {
            const float* p = buffer_.data() + newest;
            ym1 = p[0], y0 = p[-1], y1 = p[-2], y2 = p[-3];
        } else {
            ym1 = read(i - 1), y0 = read(i), y1 = read(i + 1), y2 = read(i + 2);
        }
        const float c1 = 0.5f * (y1 - ym1);
        const float c2 = ym1 - 2.5f * y0 + 2.0f * y1 - 0.5f * y2;
        const float c3 = 0.5f * (y2 - ym1) + 1.5f * (y0 - y1);
        return ((c3 * t + c2) * t + c1) * t + y0;
    }

    // Linear read at a fractional delay d >= 0, between the samples int(d) and int(d) + 1 pushes back.
    float readLinear(double d) const {
        const int i = static_cast<int>(d);
        const float t = static_cast<float>(d - i);
        const float y0 = read(i);
        return y0 + (read(i + 1) - y0) * t;
    }

    // First-order allpass-interpolated read at a fractional delay d >= 0. Unlike a linear read it is flat
    // in magnitude, so a modulated tap inside a feedback loop loses no highs; the price is the caller-held
    // `state` (the previous result, zero after a clear), one per tap.
    float readAllpass(double d, float& state) const {
        const int i = static_cast<int>(d);
        const float t = static_cast<float>(d - i);
        const float eta = (1.0f - t) / (1.0f + t);
        state = eta * (read(i) - state) + read(i + 1);
        return state;
    }

  private:
    std::vector<float> buffer_;
    int mask_ = 0;
    int write_ = 0;
    int length_ = 1;
};

}  // namespace zur
