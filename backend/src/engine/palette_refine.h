#pragma once
// Palette refinement: six passes that each assign every tile to a palette and rebuild
// every palette from the colours of its tiles.
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "engine/palette_census.h"

namespace ombrilane {

inline constexpr int kRefinementPasses = 6;

struct Refinement {
    std::vector<std::uint32_t> assignment;  // palette per tile, from the last pass's assignment
    std::vector<IdPalette> palettes;        // as rebuilt by the last pass
};

// Called after each pass with its number (1..6), the rebuilt palettes and the number of
// tiles (empty ones included) the pass assigned to each palette.
using PassObserver =
    std::function<void(int pass, const std::vector<IdPalette>& palettes, std::span<const std::uint64_t> tile_counts)>;

Refinement refine_palettes(const Census& census, std::vector<IdPalette> palettes, const PassObserver& observer);

}  // namespace ombrilane
