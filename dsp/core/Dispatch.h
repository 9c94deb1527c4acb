#pragma once

namespace zur::dispatch {

// The instruction sets the hot kernels are built for. Every kernel exists once for the baseline x86-64
// (or whatever the compiler targets) and, on x86-64, once more for x86-64-v3: AVX2 with FMA, where
// eight-float vectors take one register and a multiply-add rounds once.
enum class Path { baseline, x86_64_v3 };

// The widest path this processor runs, unless the environment variable VOSTRAL_DSP_PATH is "baseline".
// Reads the environment, so it belongs in prepare, never on the audio thread.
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

}  // namespace zur::dispatch
