#pragma once

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace zur {

// Turns on flush-to-zero and denormals-are-zero for its lifetime and restores the caller's control
// state afterwards: denormal samples in a decaying tail cost a hundred times a normal one on the FPU.
class ScopedFlushToZero {
  public:
#if defined(__SSE__) || defined(__x86_64__)
    static constexpr unsigned kFlushToZero = 0x8000;       // MXCSR.FTZ
    static constexpr unsigned kDenormalsAreZero = 0x0040;  // MXCSR.DAZ
    ScopedFlushToZero() : saved_(_mm_getcsr()) {
        _mm_setcsr(saved_ | kFlushToZero | kDenormalsAreZero);
    }
    ~ScopedFlushToZero() {
        _mm_setcsr(saved_);
    }
#elif defined(__aarch64__)
    static constexpr unsigned long kFlushToZero = 1ul << 24;  // FPCR.FZ covers inputs and outputs
    ScopedFlushToZero() {
        __asm__ __volatile__("mrs %0, fpcr" : "=r"(saved_));
        const unsigned long on = saved_ | kFlushToZero;
        __asm__ __volatile__("msr fpcr, %0" : : "r"(on));
    }
    ~ScopedFlushToZero() {
        __asm__ __volatile__("msr fpcr, %0" : : "r"(saved_));
    }
#else
    ScopedFlushToZero() = default;
#endif
    ScopedFlushToZero(const ScopedFlushToZero&) = delete;
    ScopedFlushToZero& operator=(const ScopedFlushToZero&) = delete;

  private:
#if defined(__SSE__) || defined(__x86_64__)
    unsigned saved_;
#elif defined(__aarch64__)
    unsigned long saved_;
#endif
};

}  // namespace zur
