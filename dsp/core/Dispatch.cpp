#include "dsp/core/Dispatch.h"

#include <cstdlib>
#include <cstring>

namespace zur::dispatch {

namespace {

constexpr const char* kForceVariable = "VOSTRAL_DSP_PATH";

bool processorRunsV3() {
#if defined(__x86_64__)
    __builtin_cpu_init();
    // The whole level, not only AVX2 and FMA: code built for it may use BMI, LZCNT or MOVBE anywhere.
    return __builtin_cpu_supports("x86-64-v3");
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

}  // namespace zur::dispatch
