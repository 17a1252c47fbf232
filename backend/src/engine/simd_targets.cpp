#include "engine/simd_targets.h"

#include <atomic>

#include <hwy/targets.h>

namespace ombrilane {

namespace {

std::atomic<std::int64_t> restriction{0};

// The features are those the compiler may use for each target (Highway's target strings);
// the compiler's checks for AVX and AVX-512 include the operating system's support.
bool x86_runs(std::int64_t target) {
#if HWY_ARCH_X86
    __builtin_cpu_init();
    const bool ssse3 = __builtin_cpu_supports("sse2") && __builtin_cpu_supports("ssse3");
    const bool sse4 = ssse3 && __builtin_cpu_supports("sse4.1") && __builtin_cpu_supports("sse4.2") &&
                      __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("aes");
    const bool avx2 = sse4 && __builtin_cpu_supports("avx") && __builtin_cpu_supports("avx2") &&
                      __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") &&
                      __builtin_cpu_supports("fma") && __builtin_cpu_supports("f16c");
    const bool avx3 = avx2 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
                      __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512bw");
    switch (target) {
        case HWY_SSSE3: return ssse3;
        case HWY_SSE4: return sse4;
        case HWY_AVX2: return avx2;
        case HWY_AVX3: return avx3;
        default: return false;  // AVX3_DL and later need features not checked here
    }
#else
    (void)target;
    return false;
#endif
}

}  // namespace

bool simd_target_runs(std::int64_t target) {
    if (target == HWY_STATIC_TARGET || target == HWY_EMU128 || target == HWY_SCALAR) return true;
    return x86_runs(target);
}

void restrict_simd_targets_for_test(std::int64_t targets) { restriction.store(targets); }

bool simd_target_allowed(std::int64_t target) {
    const std::int64_t mask = restriction.load();
    return simd_target_runs(target) && (mask == 0 || (mask & target) != 0);
}

}  // namespace ombrilane
