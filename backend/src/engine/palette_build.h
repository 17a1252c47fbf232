#pragma once
// build_palettes_for_tiles: tile census, seeding, group pre-load, six refinement passes,
// finish and ordering by use; writes the clustering log.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/picture.h"

namespace ombrilane {

using Palette = std::vector<std::string>;

struct PaletteBuildResult {
    std::vector<Palette> padded_palettes;       // 16 palettes of 16 colour strings
    std::vector<std::uint64_t> tile_palette_map;  // final palette number per tile
    std::vector<Palette> compact_palettes;      // 16 palettes, 1 to 16 entries
    std::vector<bool> empty_tiles;              // empty flag per tile
};

// `quantised` is the quantised picture (every pixel opaque, on the RGB333 grid).
PaletteBuildResult build_palettes_for_tiles(const RgbaPicture& quantised, std::uint32_t palette_count,
                                            std::string_view background_color,
                                            std::span<const std::int32_t> constraints, std::uint64_t seed);

}  // namespace ombrilane
