#pragma once
// The RGB333 levels of whole rows of 8-bit RGBA pixels at once: the quantisation for
// palette building and the census's grid index of every pixel. Both give exactly what
// kRgb333LevelOf gives pixel by pixel, on every instruction set.
#include <cstddef>
#include <cstdint>

#include "engine/colour.h"

namespace ombrilane {

// A pixel whose channels are not all RGB333 levels.
inline constexpr std::uint16_t kOffGridPixel = 0xFFFF;

// `pixels` RGBA pixels from `in` to `out` (which may be the same place): alpha 0 becomes
// colour 0, then every channel snaps to its level and alpha becomes 255.
void quantise_rows(const std::uint8_t* in, std::uint8_t* out, std::size_t pixels, Rgba colour0);

// For each of `pixels` RGBA pixels, r * 64 + g * 8 + b with r, g and b the positions of
// its channels among the levels, or kOffGridPixel. The numbers ascend with the colours.
void grid_indices(const std::uint8_t* in, std::uint16_t* out, std::size_t pixels);

}  // namespace ombrilane
