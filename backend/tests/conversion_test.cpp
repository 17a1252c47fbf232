/*
 * Runs run_conversion on pictures written to a temporary directory and checks its progress events,
 * its errors, its tile counts and the preview it returns. request_for gives a baseline request
 * (lanczos resize, 16 palettes, no dither, black background) that each case then changes.
 * decode_preview turns the preview's base64 back into pixels, and expect_same compares the result
 * fields the cases rely on. The last case checks that the conversion's tile numbering agrees with
 * run_tile_pass run again on the conversion's own preview.
 */
#include "engine/conversion.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <array>
#include <numeric>

#include "engine/image_io.h"
#include "engine/planar.h"
#include "support/test_pictures.h"

namespace ombrilane {
namespace {

using Pixel = std::array<std::uint8_t, 4>;

// Collects every progress event. The sink captures this, so the Recorded object must outlive the
// conversion call it is passed to.
struct Recorded {
    std::vector<ProgressEvent> events;
    ProgressSink sink() {
        return [this](const ProgressEvent& e) { events.push_back(e); };
    }
};

// Deterministic colours that vary across the picture. The 8-bit casts wrap: for example, x = 20
// gives 20*13 + 40 = 300, stored as 44.
RgbaPicture gradient(std::uint32_t width, std::uint32_t height) {
    return testing::make_picture(width, height, [](std::uint32_t x, std::uint32_t y) {
        return Pixel{static_cast<std::uint8_t>(x * 13 + 40), static_cast<std::uint8_t>(y * 17 + 30),
                     static_cast<std::uint8_t>((x * y) % 200 + 20), 255};
    });
}

ConversionRequest request_for(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height) {
    ConversionRequest request;
    request.input_path = path.string();
    request.resize_method = "lanczos";
    request.palette_count = 16;
    request.dither_mode = "none";
    request.background_color = "#000000";
    request.target_width = width;
    request.target_height = height;
    return request;
}

// The GLib buffer is freed with g_free once decoded. A decode that fails records a failed
// expectation and yields an empty picture.
RgbaPicture decode_preview(const ConversionResult& result) {
    gsize length = 0;
    guchar* bytes = g_base64_decode(result.preview_base64.c_str(), &length);
    auto picture = decode_image_from_memory(std::span<const std::uint8_t>(bytes, length));
    g_free(bytes);
    EXPECT_TRUE(picture.has_value());
    return picture.value_or(RgbaPicture{});
}

TEST(RunConversion, SendsTheEightStagesInOrder) {
    testing::TempDir dir;
    testing::write_bytes(dir / "in.png", testing::encode_fixture(gradient(16, 16), ImageFormat::png));
    Recorded recorded;
    auto result = run_conversion(request_for(dir / "in.png", 16, 16), recorded.sink());
    ASSERT_TRUE(result.has_value()) << result.error();

    // Each of the eight events is compared in order, by percent and by exact stage bytes.
    const std::pair<int, std::string> expected[] = {
        {5, "Chargement de l'image..."},   {15, "Redimensionnement..."},
        {25, "Application de la courbe..."}, {35, "Quantification RGB333..."},
        {50, "Construction des palettes..."}, {70, "Application des palettes..."},
        {90, "Encodage PNG..."},            {100, "Termin\xC3\xA9!"},
    };
    ASSERT_EQ(recorded.events.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(recorded.events[i].percent, expected[i].first);
        EXPECT_EQ(recorded.events[i].stage, expected[i].second);
    }
    EXPECT_EQ(result->palettes.size(), 16u);
    // At 8x8 pixels per tile, 16x16 gives four tiles, and every per-tile list has one entry per
    // tile.
    EXPECT_EQ(result->tile_count, 4u);
    EXPECT_EQ(result->tile_palette_map.size(), 4u);
    EXPECT_EQ(result->empty_tiles.size(), 4u);
    EXPECT_EQ(result->tile_to_unique.size(), 4u);
    EXPECT_EQ(decode_preview(*result).width, 16u);
}

TEST(RunConversion, UnreadablePictureAnswersTheLibraryTextAfterOneEvent) {
    testing::TempDir dir;
    auto png = testing::encode_fixture(gradient(8, 8), ImageFormat::png);
    // PNG bytes under .jpg and .tif names, and a missing file, must all fail.
    testing::write_bytes(dir / "png.jpg", png);
    testing::write_bytes(dir / "picture.tif", png);
    for (const char* name : {"absent.png", "png.jpg", "picture.tif"}) {
        Recorded recorded;
        auto result = run_conversion(request_for(dir / name, 8, 8), recorded.sink());
        ASSERT_FALSE(result.has_value()) << name;
        // The error is the text load_image gives for the same path, and only the first event, at
        // 5%, was sent before the failure.
        EXPECT_EQ(result.error(), load_image(dir / name).error()) << name;
        ASSERT_EQ(recorded.events.size(), 1u) << name;
        EXPECT_EQ(recorded.events[0].percent, 5);
    }
}

TEST(RunConversion, RefusesEmptyAndOversizedTargets) {
    testing::TempDir dir;
    testing::write_bytes(dir / "in.png", testing::encode_fixture(gradient(8, 8), ImageFormat::png));
    // A zero width or height, or a target of 10^10 pixels, is refused; nullptr is passed as the
    // sink.
    for (auto [w, h] : {std::pair{0u, 8u}, std::pair{8u, 0u}, std::pair{100000u, 100000u}}) {
        auto result = run_conversion(request_for(dir / "in.png", w, h), nullptr);
        ASSERT_FALSE(result.has_value()) << w << "x" << h;
        EXPECT_FALSE(result.error().empty());
    }
}

TEST(RunConversion, EightByEightTargetCountsItsTiles) {
    testing::TempDir dir;
    // Near-black quantises to colour 0: an empty tile, which keeps its own pixels.
    auto dark = testing::make_picture(8, 8, [](auto, auto) { return Pixel{10, 10, 10, 255}; });
    testing::write_bytes(dir / "dark.png", testing::encode_fixture(dark, ImageFormat::png));
    auto empty = run_conversion(request_for(dir / "dark.png", 8, 8), nullptr);
    ASSERT_TRUE(empty.has_value()) << empty.error();
    EXPECT_EQ(empty->tile_count, 1u);
    // The only unique tile is number 0, the blank one, and the single tile maps to it.
    EXPECT_EQ(empty->unique_tile_count, 1u);
    EXPECT_EQ(empty->empty_tiles, std::vector<bool>{true});
    EXPECT_EQ(empty->tile_to_unique, std::vector<std::uint64_t>{0});
    EXPECT_EQ(decode_preview(*empty).pixels, dark.pixels);

    testing::write_bytes(dir / "colour.png", testing::encode_fixture(gradient(8, 8), ImageFormat::png));
    auto full = run_conversion(request_for(dir / "colour.png", 8, 8), nullptr);
    ASSERT_TRUE(full.has_value()) << full.error();
    EXPECT_EQ(full->tile_count, 1u);
    // A coloured tile adds one unique tile after the blank, so there are two in all and the tile
    // maps to 1.
    EXPECT_EQ(full->unique_tile_count, 2u);
    EXPECT_EQ(full->tile_to_unique, std::vector<std::uint64_t>{1});
}

TEST(RunConversion, PartialEdgeTilesKeepTheCurvedPixels) {
    testing::TempDir dir;
    // 12x12 holds one whole tile at the top left; the 4-pixel bands to the right and below belong
    // to no tile.
    RgbaPicture source = gradient(12, 12);
    testing::write_bytes(dir / "in.png", testing::encode_fixture(source, ImageFormat::png));
    ConversionRequest request = request_for(dir / "in.png", 12, 12);
    request.curve_lut.resize(256);
    // Filling from the back with 0, 1, 2, and so on makes lut[i] = 255 - i.
    std::iota(request.curve_lut.rbegin(), request.curve_lut.rend(), 0);  // inverts
    auto result = run_conversion(request, nullptr);
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(result->tile_count, 1u);
    RgbaPicture preview = decode_preview(*result);
    for (std::uint32_t y = 0; y < 12; ++y)
        for (std::uint32_t x = 0; x < 12; ++x) {
            if (x < 8 && y < 8) continue;
            const std::uint8_t* in = source.at(x, y);
            const std::uint8_t* out = preview.at(x, y);
            // Outside the whole tile, each pixel is the curve applied to the source, with alpha
            // 255.
            EXPECT_EQ((Pixel{out[0], out[1], out[2], out[3]}),
                      (Pixel{static_cast<std::uint8_t>(255 - in[0]), static_cast<std::uint8_t>(255 - in[1]),
                             static_cast<std::uint8_t>(255 - in[2]), 255}))
                << x << "," << y;
        }
}

void expect_same(const ConversionResult& a, const ConversionResult& b) {
    EXPECT_EQ(a.preview_base64, b.preview_base64);
    EXPECT_EQ(a.palettes, b.palettes);
    EXPECT_EQ(a.tile_palette_map, b.tile_palette_map);
    EXPECT_EQ(a.empty_tiles, b.empty_tiles);
    EXPECT_EQ(a.tile_count, b.tile_count);
    EXPECT_EQ(a.unique_tile_count, b.unique_tile_count);
    EXPECT_EQ(a.tile_to_unique, b.tile_to_unique);
}

TEST(RunConversion, SameRequestTwiceGivesTheSameResult) {
    testing::TempDir dir;
    testing::write_bytes(dir / "in.jpg", testing::encode_fixture(gradient(40, 30), ImageFormat::jpeg));
    ConversionRequest request = request_for(dir / "in.jpg", 32, 24);
    request.dither_mode = "floyd";
    request.keep_ratio = true;
    // Floyd dithering with keep_ratio on a lossy JPEG source and a fixed seed: two runs must match
    // field for field.
    request.seed = 12345;
    auto first = run_conversion(request, nullptr);
    auto second = run_conversion(request, nullptr);
    ASSERT_TRUE(first.has_value()) << first.error();
    ASSERT_TRUE(second.has_value()) << second.error();
    expect_same(*first, *second);
}

TEST(RunConversion, DitherMaskChoosesBetweenTheDitheredAndThePlainPicture) {
    testing::TempDir dir;
    testing::write_bytes(dir / "in.png", testing::encode_fixture(gradient(16, 16), ImageFormat::png));
    auto convert = [&](const char* mode, bool use_mask, std::vector<std::uint8_t> mask) {
        ConversionRequest request = request_for(dir / "in.png", 16, 16);
        request.dither_mode = mode;
        request.use_dither_mask = use_mask;
        request.dither_mask = std::move(mask);
        // Without mask bytes, the mask sizes are 0 as well.
        request.mask_width = request.dither_mask.empty() ? 0 : 16;
        request.mask_height = request.dither_mask.empty() ? 0 : 16;
        auto result = run_conversion(request, nullptr);
        EXPECT_TRUE(result.has_value()) << result.error();
        return result.value_or(ConversionResult{});
    };
    const ConversionResult floyd = convert("floyd", false, {});
    const ConversionResult none = convert("none", false, {});
    ASSERT_NE(floyd.preview_base64, none.preview_base64);  // the picture is one that dithering changes
    // A mask value of 0 dithers a pixel and 255 leaves it plain, as the cases below show.
    const std::vector<std::uint8_t> dither_all(256, 0), dither_nowhere(256, 255);

    expect_same(convert("floyd", true, {}), floyd);             // no mask bytes: the plain road
    expect_same(convert("floyd", true, dither_all), floyd);
    expect_same(convert("floyd", false, dither_nowhere), floyd);  // flag off: mask ignored
    // With the mask on and 255 everywhere, the result is the same as no dithering at all.
    expect_same(convert("floyd", true, dither_nowhere), none);
    expect_same(convert("none", true, dither_all), none);
    expect_same(convert("Floyd", true, dither_all), none);      // unknown mode: both undithered
}

// The conversion numbers its tiles from the planar tiles palette application made; the
// exports number them again from the preview. Both must agree on every road.
TEST(RunConversion, TileNumbersAreThoseTheExportsFindInThePreview) {
    testing::TempDir dir;
    // Five tile patterns repeated in no regular order, so that the numbering has repeats to
    // find; the mask dithers some tiles wholly, some not at all and some in part.
    const RgbaPicture tiles = testing::make_picture(64, 48, [](std::uint32_t x, std::uint32_t y) {
        // Five patterns spread by tile column and row; the hashed low bits vary the pixels inside
        // a tile.
        const std::uint32_t pattern = ((x / 8) * 7 + (y / 8) * 3 + (x / 8) * (y / 8)) % 5;
        const std::uint32_t n = ((x % 8) * 2654435761u) ^ ((y % 8) * 2246822519u) ^ (pattern * 97u);
        return Pixel{static_cast<std::uint8_t>(pattern * 50 + n % 40), static_cast<std::uint8_t>(n % 251),
                     static_cast<std::uint8_t>((n >> 8) % 256), static_cast<std::uint8_t>(x < 6 ? 0 : 255)};
    });
    testing::write_bytes(dir / "in.png", testing::encode_fixture(tiles, ImageFormat::png));
    std::vector<std::uint8_t> mask(64 * 48);
    for (std::size_t p = 0; p < mask.size(); ++p) {
        // Tile number of pixel p, with eight tiles per 64-pixel row. Mod 3 gives 0 for wholly
        // dithered tiles, 1 for plain tiles, and 2 for a mix in which every third pixel stays
        // plain.
        const std::size_t tile = (p % 64) / 8 + (p / 64 / 8) * 8;
        mask[p] = tile % 3 == 0 ? 0 : tile % 3 == 1 ? 255 : (p % 3 ? 0 : 255);
    }
    DEBUG_TILE_LOGGED.exchange(true);  // the trace aside, both passes run the same way
    for (const char* mode : {"none", "floyd", "ordered"})
        for (bool masked : {false, true})
            for (bool keep : {false, true}) {
                ConversionRequest request = request_for(dir / "in.png", 64, 48);
                request.dither_mode = mode;
                request.keep_ratio = keep;
                request.use_dither_mask = masked;
                request.dither_mask = mask;
                request.mask_width = 64;
                request.mask_height = 48;
                // Five palettes for the five patterns.
                request.palette_count = 5;
                auto result = run_conversion(request, nullptr);
                ASSERT_TRUE(result.has_value()) << result.error();
                // Numbered again from the preview using the conversion's own palettes, map and
                // empty flags, the tiles must map the same way.
                const TilePassResult again =
                    run_tile_pass(decode_preview(*result), result->palettes, result->tile_palette_map,
                                  result->empty_tiles);
                EXPECT_EQ(result->tile_to_unique, again.tile_to_unique) << mode << masked << keep;
                EXPECT_EQ(result->unique_tile_count, again.unique_tiles.size()) << mode << masked << keep;
                // Of 48 tiles, the unique count must lie between 6 and 39: more than the five
                // patterns, fewer than one per tile.
                EXPECT_GT(result->unique_tile_count, 5u) << mode << masked << keep;
                EXPECT_LT(result->unique_tile_count, 40u) << mode << masked << keep;  // repeats were found
            }
}

TEST(RunConversion, CurveOfTheWrongLengthActsAsIdentity) {
    testing::TempDir dir;
    testing::write_bytes(dir / "in.png", testing::encode_fixture(gradient(16, 8), ImageFormat::png));
    ConversionRequest request = request_for(dir / "in.png", 16, 8);
    auto plain = run_conversion(request, nullptr);
    ASSERT_TRUE(plain.has_value()) << plain.error();
    for (std::size_t length : {255u, 257u}) {
        // With 255 or 257 entries the curve is skipped, so the result matches the run without one.
        request.curve_lut.assign(length, 255);  // would turn everything white if applied
        auto skipped = run_conversion(request, nullptr);
        ASSERT_TRUE(skipped.has_value()) << skipped.error();
        expect_same(*plain, *skipped);
    }
}

}  // namespace
}  // namespace ombrilane
