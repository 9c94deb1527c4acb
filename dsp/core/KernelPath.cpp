#include "dsp/core/KernelPath.h"

#include <cstdlib>
#include <cstring>

namespace zur::kernel {

namespace {

constexpr const char* kForceVariable = "VOSTRAL_DSP_PATH";

// Asked once per process: the answer cannot change, and instances prepared on several threads at once
// (a batch render) must not race on the processor model the compiler's runtime fills in.
bool processorRunsV3() {
#if defined(__x86_64__)
    static const bool runs = [] {
        __builtin_cpu_init();
        // The whole level, not only AVX2 and FMA: code built for it may use BMI, LZCNT or MOVBE anywhere.
#if defined(__clang__)
        // clang names no levels here; every processor with these four has the rest of the level.
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") &&
               __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2");
#else
        return __builtin_cpu_supports("x86-64-v3") != 0;
#endif
    }();
    return runs;
#else
    return false;
#endif
}

}  // namespace

Path select() {
    const char* forced = std::getenv(kForceVariable);
    if (forced != nullptr && std::strcmp(forced, name(Path::baseline)) == 0) return Path::baseline;
    return processorRunsV3() ? Path::x86_64_v3 : Path::baseline;
}

const char* name(Path path) {
    return path == Path::x86_64_v3 ? "x86-64-v3" : "baseline";
}

}  // namespace zur::kernel
