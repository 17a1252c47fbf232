#pragma once
// Tile census: the distinct colours of every whole 8x8 tile, the empty tiles and the
// palette groups.
#include <cstdint>
#include <span>

#include "engine/palette_work.h"
#include "engine/picture.h"

namespace ombrilane {

struct Census {
    ColourTable colours;
    TileCensus tiles;
};

// Reads only whole tiles; pixels of a partial tile column or row are never looked at.
// `colour0_key` joins the colour table even when no pixel has it. A tile is grouped when
// it is not empty and its constraint lies in 0..k-1; any other value leaves it free.
Census take_tile_census(const RgbaPicture& picture, std::uint32_t colour0_key,
                        std::span<const std::int32_t> constraints, std::uint32_t k, std::uint64_t seed);

}  // namespace ombrilane
