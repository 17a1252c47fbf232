#pragma once
// Our own separable resampling: Lanczos 3, Catmull-Rom and nearest neighbour, to exact
// target sizes, in the picture's own sample format.
#include <cstdint>
#include <string_view>

#include "engine/image_io.h"

namespace ombrilane {

enum class ResizeFilter { lanczos3, catmull_rom, nearest };

// Exactly "catmullrom" or "nearest" (case-sensitive); any other text is Lanczos 3.
ResizeFilter resize_filter_from_name(std::string_view name);

// Resamples to width x height (both at least 1). Colour is weighted by alpha, so fully
// transparent pixels lend no colour to their neighbours; an area that is transparent all
// around keeps its own colour. A same-size request copies the picture unchanged.
// The instruction set whose loops resample in this process (chosen at run time).
const char* resample_instruction_set();

DecodedPicture resample(const DecodedPicture& picture, std::uint32_t width, std::uint32_t height,
                        ResizeFilter filter);

}  // namespace ombrilane
