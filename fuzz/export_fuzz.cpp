// Export requests as the page might send them, structured but random: a small preview
// (a real PNG, sometimes damaged), palettes of any number and length with good and bad
// colour strings, per-tile lists of any length, and any BAT size, offsets and base
// address. Both exports run on every request, and the report's page is built from the
// same lists.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/image_io.h"
#include "export/asm_export.h"
#include "export/binary_export.h"
#include "export/export_pass.h"
#include "export/html_report_page.h"
#include "fuzz_scratch.h"

using namespace ombrilane;

namespace {

// Colour strings in two groups: well-formed six-digit hex colours in upper and lower case, and
// malformed ones. The malformed ones have a doubled or missing hash, too few or too many digits,
// are empty or a lone hash, or hold non-hex characters, a sign, a space or non-ASCII bytes.
const char* const kColours[] = {"#000000", "#FFFFFF", "#ff0000", "#00FF00", "#0000ff", "#249249", "#DBDBDB",
                                "##123456", "123456",  "#12345",  "#1234567", "",        "#",       "#GGGGGG",
                                "#-12345",  "# 12345", "#\xff\xfe\x01\x02\x03\x04"};

// One input bool chooses the source: an entry of kColours picked by index, or up to 12 raw bytes
// from the input.
std::string colour_string(FuzzedDataProvider& in) {
    if (in.ConsumeBool()) return kColours[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kColours) - 1)];
    return in.ConsumeRandomLengthString(12);
}

// Picks one of eight cases from the input. In case 0 any 32-bit value is possible. Case 1 gives a
// value within 64 of 0xFFFFFFFF. Case 2 gives 0x7FFFFFE0 through 0x80000020 (for example, 0 gives
// 0x7FFFFFE0 and 64 gives 0x80000020). The other five cases give 0..usual_max, so overflow and
// sign edges come up without taking over.
std::uint32_t a_u32(FuzzedDataProvider& in, std::uint32_t usual_max) {
    switch (in.ConsumeIntegralInRange(0, 7)) {
        case 0: return in.ConsumeIntegral<std::uint32_t>();
        case 1: return 0xFFFFFFFFu - in.ConsumeIntegralInRange<std::uint32_t>(0, 64);
        case 2: return 0x80000000u + in.ConsumeIntegralInRange<std::uint32_t>(0, 64) - 32;
        default: return in.ConsumeIntegralInRange<std::uint32_t>(0, usual_max);
    }
}

// One choice in six gives any 64-bit value. The rest give 0..usual_max.
std::uint64_t a_u64(FuzzedDataProvider& in, std::uint64_t usual_max) {
    if (in.ConsumeIntegralInRange(0, 5) == 0) return in.ConsumeIntegral<std::uint64_t>();
    return in.ConsumeIntegralInRange<std::uint64_t>(0, usual_max);
}

// Builds a picture of 1 to 40 pixels on each side from four input colours and returns it as PNG
// bytes.
std::vector<std::uint8_t> preview(FuzzedDataProvider& in) {
    const std::uint32_t width = in.ConsumeIntegralInRange<std::uint32_t>(1, 40);
    const std::uint32_t height = in.ConsumeIntegralInRange<std::uint32_t>(1, 40);
    // A few colours, so that tiles repeat and merge.
    std::uint8_t colours[4][4];
    for (auto& c : colours)
        for (auto& v : c) v = in.ConsumeIntegral<std::uint8_t>();
    // The size is computed in size_t as width × height × 4 bytes.
    RgbaPicture picture{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
    const unsigned pattern = in.ConsumeIntegral<std::uint8_t>();
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            // `>>` binds tighter than `&`, so the last term is (x ^ y) & (pattern >> 6). For
            // example, with pattern 65, x 9 and y 3, the index is (65 + 0 + (10 & 1)) % 4 = 1.
            // With pattern 0, each band of 8 rows gets one colour.
            const auto* c = colours[((x / 8) * pattern + (y / 8) + ((x ^ y) & pattern >> 6)) % 4];
            std::copy(c, c + 4, picture.at(x, y));
        }
    auto png = encode_png(picture);
    // broken() aborts, so `png` is known to hold a value on the lines after this check.
    if (!png) fuzzing::broken("a small picture that cannot be encoded");
    // Now and then a damaged file, to reach the decoding failure.
    if (in.ConsumeIntegralInRange(0, 15) == 0 && !png->empty()) {
        const std::size_t at = in.ConsumeIntegralInRange<std::size_t>(0, png->size() - 1);
        (*png)[at] ^= in.ConsumeIntegral<std::uint8_t>();
        // Truncating at index 0 leaves an empty file.
        if (in.ConsumeBool()) png->resize(at);
    }
    return *png;
}

}  // namespace

// Each field draws from the provider in turn. Changing the order of these calls changes what every
// saved input decodes to.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    BinaryExportRequest request;
    request.image_data = preview(in);
    // Up to 20 palettes, each with up to 20 colours, so empty palettes and an empty list both
    // occur.
    request.palettes.resize(in.ConsumeIntegralInRange<std::size_t>(0, 20));
    for (auto& palette : request.palettes) {
        palette.resize(in.ConsumeIntegralInRange<std::size_t>(0, 20));
        for (auto& colour : palette) colour = colour_string(in);
    }
    // The lengths of the tile map and the empty-tile list are chosen apart from each other and
    // from the preview's tile count. The palette indices mostly fall in 0..20, which can exceed
    // the number of palettes.
    request.tile_palette_map.resize(in.ConsumeIntegralInRange<std::size_t>(0, 30));
    for (auto& p : request.tile_palette_map) p = a_u64(in, 20);
    request.empty_tiles.resize(in.ConsumeIntegralInRange<std::size_t>(0, 30));
    for (std::size_t i = 0; i < request.empty_tiles.size(); ++i) request.empty_tiles[i] = in.ConsumeBool();
    request.vram_base_address = a_u32(in, 0x10000);
    request.bat_big_endian = in.ConsumeBool();
    request.pal_big_endian = in.ConsumeBool();
    request.tiles_big_endian = in.ConsumeBool();
    request.bat_width = a_u32(in, 70);
    request.bat_height = a_u32(in, 70);
    request.offset_x = a_u32(in, 70);
    request.offset_y = a_u32(in, 70);

    // BATs up to the limit are accepted and only slow to write under the sanitizers; the
    // ones beyond it still run, for the refusal.
    const std::uint64_t cells =
        std::uint64_t{std::max(request.bat_width, 1u)} * std::max(request.bat_height, 1u);
    if (cells > (1u << 16) && cells <= kMaxBatCells) return 0;

    const auto binaries = export_binaries(request);
    if (binaries) {
        // A successful export must give 512 palette bytes, 2 bytes per BAT cell and 32 bytes per
        // unique tile.
        if (binaries->palettes.size() != 512) fuzzing::broken("palette block not 512 bytes");
        // The product is taken in 64 bits, so two large sides cannot wrap.
        if (binaries->bat.size() != std::uint64_t{request.bat_width} * request.bat_height * 2)
            fuzzing::broken("BAT block of the wrong size");
        if (binaries->tiles.size() != binaries->unique_tile_count * 32) fuzzing::broken("tile block of the wrong size");
    } else if (binaries.error().empty()) {
        fuzzing::broken("a failure without a text");
    }

    // The same request without the three endianness flags, which the text export does not take.
    PlainTextExportRequest text_request{request.image_data, request.palettes, request.tile_palette_map,
                                        request.empty_tiles, request.vram_base_address, request.bat_width,
                                        request.bat_height, request.offset_x, request.offset_y};
    const auto text = export_plain_text(text_request);
    // Both exports must succeed or fail together. When both succeed, they must count the same
    // unique tiles.
    if (text.has_value() != binaries.has_value()) fuzzing::broken("one export fails where the other does not");
    if (text && binaries && text->unique_tile_count != binaries->unique_tile_count)
        fuzzing::broken("the exports disagree on the unique tiles");

    // These counts are drawn apart from the export results, so the report also sees figures that
    // disagree with the lists.
    const std::uint64_t tile_count = a_u64(in, 64);
    const std::uint64_t unique_count = a_u64(in, 64);
    const auto figures = compute_report_figures(request.tile_palette_map, tile_count, unique_count,
                                                request.palettes.size(), request.vram_base_address);
    std::map<std::string, std::string> settings;
    // An input bool decides whether each setting is present. Each value is up to 16 raw bytes.
    for (const char* key : {"resize", "palettes", "dithering", "transparency", "keepRatio", "width", "height"})
        if (in.ConsumeBool()) settings[key] = in.ConsumeRandomLengthString(16);
    // The title is up to 16 raw bytes. Whatever the inputs, the page must not be empty.
    const std::string page = render_report_page(in.ConsumeRandomLengthString(16), figures,
                                                palette_cards(request.palettes, figures.usage), setting_rows(settings));
    if (page.empty()) fuzzing::broken("an empty report page");
    return 0;
}
