// Whole conversions of small random pictures with random request values: any filter and
// dither names, palette counts, colour 0 texts, curves, target sizes, masks of any length
// and size, and group constraints of any length and value.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "engine/conversion.h"
#include "engine/image_io.h"
#include "fuzz_scratch.h"

using namespace ombrilane;

namespace {

const char* const kFilters[] = {"lanczos3", "catmullrom", "nearest", "", "Nearest"};
const char* const kDithers[] = {"none", "floyd", "ordered", "", "Floyd"};
const char* const kColours[] = {"#000000", "#FF00FF", "#123456", "##abcdef", "abcdef", "#12345", "", "#zzzzzz"};

template <std::size_t N>
std::string pick(FuzzedDataProvider& in, const char* const (&names)[N]) {
    if (in.ConsumeIntegralInRange(0, 7) == 0) return in.ConsumeRandomLengthString(12);
    return names[in.ConsumeIntegralInRange<std::size_t>(0, N - 1)];
}

std::uint32_t a_size(FuzzedDataProvider& in, std::uint32_t usual_max) {
    switch (in.ConsumeIntegralInRange(0, 15)) {
        case 0: return 0;
        case 1: return in.ConsumeIntegral<std::uint32_t>();
        case 2: return 8 * in.ConsumeIntegralInRange<std::uint32_t>(1, 8);
        default: return in.ConsumeIntegralInRange<std::uint32_t>(1, usual_max);
    }
}

// Written as PNG: the decoders have their own target; here the picture's content matters.
std::filesystem::path write_picture(FuzzedDataProvider& in) {
    const std::uint32_t width = in.ConsumeIntegralInRange<std::uint32_t>(1, 48);
    const std::uint32_t height = in.ConsumeIntegralInRange<std::uint32_t>(1, 48);
    std::uint8_t colours[8][4];
    for (auto& c : colours)
        for (auto& v : c) v = in.ConsumeIntegral<std::uint8_t>();
    RgbaPicture picture{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
    const bool noisy = in.ConsumeBool();
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            const unsigned index = noisy ? in.ConsumeIntegral<std::uint8_t>() : (x / 3 + y / 5);
            const auto* c = colours[index % 8];
            std::copy(c, c + 4, picture.at(x, y));
        }
    auto png = encode_png(picture);
    if (!png) fuzzing::broken("a small picture that cannot be encoded");
    const auto path = fuzzing::scratch_dir() / "picture.png";
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    ConversionRequest request;
    request.input_path = write_picture(in).string();
    request.resize_method = pick(in, kFilters);
    request.palette_count = in.ConsumeIntegral<std::uint8_t>();
    request.dither_mode = pick(in, kDithers);
    request.background_color = pick(in, kColours);
    request.keep_ratio = in.ConsumeBool();
    const std::size_t curve_length = in.ConsumeBool() ? 256 : in.ConsumeIntegralInRange<std::size_t>(0, 300);
    request.curve_lut = in.ConsumeBytes<std::uint8_t>(curve_length);
    request.target_width = a_size(in, 64);
    request.target_height = a_size(in, 64);
    request.use_dither_mask = in.ConsumeBool();
    request.mask_width = a_size(in, 64);
    request.mask_height = a_size(in, 64);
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
    if (!result) {
        if (result.error().empty()) fuzzing::broken("a failure without a text");
        return 0;
    }
    if (events != 8) fuzzing::broken("not eight progress events");
    const std::uint64_t tiles = std::uint64_t{request.target_width / 8} * (request.target_height / 8);
    if (result->tile_count != tiles) fuzzing::broken("wrong tile count");
    if (result->palettes.size() != 16) fuzzing::broken("not sixteen palettes");
    for (const auto& palette : result->palettes)
        if (palette.size() != 16) fuzzing::broken("a palette not of sixteen colours");
    if (result->tile_palette_map.size() != tiles || result->empty_tiles.size() != tiles ||
        result->tile_to_unique.size() != tiles)
        fuzzing::broken("a per-tile table of the wrong length");
    for (std::uint64_t t = 0; t < tiles; ++t) {
        if (result->tile_palette_map[t] >= 16) fuzzing::broken("a palette number beyond 15");
        if (result->tile_to_unique[t] >= result->unique_tile_count) fuzzing::broken("a unique number beyond the list");
    }
    return 0;
}
