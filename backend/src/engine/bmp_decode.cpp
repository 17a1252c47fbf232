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

#include <climits>
#include <cstring>
#include <memory>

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

}  // namespace

Result<DecodedPicture> decode_bmp(std::span<const std::uint8_t> bytes) {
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
