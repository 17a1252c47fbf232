#pragma once
// The dither mask: painted on the source picture (0 = dither here, 255 = do not), scaled
// to the output size, then used to choose pixel by pixel between a dithered and a plain
// rendering of the same picture.
#include <cstdint>
#include <span>
#include <vector>

#include "engine/picture.h"
#include "engine/planar.h"

namespace ombrilane {

// Scales a mask of mask_width x mask_height bytes to target_width x target_height bytes.
// With `keep_ratio` the mask is fitted inside the target, centred, and the bytes outside
// the fitted area stay 255 (no dithering); otherwise it is stretched. Source indices beyond
// the mask's length leave the byte at 255. Never fails.
std::vector<std::uint8_t> resize_mask(std::span<const std::uint8_t> mask, std::uint32_t mask_width,
                                      std::uint32_t mask_height, std::uint32_t target_width,
                                      std::uint32_t target_height, bool keep_ratio);

// A pixel whose scaled-mask byte is below 128 comes from `dithered`, every other pixel
// (including those beyond the mask's length) from `plain`. The result has the dithered
// picture's size; both pictures are expected to share it.
RgbaPicture combine_with_mask(const RgbaPicture& dithered, const RgbaPicture& plain,
                              std::span<const std::uint8_t> scaled_mask);

// The same choice for the planar tiles of the two pictures (`width` pixels across): each
// pixel's index comes from the tile of the picture its pixel comes from. A tile stays
// known only where both know it.
MappedTiles combine_tiles_with_mask(const MappedTiles& dithered, const MappedTiles& plain,
                                    std::span<const std::uint8_t> scaled_mask, std::uint32_t width);

}  // namespace ombrilane
