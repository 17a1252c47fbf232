// PNG decoding and encoding with libspng. An APNG decodes as its default picture.
#include <spng.h>

#include <memory>
#include <new>

#include "engine/image_decoders.h"

namespace ombrilane {

namespace {

struct SpngFree {
    void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};
using SpngContext = std::unique_ptr<spng_ctx, SpngFree>;

// Ancillary chunks are of no use here; keep a hostile file from caching many of them.
constexpr std::size_t kMaxChunkBytes = 64u << 20;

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

Result<DecodedPicture> decode_png(std::span<const std::uint8_t> bytes) {
    SpngContext ctx(spng_ctx_new(0));
    if (!ctx) return failure(spng_strerror(SPNG_EMEM));
    spng_set_chunk_limits(ctx.get(), kMaxChunkBytes, kMaxChunkBytes);
    if (int err = spng_set_png_buffer(ctx.get(), bytes.data(), bytes.size())) return failure(spng_strerror(err));

    spng_ihdr ihdr{};
    if (int err = spng_get_ihdr(ctx.get(), &ihdr)) return failure(spng_strerror(err));
    spng_trns trns{};
    bool has_trns = spng_get_trns(ctx.get(), &trns) == 0;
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

namespace {

int append_to_vector(spng_ctx*, void* user, void* data, std::size_t length) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(user);
    auto* bytes = static_cast<const std::uint8_t*>(data);
    try {
        out->insert(out->end(), bytes, bytes + length);
    } catch (const std::bad_alloc&) {
        return SPNG_IO_ERROR;  // no exception may cross the C library
    }
    return 0;
}

}  // namespace

Result<std::vector<std::uint8_t>> encode_png(const RgbaPicture& picture) {
    if (picture.pixels.size() != std::size_t{picture.width} * picture.height * 4)
        return failure(spng_strerror(SPNG_EBUFSIZ));
    SpngContext ctx(spng_ctx_new(SPNG_CTX_ENCODER));
    if (!ctx) return failure(spng_strerror(SPNG_EMEM));
    // Written straight into the result; reserving the raw size (pages are only touched as
    // they fill) spares the copies of a growing buffer.
    std::vector<std::uint8_t> bytes;
    bytes.reserve(picture.pixels.size() + picture.height + 4096);
    if (int err = spng_set_png_stream(ctx.get(), append_to_vector, &bytes)) return failure(spng_strerror(err));
    // Fast deflate and no row filter: the preview is made at every conversion, and its
    // few colours per tile compress better unfiltered (about a quarter smaller than with
    // SUB and UP, in half the time).
    spng_set_option(ctx.get(), SPNG_IMG_COMPRESSION_LEVEL, 1);
    spng_set_option(ctx.get(), SPNG_FILTER_CHOICE, SPNG_FILTER_CHOICE_NONE);

    spng_ihdr ihdr{};
    ihdr.width = picture.width;
    ihdr.height = picture.height;
    ihdr.bit_depth = 8;
    ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    if (int err = spng_set_ihdr(ctx.get(), &ihdr)) return failure(spng_strerror(err));
    if (int err = spng_encode_image(ctx.get(), picture.pixels.data(), picture.pixels.size(), SPNG_FMT_PNG,
                                    SPNG_ENCODE_FINALIZE))
        return failure(spng_strerror(err));
    return bytes;
}

}  // namespace ombrilane
