#pragma once

#include <type_traits>

#include "dsp/core/Simd.h"

namespace zur::kernel {

// The instruction sets the hot kernels are built for. Every kernel exists once for the baseline x86-64
// (or whatever the compiler targets) and, on x86-64, once more for x86-64-v3: AVX2 with FMA, where
// eight-float vectors take one register and a multiply-add rounds once.
enum class Path { baseline, x86_64_v3 };

// The widest path this processor runs, unless the environment variable VOSTRAL_DSP_PATH is "baseline".
// Reads the environment, so it belongs in prepare, never on the audio thread: the strip asks once and
// hands the answer to every stage it prepares; a stage prepared on its own asks for itself.
Path select();

const char* name(Path path);

// Runs `body` compiled for `path`: the wrapper is flattened, so everything `body` calls whose code the
// compiler can see is inlined into it and built for that instruction set. Calls into other translation
// units stay calls to their own baseline code, so a kernel dispatches where its whole work is in sight.
// (The library is built without semantic interposition; otherwise a position-independent build would
// keep every exported function of the same file out of the wrapper.)
template <class Body>
[[gnu::flatten]] inline void runBaseline(Body&& body) {
    body();
}

#if defined(__x86_64__)
template <class Body>
[[gnu::target("arch=x86-64-v3"), gnu::flatten]] inline void runV3(Body&& body) {
    body();
}
#endif

template <class Body>
inline void run(Path path, Body&& body) {
#if defined(__x86_64__)
    if (path == Path::x86_64_v3) return runV3(body);
#endif
    (void)path;
    runBaseline(body);
}

// The float vector the path's registers hold: eight lanes on x86-64-v3, four on the baseline, where
// eight-lane conversions would go lane by lane. Work that remembers nothing between samples computes the
// same on every lane, so the width changes no bit.
template <Path P>
using Lanes = std::conditional_t<P == Path::x86_64_v3, simd::Float8, simd::Float4>;

// Calls `body` with a zero vector of the path's lanes, inside a kernel `run` builds for the same path.
template <class Body>
inline void atLaneWidth(Path path, Body&& body) {
    if (path == Path::x86_64_v3)
        body(Lanes<Path::x86_64_v3>{});
    else
        body(Lanes<Path::baseline>{});
}

// Runs `body` like `run`, handing it a zero vector of the path's lanes.
template <class Body>
inline void runAtLaneWidth(Path path, Body&& body) {
#if defined(__x86_64__)
    if (path == Path::x86_64_v3) return runV3([&] { body(Lanes<Path::x86_64_v3>{}); });
#endif
    (void)path;
    runBaseline([&] { body(Lanes<Path::baseline>{}); });
}

}  // namespace zur::kernel
