#pragma once
// Picture files in and out: decoding by file extension or from memory, PNG encoding into
// memory.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "engine/large_buffer.h"
#include "engine/picture.h"

namespace ombrilane {

// A decoder refuses any picture whose pixels would need more than this many bytes, before
// it allocates them.
inline constexpr std::uint64_t kMaxDecodedBytes = 536870912;  // 512 MiB

// A picture as its decoder gives it: grey or colour, with or without alpha, 8 or 16 bits
// per channel. Samples are row-major, channel-interleaved; exactly one of the two sample
// vectors is used, the one matching `bit_depth`. New samples are not zero-filled.
struct DecodedPicture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint8_t channels = 4;   // 1 grey, 2 grey + alpha, 3 RGB, 4 RGBA
    std::uint8_t bit_depth = 8;  // 8 or 16
    LargeBuffer<std::uint8_t> samples8;
    LargeBuffer<std::uint16_t> samples16;

    std::size_t sample_count() const { return std::size_t{width} * height * channels; }
};

enum class ImageFormat { png, jpeg, gif, bmp, webp };

// The format named by the file name's extension, compared without regard to case.
std::optional<ImageFormat> format_from_extension(const std::filesystem::path& path);
// The format recognised from the first bytes of the data.
std::optional<ImageFormat> format_from_signature(std::span<const std::uint8_t> bytes);

// Decodes `bytes` with the decoder of `format`. The error text is the decoder's own.
Result<DecodedPicture> decode_image(std::span<const std::uint8_t> bytes, ImageFormat format);

// Reads the file and decodes it with the decoder its extension names; the content never
// chooses the decoder. A file that cannot be read fails with the system's text.
Result<DecodedPicture> load_image(const std::filesystem::path& path);

// Grey spreads to red, green and blue, a picture without alpha gets 255, 16-bit samples
// are scaled to 8 bits. Always a new picture.
RgbaPicture to_rgba8(const DecodedPicture& picture);

// An 8-bit RGBA picture as a DecodedPicture (a copy).
DecodedPicture from_rgba8(const RgbaPicture& picture);

// Decodes the picture held in `bytes`, its format recognised from the data, and converts
// it to 8-bit RGBA. The error text is the decoder's own.
Result<RgbaPicture> decode_image_from_memory(std::span<const std::uint8_t> bytes);

// Encodes an 8-bit RGBA picture as a PNG file (colour type 6). The same picture always
// gives the same bytes.
Result<std::vector<std::uint8_t>> encode_png(const RgbaPicture& picture);

}  // namespace ombrilane
