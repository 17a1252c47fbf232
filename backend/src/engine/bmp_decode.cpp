// BMP decoding with stb_image, built with its BMP reader only.
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_BMP
#define STBI_NO_STDIO
#define STBI_FAILURE_USERMSG
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-but-set-variable"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#include <stb_image.h>
#pragma GCC diagnostic pop

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/image_decoders.h"

namespace ombrilane {

namespace {

struct StbFree {
    void operator()(stbi_uc* pixels) const { stbi_image_free(pixels); }
};

std::string stb_error() {
    const char* reason = stbi_failure_reason();
    return reason ? reason : "Failed to decode BMP";
}

std::int64_t read_le(std::span<const std::uint8_t> bytes, std::size_t at, int n) {
    std::uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = v << 8 | (at + i < bytes.size() ? bytes[at + i] : 0);
    return n == 4 ? std::int64_t{static_cast<std::int32_t>(v)} : std::int64_t{v};
}

// stb_image looks up palette pictures in a table of 256 entries of which it fills only the
// ones the file holds: a pixel index beyond them, or a palette size that comes out negative
// from a bad pixel offset, reads stack garbage into the picture. So the palette is padded
// here to 256 black entries, the way viewers show indices beyond it, and a palette picture
// without a palette is refused. Answers the bytes to decode: `bytes` itself when it needs
// no change (`padded` left empty).
Result<std::span<const std::uint8_t>> with_full_palette(std::span<const std::uint8_t> bytes,
                                                        std::vector<std::uint8_t>& padded) {
    constexpr std::size_t kFileHeader = 14;
    const std::int64_t header = read_le(bytes, 14, 4);
    if (header != 12 && header != 40 && header != 56 && header != 108 && header != 124) return bytes;
    const std::int64_t bpp = read_le(bytes, header == 12 ? 24 : 28, 2);
    if (bpp >= 16) return bytes;
    const std::int64_t offset = read_le(bytes, 10, 4);
    // The palette size as stb_image computes it, quirks included.
    const std::int64_t entry = header == 12 ? 3 : 4;
    const std::int64_t entries = header == 12 ? (offset - 14 - 24) / 3 : (offset - 14 - header) >> 2;
    if (entries <= 0) return failure("Corrupt BMP");
    if (entries >= 256) return bytes;

    const std::size_t palette_end = kFileHeader + static_cast<std::size_t>(header + entries * entry);
    const std::size_t added = static_cast<std::size_t>((256 - entries) * entry);
    padded.assign(palette_end + added + (bytes.size() > palette_end ? bytes.size() - palette_end : 0), 0);
    std::memcpy(padded.data(), bytes.data(), std::min(bytes.size(), palette_end));  // short files read as zeros
    if (bytes.size() > palette_end)
        std::memcpy(padded.data() + palette_end + added, bytes.data() + palette_end, bytes.size() - palette_end);
    const auto new_offset = static_cast<std::uint32_t>(offset + static_cast<std::int64_t>(added));
    for (int i = 0; i < 4; ++i) padded[10 + i] = static_cast<std::uint8_t>(new_offset >> (8 * i));
    return std::span<const std::uint8_t>(padded);
}

// stb_image reads missing bytes as zeros, so a file cut short, or a header that announces
// more rows than the file holds, would decode as a black picture: the pixel rows must all
// be there (the padding of the last one aside). Called once the header has been accepted.
bool pixel_rows_complete(std::span<const std::uint8_t> bytes, std::uint64_t width, std::uint64_t height) {
    const std::int64_t offset = read_le(bytes, 10, 4);
    const std::int64_t header = read_le(bytes, 14, 4);
    const std::int64_t bpp = read_le(bytes, header == 12 ? 24 : 28, 2);
    if (offset < 0 || bpp <= 0) return false;
    const std::uint64_t row = (width * static_cast<std::uint64_t>(bpp) + 7) / 8;
    const std::uint64_t stride = (row + 3) / 4 * 4;
    return static_cast<std::uint64_t>(offset) + stride * (height - 1) + row <= bytes.size();
}

}  // namespace

Result<DecodedPicture> decode_bmp(std::span<const std::uint8_t> bytes) {
    const std::span<const std::uint8_t> original = bytes;
    std::vector<std::uint8_t> padded;
    if (bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M') {
        auto full = with_full_palette(bytes, padded);
        if (!full) return failure(full.error());
        bytes = *full;
    }
    if (bytes.size() > static_cast<std::size_t>(INT_MAX)) return failure("BMP file too large");
    auto* data = bytes.data();
    int length = static_cast<int>(bytes.size());
    int width = 0, height = 0, channels = 0;
    if (!stbi_info_from_memory(data, length, &width, &height, &channels)) return failure(stb_error());
    // A negative height is a picture stored top row first; the loader flips it, the header
    // query does not.
    if (height < 0 && height != INT_MIN) height = -height;
    if (width <= 0 || height <= 0 || channels < 1 || channels > 4) return failure("Corrupt BMP");
    if (auto too_large = decoded_size_error(width, height, channels, 1)) return failure(*too_large);
    if (!pixel_rows_complete(original, static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height)))
        return failure("Corrupt BMP: the pixel data is shorter than the header announces");

    int got_width = 0, got_height = 0, got_channels = 0;
    std::unique_ptr<stbi_uc, StbFree> pixels(
        stbi_load_from_memory(data, length, &got_width, &got_height, &got_channels, channels));
    if (!pixels) return failure(stb_error());
    if (got_width != width || got_height != height) return failure("Corrupt BMP");
    DecodedPicture picture = make_decoded_picture(static_cast<std::uint32_t>(width),
                                                  static_cast<std::uint32_t>(height),
                                                  static_cast<std::uint8_t>(channels), 8);
    std::memcpy(picture.samples8.data(), pixels.get(), picture.samples8.size());
    return picture;
}

}  // namespace ombrilane
