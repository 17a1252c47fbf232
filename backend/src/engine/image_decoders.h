#pragma once
// One decoder per picture format, each the format's reference library. Every decoder checks
// the picture's size from its header against kMaxDecodedBytes before allocating pixels.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "common/result.h"
#include "engine/image_io.h"

namespace ombrilane {

Result<DecodedPicture> decode_png(std::span<const std::uint8_t> bytes);
// libspng alone on the file as it is, zlib inflating its image data: what decode_png gives
// for every file, by a road that is slower for plain ones.
Result<DecodedPicture> decode_png_as_it_is(std::span<const std::uint8_t> bytes);
Result<DecodedPicture> decode_jpeg(std::span<const std::uint8_t> bytes);
Result<DecodedPicture> decode_gif(std::span<const std::uint8_t> bytes);
Result<DecodedPicture> decode_bmp(std::span<const std::uint8_t> bytes);
Result<DecodedPicture> decode_webp(std::span<const std::uint8_t> bytes);

// The error text for a picture too large to decode, or nothing when it fits.
std::optional<std::string> decoded_size_error(std::uint64_t width, std::uint64_t height, unsigned channels,
                                              unsigned bytes_per_sample);

// A picture of the given shape whose samples are not yet written; the caller has checked
// its size.
DecodedPicture make_decoded_picture(std::uint32_t width, std::uint32_t height, std::uint8_t channels,
                                    std::uint8_t bit_depth);

}  // namespace ombrilane
