#pragma once
// Which of the instruction sets that the SIMD loops are compiled for this processor runs.
// The choice is made here rather than by Highway's run-time library, whose loading costs
// every process a timer calibration of several milliseconds at start-up.
#include <cstddef>
#include <cstdint>

#include <hwy/detect_targets.h>

namespace ombrilane {

// True when the processor and the operating system run the Highway target `target` (one
// of the HWY_ bits). The baseline a build was compiled for always runs; without a way to
// ask the processor, only the baseline counts.
bool simd_target_runs(std::int64_t target);

// Tests run the loops on each target in turn: with a non-zero mask only targets in it are
// chosen (the baseline remains the fallback). 0 lifts the restriction.
void restrict_simd_targets_for_test(std::int64_t targets);

// True when `target` runs and the test restriction, if any, allows it.
bool simd_target_allowed(std::int64_t target);

// The first entry of a table of loops, best target first and the baseline last, whose
// `target` may run. Asked at each call (a handful of processor-feature reads), so that
// nothing is cached.
template <class Loops, std::size_t kCount>
const Loops& chosen_simd_loops(const Loops (&table)[kCount]) {
    for (const Loops& loops : table)
        if (simd_target_allowed(loops.target)) return loops;
    return table[kCount - 1];
}

}  // namespace ombrilane

// In the part of a file that Highway compiles once (HWY_ONCE), after its per-target
// loops: ENTRY(namespace, target) for every target they were compiled for, best first,
// the baseline last, each followed by a comma. For a table read by chosen_simd_loops.
#if HWY_TARGETS & HWY_AVX3
#define OMBRILANE_SIMD_ENTRY_AVX3(ENTRY) ENTRY(N_AVX3, HWY_AVX3),
#else
#define OMBRILANE_SIMD_ENTRY_AVX3(ENTRY)
#endif
#if HWY_TARGETS & HWY_AVX2
#define OMBRILANE_SIMD_ENTRY_AVX2(ENTRY) ENTRY(N_AVX2, HWY_AVX2),
#else
#define OMBRILANE_SIMD_ENTRY_AVX2(ENTRY)
#endif
#if HWY_TARGETS & HWY_SSE4
#define OMBRILANE_SIMD_ENTRY_SSE4(ENTRY) ENTRY(N_SSE4, HWY_SSE4),
#else
#define OMBRILANE_SIMD_ENTRY_SSE4(ENTRY)
#endif
#if HWY_TARGETS & HWY_SSSE3
#define OMBRILANE_SIMD_ENTRY_SSSE3(ENTRY) ENTRY(N_SSSE3, HWY_SSSE3),
#else
#define OMBRILANE_SIMD_ENTRY_SSSE3(ENTRY)
#endif
#define OMBRILANE_SIMD_TARGET_TABLE(ENTRY)                                                     \
    OMBRILANE_SIMD_ENTRY_AVX3(ENTRY) OMBRILANE_SIMD_ENTRY_AVX2(ENTRY) OMBRILANE_SIMD_ENTRY_SSE4(ENTRY) \
    OMBRILANE_SIMD_ENTRY_SSSE3(ENTRY) ENTRY(HWY_NAMESPACE, HWY_STATIC_TARGET)
