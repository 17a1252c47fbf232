#pragma once
// Palette seeding: one palette per dominant colour, largest groups first, filled up to k
// palettes, then the colours of grouped tiles pre-loaded into their group's palette.
#include <cstdint>
#include <vector>

#include "engine/palette_census.h"

namespace ombrilane {

// Exactly k palettes (1 <= k <= 16).
std::vector<IdPalette> seed_palettes(const Census& census, std::uint32_t k);

}  // namespace ombrilane
