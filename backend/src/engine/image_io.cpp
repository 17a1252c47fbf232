/*
 * Picks a decoder by file extension or by leading bytes, and turns what it returns into 8-bit
 * RGBA. load_image reads a file under a size cap and lets the extension choose.
 * decode_image_from_memory lets the signature choose instead. Both go through decode_image.
 * to_rgba8 widens grey, adds alpha where there is none and narrows 16-bit samples; from_rgba8 goes
 * the other way for RGBA only. decoded_size_error and make_decoded_picture are the shared helpers
 * the decoders use to check and allocate the pixel buffer.
 */
#include "engine/image_io.h"

#include <algorithm>
#include <cstring>

#include "common/ascii_case.h"
#include "common/file_read.h"
#include "engine/image_decoders.h"

namespace ombrilane {

namespace {

// A file this large cannot hold a picture within the decoding limit (an uncompressed BMP
// with row padding stays well below it), so it is not read into memory at all.
constexpr std::uint64_t kMaxFileBytes = 2 * kMaxDecodedBytes;

std::uint8_t to8(std::uint8_t v) { return v; }
// Rounds to the nearest 8-bit value: 65535 gives 255, 257 gives 1, and 32896 gives 33024 / 257 =
// 128.
std::uint8_t to8(std::uint16_t v) { return static_cast<std::uint8_t>((std::uint32_t{v} + 128) / 257); }

// One loop per channel count, so that the inner loop holds no choice.
template <class T, unsigned kChannels>
void spread_pixels(const T* in, std::uint8_t* out, std::size_t pixels) {
    // Every output pixel is four bytes whatever the input's channel count.
    for (std::size_t i = 0; i < pixels; ++i, in += kChannels, out += 4) {
        const std::uint8_t grey_or_red = to8(in[0]);
        if constexpr (kChannels <= 2) {
            out[0] = out[1] = out[2] = grey_or_red;
            out[3] = kChannels == 2 ? to8(in[1]) : 255;
        } else {
            out[0] = grey_or_red;
            out[1] = to8(in[1]);
            out[2] = to8(in[2]);
            out[3] = kChannels == 4 ? to8(in[3]) : 255;
        }
    }
}

template <class T>
void spread_to_rgba8(const LargeBuffer<T>& samples, unsigned channels, std::uint8_t* out, std::size_t pixels) {
    // Any count other than 1, 2 or 3 is read as four channels.
    switch (channels) {
        case 1: return spread_pixels<T, 1>(samples.data(), out, pixels);
        case 2: return spread_pixels<T, 2>(samples.data(), out, pixels);
        case 3: return spread_pixels<T, 3>(samples.data(), out, pixels);
        default: return spread_pixels<T, 4>(samples.data(), out, pixels);
    }
}

}  // namespace

std::optional<std::string> decoded_size_error(std::uint64_t width, std::uint64_t height, unsigned channels,
                                              unsigned bytes_per_sample) {
    // Each factor is below 2^32, so the first product cannot overflow; the rest is checked.
    std::uint64_t pixels = width * height;
    std::uint64_t per_pixel = std::uint64_t{channels} * bytes_per_sample;
    // The limit is divided rather than the size multiplied, so the check itself cannot overflow.
    // For 16384x16384 RGBA 8-bit, 268435456 pixels exceeds 536870912 / 4 = 134217728 and fails. A
    // zero per-pixel size never fails.
    if (per_pixel != 0 && pixels > kMaxDecodedBytes / per_pixel)
        return "Image too large: " + std::to_string(width) + "x" + std::to_string(height) +
               " pixels would need more than 512 MiB to decode";
    return std::nullopt;
}

DecodedPicture make_decoded_picture(std::uint32_t width, std::uint32_t height, std::uint8_t channels,
                                    std::uint8_t bit_depth) {
    DecodedPicture picture;
    picture.width = width;
    picture.height = height;
    picture.channels = channels;
    picture.bit_depth = bit_depth;
    // Only the buffer matching the bit depth is sized; the other stays empty.
    if (bit_depth == 16)
        picture.samples16.resize(picture.sample_count());
    else
        picture.samples8.resize(picture.sample_count());
    return picture;
}

std::optional<ImageFormat> format_from_extension(const std::filesystem::path& path) {
    std::string ext = path.extension().string();
    if (ext.empty()) return std::nullopt;
    // extension() keeps the leading dot, which substr(1) removes before the case-blind compare.
    ext = ascii_lowercase(ext.substr(1));
    if (ext == "png" || ext == "apng") return ImageFormat::png;
    if (ext == "jpg" || ext == "jpeg" || ext == "jfif") return ImageFormat::jpeg;
    if (ext == "gif") return ImageFormat::gif;
    if (ext == "bmp") return ImageFormat::bmp;
    if (ext == "webp") return ImageFormat::webp;
    return std::nullopt;
}

std::optional<ImageFormat> format_from_signature(std::span<const std::uint8_t> bytes) {
    auto starts_with = [&](std::size_t offset, std::string_view sig) {
        return bytes.size() >= offset + sig.size() &&
               std::memcmp(bytes.data() + offset, sig.data(), sig.size()) == 0;
    };
    if (starts_with(0, "\x89PNG\r\n\x1a\n")) return ImageFormat::png;
    if (starts_with(0, "\xFF\xD8\xFF")) return ImageFormat::jpeg;
    if (starts_with(0, "GIF87a") || starts_with(0, "GIF89a")) return ImageFormat::gif;
    // WebP is a RIFF container, so the form type at offset 8 is what tells it apart.
    if (starts_with(0, "RIFF") && starts_with(8, "WEBP")) return ImageFormat::webp;
    // Tested last because its two-byte signature is the weakest.
    if (starts_with(0, "BM")) return ImageFormat::bmp;
    return std::nullopt;
}

Result<DecodedPicture> decode_image(std::span<const std::uint8_t> bytes, ImageFormat format) {
    switch (format) {
        case ImageFormat::png: return decode_png(bytes);
        case ImageFormat::jpeg: return decode_jpeg(bytes);
        case ImageFormat::gif: return decode_gif(bytes);
        case ImageFormat::bmp: return decode_bmp(bytes);
        case ImageFormat::webp: return decode_webp(bytes);
    }
    // Reached only for a value outside the enumerators.
    return failure("Unsupported image format");
}

Result<DecodedPicture> load_image(const std::filesystem::path& path) {
    // A path with an embedded NUL is refused before any other check.
    if (path.native().find('\0') != std::string::npos) return failure(std::string(kNulBytePathError));
    std::optional<ImageFormat> format = format_from_extension(path);
    if (!format) {
        std::string ext = path.extension().string();
        return failure(ext.empty() ? std::string("Unsupported image format: the file name has no extension")
                                   : "Unsupported image format: extension \"" + ext.substr(1) + "\"");
    }
    // kMaxFileBytes is passed as the read's size limit, so the decoder gets the whole file as one
    // buffer.
    auto bytes = read_whole_regular_file<LargeBuffer<std::uint8_t>>(path, kMaxFileBytes);
    if (!bytes) return failure(bytes.error());
    return decode_image(*bytes, *format);
}

RgbaPicture to_rgba8(const DecodedPicture& picture) {
    RgbaPicture out{picture.width, picture.height,
                    std::vector<std::uint8_t>(std::size_t{picture.width} * picture.height * 4)};
    std::size_t pixels = std::size_t{picture.width} * picture.height;
    // Eight-bit RGBA is already in the output layout and is copied whole. The copy is bounded by
    // the shorter of the two buffers.
    if (picture.bit_depth == 16)
        spread_to_rgba8(picture.samples16, picture.channels, out.pixels.data(), pixels);
    else if (picture.channels == 4)
        std::memcpy(out.pixels.data(), picture.samples8.data(), std::min(out.pixels.size(), picture.samples8.size()));
    else
        spread_to_rgba8(picture.samples8, picture.channels, out.pixels.data(), pixels);
    return out;
}

DecodedPicture from_rgba8(const RgbaPicture& picture) {
    DecodedPicture out;
    out.width = picture.width;
    out.height = picture.height;
    out.channels = 4;
    out.bit_depth = 8;
    out.samples8.assign(picture.pixels.begin(), picture.pixels.end());
    return out;
}

Result<RgbaPicture> decode_image_from_memory(std::span<const std::uint8_t> bytes) {
    // Unlike load_image, the data itself chooses the decoder here.
    std::optional<ImageFormat> format = format_from_signature(bytes);
    if (!format) return failure("Unsupported image format: the data is not a PNG, JPEG, GIF, BMP or WebP file");
    auto decoded = decode_image(bytes, *format);
    if (!decoded) return failure(decoded.error());
    return to_rgba8(*decoded);
}

}  // namespace ombrilane
