#pragma once
// The instruction sets that the SIMD loops are built for and this processor runs, best
// first: tests run the loops on each in turn.
#include <hwy/targets.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "engine/simd_targets.h"

namespace ombrilane::testing {

inline std::vector<std::int64_t> instruction_sets_here() {
    std::vector<std::int64_t> targets;
    for (std::int64_t t : {HWY_AVX3, HWY_AVX2, HWY_SSE4, HWY_SSSE3, HWY_STATIC_TARGET})
        if ((HWY_TARGETS & t) && simd_target_runs(t) && std::ranges::find(targets, t) == targets.end())
            targets.push_back(t);
    return targets;
}

}  // namespace ombrilane::testing
