// Whole conversions of small random pictures with random request values: PNG files of
// every colour type and bit depth (with or without a tRNS chunk), any filter and dither
// names, palette counts, colour 0 texts, curves, target sizes, masks of any length and
// size, and group constraints of any length and value.
#include <fuzzer/FuzzedDataProvider.h>
#include <spng.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/conversion.h"
#include "engine/image_io.h"
#include "fuzz_scratch.h"

using namespace ombrilane;

namespace {

// Known names sit beside an empty text and a capitalised spelling.
const char* const kFilters[] = {"lanczos3", "catmullrom", "nearest", "", "Nearest"};
const char* const kDithers[] = {"none", "floyd", "ordered", "", "Floyd"};
// One well-formed colour 0 text beside malformed ones.
const char* const kColours[] = {"#000000", "#FF00FF", "#123456", "##abcdef", "abcdef", "#12345", "", "#zzzzzz"};

template <std::size_t N>
std::string pick(FuzzedDataProvider& in, const char* const (&names)[N]) {
    // One draw in eight gives random text of up to 12 characters instead of a listed name.
    if (in.ConsumeIntegralInRange(0, 7) == 0) return in.ConsumeRandomLengthString(12);
    return names[in.ConsumeIntegralInRange<std::size_t>(0, N - 1)];
}

std::uint32_t a_size(FuzzedDataProvider& in, std::uint32_t usual_max) {
    // Of sixteen cases, one gives 0, one any 32-bit value, one a multiple of 8 up to 64, and the
    // other thirteen give 1 to usual_max; the later area check drops the huge ones.
    switch (in.ConsumeIntegralInRange(0, 15)) {
        case 0: return 0;
        case 1: return in.ConsumeIntegral<std::uint32_t>();
        case 2: return 8 * in.ConsumeIntegralInRange<std::uint32_t>(1, 8);
        default: return in.ConsumeIntegralInRange<std::uint32_t>(1, usual_max);
    }
}

// Every colour type and bit depth a PNG can have, so that each shape a decoder hands to
// the resampler (grey, grey and alpha, colour, colour and alpha; 8 or 16 bits) is reached.
struct PngShape {
    std::uint8_t colour_type;
    std::uint8_t bit_depth;
};
constexpr PngShape kShapes[] = {
    {SPNG_COLOR_TYPE_GRAYSCALE, 1},        {SPNG_COLOR_TYPE_GRAYSCALE, 2}, {SPNG_COLOR_TYPE_GRAYSCALE, 4},
    {SPNG_COLOR_TYPE_GRAYSCALE, 8},        {SPNG_COLOR_TYPE_GRAYSCALE, 16}, {SPNG_COLOR_TYPE_TRUECOLOR, 8},
    {SPNG_COLOR_TYPE_TRUECOLOR, 16},       {SPNG_COLOR_TYPE_INDEXED, 1},   {SPNG_COLOR_TYPE_INDEXED, 2},
    {SPNG_COLOR_TYPE_INDEXED, 4},          {SPNG_COLOR_TYPE_INDEXED, 8},   {SPNG_COLOR_TYPE_GRAYSCALE_ALPHA, 8},
    {SPNG_COLOR_TYPE_GRAYSCALE_ALPHA, 16}, {SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 8},
    {SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 16},
};

// Samples per pixel as stored; an indexed pixel is one sample, its palette index.
unsigned channels_of(std::uint8_t colour_type) {
    switch (colour_type) {
        case SPNG_COLOR_TYPE_GRAYSCALE:
        case SPNG_COLOR_TYPE_INDEXED: return 1;
        case SPNG_COLOR_TYPE_GRAYSCALE_ALPHA: return 2;
        case SPNG_COLOR_TYPE_TRUECOLOR: return 3;
        default: return 4;
    }
}

// Packs one sample of `depth` bits (the top bits of `value`, a 16-bit sample) into a row.
void put_sample(std::vector<std::uint8_t>& row, std::size_t index, std::uint16_t value, unsigned depth) {
    if (depth == 16) {
        std::memcpy(&row[2 * index], &value, 2);  // libspng takes 16-bit samples in host order
    } else if (depth == 8) {
        row[index] = static_cast<std::uint8_t>(value >> 8);
    } else {
        // Depths 1, 2 and 4 pack from the top bit and OR into a zeroed row: at depth 2, index 5
        // starts at bit 10, so byte 1 gets the sample shifted left by 4.
        const std::size_t bit = index * depth;
        const unsigned sample = value >> (16 - depth);
        row[bit / 8] |= static_cast<std::uint8_t>(sample << (8 - depth - bit % 8));
    }
}

std::vector<std::uint8_t> encode_shaped_png(FuzzedDataProvider& in, std::uint32_t width, std::uint32_t height,
                                            const std::uint8_t (&colours)[8][4]) {
    const PngShape shape = in.PickValueInArray(kShapes);
    const unsigned channels = channels_of(shape.colour_type);
    const bool indexed = shape.colour_type == SPNG_COLOR_TYPE_INDEXED;
    // The number of values a sample can hold, capped at 256 for 16 bits. Indexed pictures use
    // min(levels, 8) palette entries, so depth 1 gives 2 entries and depth 2 gives 4.
    const unsigned levels = 1u << std::min<unsigned>(shape.bit_depth, 8);
    const bool noisy = in.ConsumeBool();
    const bool keyed = in.ConsumeBool();  // a tRNS chunk: colour keys, or palette alphas

    // Bits per row are rounded up to bytes: five 1-bit samples fill one byte, and 48 pixels of
    // four 16-bit channels fill 384.
    const std::size_t row_bytes = (std::size_t{width} * channels * shape.bit_depth + 7) / 8;
    std::vector<std::uint8_t> image(row_bytes * height);
    std::vector<std::uint8_t> row(row_bytes);
    for (std::uint32_t y = 0; y < height; ++y) {
        std::fill(row.begin(), row.end(), 0);
        for (std::uint32_t x = 0; x < width; ++x) {
            // Noisy pictures spend one input byte per pixel on its colour; the others follow a
            // pattern that steps every 3 pixels across and every 5 down.
            const unsigned pick = noisy ? in.ConsumeIntegral<std::uint8_t>() : (x / 3 + y / 5);
            const std::uint8_t* c = colours[pick % 8];
            // 16-bit samples get low bits of their own, so that scaling to 8 bits matters.
            const std::uint16_t low = noisy ? in.ConsumeIntegral<std::uint8_t>() : static_cast<std::uint8_t>(x * 37);
            const std::size_t first = std::size_t{x} * channels;
            if (indexed) {
                // Shifted to the top of 16 bits so that put_sample shifts it back; the modulo
                // keeps it below the palette's entry count.
                put_sample(row, first, static_cast<std::uint16_t>((pick % std::min(levels, 8u)) << (16 - shape.bit_depth)),
                           shape.bit_depth);
                continue;
            }
            const bool grey = channels <= 2;
            for (unsigned k = 0; k < channels; ++k) {
                // With two or four channels the last one is alpha, taken from the colour's fourth
                // byte.
                const bool alpha = k == channels - 1 && (channels == 2 || channels == 4);
                const std::uint8_t v = alpha ? c[3] : grey ? c[0] : c[k];
                // The colour byte is the high byte and low is the low byte; depths under 16 keep
                // only the top bits.
                put_sample(row, first + k, static_cast<std::uint16_t>(v << 8 | low), shape.bit_depth);
            }
        }
        std::copy(row.begin(), row.end(), image.begin() + static_cast<std::ptrdiff_t>(row_bytes * y));
    }

    // The encoder context is freed by unique_ptr on every way out of the function.
    std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> ctx(spng_ctx_new(SPNG_CTX_ENCODER), spng_ctx_free);
    // Encodes to memory; spng_get_png_buffer hands that buffer to the caller, hence the std::free
    // below.
    spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
    spng_ihdr ihdr{};
    ihdr.width = width;
    ihdr.height = height;
    ihdr.bit_depth = shape.bit_depth;
    ihdr.color_type = shape.colour_type;
    // Each later step runs only while rc is 0, so the first failure carries through to the buffer
    // check.
    int rc = spng_set_ihdr(ctx.get(), &ihdr);
    if (indexed) {
        spng_plte plte{};
        plte.n_entries = std::min(levels, 8u);
        spng_trns trns{};
        // Palette alphas come from each colour's fourth byte and are written only when keyed.
        trns.n_type3_entries = plte.n_entries;
        for (std::uint32_t i = 0; i < plte.n_entries; ++i) {
            plte.entries[i] = {colours[i][0], colours[i][1], colours[i][2], 255};
            trns.type3_alpha[i] = colours[i][3];
        }
        if (rc == 0) rc = spng_set_plte(ctx.get(), &plte);
        if (rc == 0 && keyed) rc = spng_set_trns(ctx.get(), &trns);
    } else if (keyed && channels != 2 && channels != 4) {
        // The first colour is the transparent one, as its samples stand in the file (the
        // 16-bit ones where their low bits are 0).
        const auto key = [&](std::uint8_t v) {
            // Scales a colour byte to the sample depth: at depth 2, 0xC0 gives 0xC000 >> 14 = 3.
            return static_cast<std::uint16_t>((v << 8) >> (16 - shape.bit_depth));
        };
        spng_trns trns{};
        trns.gray = key(colours[0][0]);
        trns.red = key(colours[0][0]);
        trns.green = key(colours[0][1]);
        trns.blue = key(colours[0][2]);
        if (rc == 0) rc = spng_set_trns(ctx.get(), &trns);
    }
    if (rc == 0) rc = spng_encode_image(ctx.get(), image.data(), image.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
    std::size_t length = 0;
    void* buffer = rc == 0 ? spng_get_png_buffer(ctx.get(), &length, &rc) : nullptr;
    // libspng failing on a shape from kShapes is reported as broken.
    if (!buffer) fuzzing::broken("a small picture that cannot be encoded");
    std::vector<std::uint8_t> png(static_cast<std::uint8_t*>(buffer), static_cast<std::uint8_t*>(buffer) + length);
    std::free(buffer);
    return png;
}

// Written as PNG: the decoders have their own target; here the picture's content and its
// sample layout matter.
std::filesystem::path write_picture(FuzzedDataProvider& in) {
    // Sides of 1 to 48 pixels keep each conversion quick.
    const std::uint32_t width = in.ConsumeIntegralInRange<std::uint32_t>(1, 48);
    const std::uint32_t height = in.ConsumeIntegralInRange<std::uint32_t>(1, 48);
    std::uint8_t colours[8][4];
    for (auto& c : colours)
        for (auto& v : c) v = in.ConsumeIntegral<std::uint8_t>();
    const std::vector<std::uint8_t> png = encode_shaped_png(in, width, height, colours);
    const auto path = fuzzing::scratch_dir() / "picture.png";
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    ConversionRequest request;
    // FuzzedDataProvider takes byte runs from the front of the data and integers from the back, so
    // reordering these calls changes what saved inputs mean.
    request.input_path = write_picture(in).string();
    request.resize_method = pick(in, kFilters);
    // Any count from 0 to 255, well past the sixteen palettes a result holds.
    request.palette_count = in.ConsumeIntegral<std::uint8_t>();
    request.dither_mode = pick(in, kDithers);
    request.background_color = pick(in, kColours);
    request.keep_ratio = in.ConsumeBool();
    // Half the inputs get exactly 256 curve entries and the rest get 0 to 300; ConsumeBytes
    // returns fewer once the data runs out.
    const std::size_t curve_length = in.ConsumeBool() ? 256 : in.ConsumeIntegralInRange<std::size_t>(0, 300);
    request.curve_lut = in.ConsumeBytes<std::uint8_t>(curve_length);
    request.target_width = a_size(in, 64);
    request.target_height = a_size(in, 64);
    request.use_dither_mask = in.ConsumeBool();
    request.mask_width = a_size(in, 64);
    request.mask_height = a_size(in, 64);
    // The mask length, 0 to 5000 bytes, is drawn apart from mask_width and mask_height, so it need
    // not match their product.
    request.dither_mask = in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange<std::size_t>(0, 5000));
    request.palette_group_constraints.resize(in.ConsumeIntegralInRange<std::size_t>(0, 80));
    for (auto& group : request.palette_group_constraints)
        group = in.ConsumeIntegralInRange(0, 9) == 0 ? in.ConsumeIntegral<std::int32_t>()
                                                     : in.ConsumeIntegralInRange<std::int32_t>(-2, 17);
    request.seed = in.ConsumeIntegral<std::uint64_t>();

    // Huge targets are within the limits but would only test patience.
    if (std::uint64_t{request.target_width} * request.target_height > 1u << 16) return 0;

    unsigned events = 0;
    const auto result = run_conversion(request, [&](const ProgressEvent&) { ++events; });
    // A failed conversion passes as long as its error has a text.
    if (!result) {
        if (result.error().empty()) fuzzing::broken("a failure without a text");
        return 0;
    }
    // Every successful conversion must report eight progress events.
    if (events != 8) fuzzing::broken("not eight progress events");
    // Only whole 8x8 tiles count: a 60x20 target has 7 by 2 = 14 tiles. The product is taken in 64
    // bits.
    const std::uint64_t tiles = std::uint64_t{request.target_width / 8} * (request.target_height / 8);
    if (result->tile_count != tiles) fuzzing::broken("wrong tile count");
    // Whatever palette_count asked for, a result must hold sixteen palettes of sixteen colours.
    if (result->palettes.size() != 16) fuzzing::broken("not sixteen palettes");
    for (const auto& palette : result->palettes)
        if (palette.size() != 16) fuzzing::broken("a palette not of sixteen colours");
    if (result->tile_palette_map.size() != tiles || result->empty_tiles.size() != tiles ||
        result->tile_to_unique.size() != tiles)
        fuzzing::broken("a per-tile table of the wrong length");
    for (std::uint64_t t = 0; t < tiles; ++t) {
        if (result->tile_palette_map[t] >= 16) fuzzing::broken("a palette number beyond 15");
        // Each tile's unique number must index the unique-tile list, staying below
        // unique_tile_count.
        if (result->tile_to_unique[t] >= result->unique_tile_count) fuzzing::broken("a unique number beyond the list");
    }
    return 0;
}
