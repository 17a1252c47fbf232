// PNG decoding with libspng (an APNG decodes as its default picture) and the preview's
// encoding with libdeflate.
#include <libdeflate.h>
#include <spng.h>

#include <cstring>
#include <memory>
#include <new>

#include "engine/image_decoders.h"
#include "engine/png_bytes.h"
#include "engine/png_stored_data.h"

namespace ombrilane {

namespace {

struct SpngFree {
    void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};
using SpngContext = std::unique_ptr<spng_ctx, SpngFree>;

// Ancillary chunks are of no use here; keep a hostile file from caching many of them.
constexpr std::size_t kMaxChunkBytes = 64u << 20;

// Widths, heights and chunk lengths of a PNG file are at most 2^31 - 1.
constexpr std::size_t kMaxPngLength = 0x7FFFFFFF;

struct PngShape {
    int format;
    std::uint8_t channels;
    std::uint8_t bit_depth;
};

// The output format that keeps the file's own shape (grey or colour, alpha, 8 or 16 bits).
PngShape shape_for(const spng_ihdr& ihdr, bool has_trns) {
    bool sixteen = ihdr.bit_depth == 16;
    switch (ihdr.color_type) {
        case SPNG_COLOR_TYPE_GRAYSCALE:
            if (sixteen) return {SPNG_FMT_GA16, 2, 16};
            return has_trns ? PngShape{SPNG_FMT_GA8, 2, 8} : PngShape{SPNG_FMT_G8, 1, 8};
        case SPNG_COLOR_TYPE_GRAYSCALE_ALPHA:
            // libspng converts only plain grey to GA; the file's own layout already is GA.
            return sixteen ? PngShape{SPNG_FMT_PNG, 2, 16} : PngShape{SPNG_FMT_PNG, 2, 8};
        case SPNG_COLOR_TYPE_TRUECOLOR:
            if (sixteen) return {SPNG_FMT_RGBA16, 4, 16};
            return has_trns ? PngShape{SPNG_FMT_RGBA8, 4, 8} : PngShape{SPNG_FMT_RGB8, 3, 8};
        case SPNG_COLOR_TYPE_INDEXED:
            return has_trns ? PngShape{SPNG_FMT_RGBA8, 4, 8} : PngShape{SPNG_FMT_RGB8, 3, 8};
        default:
            return sixteen ? PngShape{SPNG_FMT_RGBA16, 4, 16} : PngShape{SPNG_FMT_RGBA8, 4, 8};
    }
}

}  // namespace

namespace {

// `checked`: every chunk CRC and the image data's Adler-32 are known to be right.
Result<DecodedPicture> decode_png_file(std::span<const std::uint8_t> bytes, bool checked) {
    SpngContext ctx(spng_ctx_new(0));
    if (!ctx) return failure(spng_strerror(SPNG_EMEM));
    spng_set_chunk_limits(ctx.get(), kMaxChunkBytes, kMaxChunkBytes);
    if (checked) spng_set_crc_action(ctx.get(), SPNG_CRC_USE, SPNG_CRC_USE);
    if (int err = spng_set_png_buffer(ctx.get(), bytes.data(), bytes.size())) return failure(spng_strerror(err));

    spng_ihdr ihdr{};
    if (int err = spng_get_ihdr(ctx.get(), &ihdr)) return failure(spng_strerror(err));
    // A picture too large to decode is refused on its header alone, before any other chunk
    // is read: its size is the reason to give, whatever follows.
    const PngShape opaque_shape = shape_for(ihdr, false);
    if (auto too_large = decoded_size_error(ihdr.width, ihdr.height, opaque_shape.channels, opaque_shape.bit_depth / 8))
        return failure(*too_large);
    spng_trns trns{};
    // Reading the transparency chunk reads every chunk before the image data: a broken one
    // fails here, and its reason is the one to give (the context is unusable after it).
    const int trns_error = spng_get_trns(ctx.get(), &trns);
    if (trns_error != 0 && trns_error != SPNG_ECHUNKAVAIL) return failure(spng_strerror(trns_error));
    const bool has_trns = trns_error == 0;
    PngShape shape = shape_for(ihdr, has_trns);
    if (auto too_large = decoded_size_error(ihdr.width, ihdr.height, shape.channels, shape.bit_depth / 8))
        return failure(*too_large);

    std::size_t size = 0;
    if (int err = spng_decoded_image_size(ctx.get(), shape.format, &size)) return failure(spng_strerror(err));
    DecodedPicture picture = make_decoded_picture(ihdr.width, ihdr.height, shape.channels, shape.bit_depth);
    void* out = shape.bit_depth == 16 ? static_cast<void*>(picture.samples16.data())
                                      : static_cast<void*>(picture.samples8.data());
    std::size_t capacity = shape.bit_depth == 16 ? picture.samples16.size() * 2 : picture.samples8.size();
    if (size != capacity) return failure(spng_strerror(SPNG_EBUFSIZ));
    if (int err = spng_decode_image(ctx.get(), out, size, shape.format, SPNG_DECODE_TRNS))
        return failure(spng_strerror(err));
    // Every output format but SPNG_FMT_RAW, SPNG_FMT_PNG included, is in host byte order.
    return picture;
}

}  // namespace

Result<DecodedPicture> decode_png_as_it_is(std::span<const std::uint8_t> bytes) {
    return decode_png_file(bytes, false);
}

Result<DecodedPicture> decode_png(std::span<const std::uint8_t> bytes) {
    // Anything but a plain file goes to libspng as it is, so that it meets every error
    // exactly as libspng alone would.
    if (auto stored = png_with_stored_image_data(bytes, kMaxChunkBytes)) return decode_png_file(*stored, true);
    return decode_png_as_it_is(bytes);
}

namespace {

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
                                   static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
    out.insert(out.end(), bytes, bytes + 4);
}

// Length, type and CRC around `length` data bytes already at the end of `out`.
void close_chunk(std::vector<std::uint8_t>& out, std::size_t type_at) {
    const std::size_t length = out.size() - type_at - 4;
    for (int i = 0; i < 4; ++i) out[type_at - 4 + i] = static_cast<std::uint8_t>(length >> (24 - 8 * i));
    put_u32(out, static_cast<std::uint32_t>(libdeflate_crc32(0, out.data() + type_at, length + 4)));
}

std::size_t open_chunk(std::vector<std::uint8_t>& out, const char (&type)[5]) {
    put_u32(out, 0);  // the length, filled in by close_chunk
    const std::size_t type_at = out.size();
    out.insert(out.end(), type, type + 4);
    return type_at;
}

}  // namespace

// Written by hand around libdeflate, which compresses twice as fast as zlib's fastest level
// and smaller: the preview is made at every conversion. No row filter: its few colours per
// tile compress better unfiltered.
Result<std::vector<std::uint8_t>> encode_png(const RgbaPicture& picture) {
    if (picture.pixels.size() != std::size_t{picture.width} * picture.height * 4)
        return failure(spng_strerror(SPNG_EBUFSIZ));
    if (picture.width == 0 || picture.width > kMaxPngLength) return failure(spng_strerror(SPNG_EWIDTH));
    if (picture.height == 0 || picture.height > kMaxPngLength) return failure(spng_strerror(SPNG_EHEIGHT));
    const DeflateCompressor compressor(libdeflate_alloc_compressor(1));
    if (!compressor) return failure(spng_strerror(SPNG_EMEM));

    // Each row behind its filter-type byte (0, none).
    const std::size_t row = std::size_t{picture.width} * 4;
    std::vector<std::uint8_t> raw((row + 1) * picture.height);
    for (std::uint32_t y = 0; y < picture.height; ++y) {
        raw[y * (row + 1)] = 0;
        std::memcpy(&raw[y * (row + 1) + 1], picture.at(0, y), row);
    }

    std::vector<std::uint8_t> png(kPngSignature.begin(), kPngSignature.end());
    std::size_t type_at = open_chunk(png, "IHDR");
    put_u32(png, picture.width);
    put_u32(png, picture.height);
    const std::uint8_t rest[5] = {8, 6, 0, 0, 0};  // 8 bits, RGBA, deflate, filter method 0, no interlace
    png.insert(png.end(), rest, rest + 5);
    close_chunk(png, type_at);

    const std::size_t bound = libdeflate_zlib_compress_bound(compressor.get(), raw.size());
    if (bound > kMaxPngLength) return failure(spng_strerror(SPNG_EOVERFLOW));
    type_at = open_chunk(png, "IDAT");
    const std::size_t data_at = png.size();
    png.resize(data_at + bound + 4 + 12);  // the data, its CRC and the IEND chunk
    const std::size_t compressed =
        libdeflate_zlib_compress(compressor.get(), raw.data(), raw.size(), png.data() + data_at, bound);
    if (compressed == 0) return failure(spng_strerror(SPNG_EZLIB));
    png.resize(data_at + compressed);
    close_chunk(png, type_at);

    type_at = open_chunk(png, "IEND");
    close_chunk(png, type_at);
    return png;
}

}  // namespace ombrilane
