#pragma once
// Palette application: every pixel of every non-empty tile becomes the nearest colour of
// its tile's palette, with no dithering, Floyd-Steinberg diffusion kept inside the tile,
// or 8x8 ordered dithering.
#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "engine/palette_build.h"
#include "engine/picture.h"
#include "engine/planar.h"

namespace ombrilane {

// The standard 8x8 Bayer index matrix (values 0 to 63), indexed [y][x] inside a tile.
extern const std::array<std::array<std::uint8_t, 8>, 8> kBayer8x8;

// `dither_mode` is "floyd" or "ordered" (exact, case-sensitive); any other text means no
// dithering. Reads `picture` only and answers a new picture of the same size: pixels of
// empty tiles and of partial edge tiles keep their input values, every mapped pixel is
// written opaque. A tile beyond `tile_palette_map` takes palette 0, a tile beyond
// `empty_tiles` is not empty, and a palette number without a palette (or a palette with no
// readable entry) keeps the pixel's own colour, written opaque.
// With `mapped`, also gives the planar tile of every tile it maps (the positions chosen).
RgbaPicture apply_tile_palettes_with_dither(const RgbaPicture& picture, std::span<const Palette> palettes,
                                            std::span<const std::uint64_t> tile_palette_map,
                                            const std::vector<bool>& empty_tiles, std::string_view dither_mode,
                                            MappedTiles* mapped = nullptr);

// The conversion's form: reads `compact_palettes`, `tile_palette_map` and `empty_tiles`.
RgbaPicture apply_tile_palettes_with_dither(const RgbaPicture& picture, const PaletteBuildResult& palette_result,
                                            std::string_view dither_mode, MappedTiles* mapped = nullptr);
// The same, mapping the picture handed over where it stands instead of in a copy.
RgbaPicture apply_tile_palettes_with_dither(RgbaPicture&& picture, const PaletteBuildResult& palette_result,
                                            std::string_view dither_mode, MappedTiles* mapped = nullptr);

}  // namespace ombrilane
