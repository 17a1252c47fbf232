#pragma once
// The finish: compact palettes in colour order, made up to sixteen, then ordered by use
// with the tiles renumbered to follow.
#include <cstdint>
#include <vector>

#include "engine/palette_work.h"

namespace ombrilane {

struct FinishedPalettes {
    std::vector<IdPalette> compact;           // 16 palettes: colour 0, then up to 15 ascending colours
    std::vector<std::uint64_t> tile_palette;  // final palette number per tile
};

// `palettes` are the k refined palettes, `assignment` the last pass's palette per tile.
FinishedPalettes finish_palettes(const std::vector<IdPalette>& palettes, const std::vector<std::uint32_t>& assignment,
                                 ColourId colour0);

// Old palette numbers in their new order: palettes in use by descending use count
// (ties keep their order), then the others in ascending number.
std::vector<std::size_t> tile_count_order(const std::vector<IdPalette>& compact,
                                          const std::vector<std::uint32_t>& assignment);

}  // namespace ombrilane
