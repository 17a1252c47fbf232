#pragma once
// Which of the instruction sets that the SIMD loops are compiled for this processor runs.
// The choice is made here rather than by Highway's run-time library, whose loading costs
// every process a timer calibration of several milliseconds at start-up.
#include <cstdint>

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

}  // namespace ombrilane
