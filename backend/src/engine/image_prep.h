#pragma once
// From the decoded picture to the two pictures the conversion works on: the fit to the
// target size, the tone curve (the curved picture) and the quantised copy from which the
// palettes are built.
#include <cstdint>
#include <span>

#include "engine/colour.h"
#include "engine/image_io.h"
#include "engine/picture.h"
#include "engine/resample.h"

namespace ombrilane {

// Where a picture fitted with its aspect ratio kept lands inside the target.
struct FitPlacement {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// The largest size inside target_width x target_height with the source's aspect ratio
// (double precision, halves away from zero, at least 1), centred with any odd leftover
// going to the right or bottom.
FitPlacement fit_inside(std::uint32_t source_width, std::uint32_t source_height, std::uint32_t target_width,
                        std::uint32_t target_height);

// Source-over on straight alpha of the 8-bit RGBA pixel `top` onto `bottom`, in single
// precision with truncation.
void blend_over(std::uint8_t* bottom, const std::uint8_t* top);

// The fitted picture, exactly target_width x target_height. With `keep_ratio` the picture
// is fitted inside, centred and blended over a canvas of colour 0 (8-bit RGBA); without it
// the picture is stretched and keeps its own sample format and alpha.
// A picture that already has the target size is moved through without a copy.
DecodedPicture resize_to_target(DecodedPicture picture, std::uint32_t target_width,
                                std::uint32_t target_height, ResizeFilter filter, bool keep_ratio, Rgba colour0);

// The fitted picture converted to 8-bit RGBA, the picture the curve is applied to: the
// same pixels as to_rgba8(resize_to_target(...)), without the copies in between.
RgbaPicture fit_to_rgba8(DecodedPicture picture, std::uint32_t target_width, std::uint32_t target_height,
                         ResizeFilter filter, bool keep_ratio, Rgba colour0);

// Replaces red, green and blue c by curve[c]; a curve of any length but 256 changes nothing.
void apply_curve(RgbaPicture& picture, std::span<const std::uint8_t> curve);

// A copy of the curved picture for palette building: transparent pixels become colour 0,
// every pixel opaque, every channel on its RGB333 level.
RgbaPicture quantise_for_palettes(const RgbaPicture& curved, Rgba colour0);

}  // namespace ombrilane
