/*
 * Drives export_binaries with pictures built in memory and checks what it returns: the three byte
 * blocks (BAT words, planar tile bytes, palette words), its counts, its debug text, its stderr
 * trace and its errors. Each case starts from request_for, which fills a request from a picture,
 * palettes, a tile-to-palette map and optional empty flags, and then changes only the field under
 * test. word_at reads 16-bit words back in the byte order the case chose.
 */
#include "export/binary_export.h"

#include <gtest/gtest.h>

#include "engine/image_io.h"
#include "engine/planar.h"
#include "support/test_pictures.h"

namespace ombrilane {
namespace {

using testing::distinct_tiles;
using testing::make_picture;

// Index 0 is black and index 1 is red, so the all-red pictures below match index 1 exactly.
const Palette kBlackRed = {"#000000", "#FF0000"};

// The index counts 16-bit words, so it reads bytes 2*index and 2*index+1. at() throws when the
// block is too short, which fails the test.
std::uint16_t word_at(const std::vector<std::uint8_t>& bytes, std::size_t index, bool big_endian) {
    const std::uint8_t a = bytes.at(2 * index), b = bytes.at(2 * index + 1);
    return big_endian ? std::uint16_t(a << 8 | b) : std::uint16_t(b << 8 | a);
}

BinaryExportRequest request_for(const RgbaPicture& picture, std::vector<Palette> palettes,
                                std::vector<std::uint64_t> map, std::vector<bool> empty = {}) {
    return testing::export_request_for<BinaryExportRequest>(picture, std::move(palettes), std::move(map),
                                                            std::move(empty));
}

TEST(BinaryExport, BatEntriesCarryTheBaseAndPaletteNumber) {
    struct Case {
        std::uint32_t base;
        std::uint64_t palette;
        std::uint16_t tile_word, blank_word;
    };
    // The expected words carry the palette number mod 16 in bits 12-15. Bits 0-11 hold base/16
    // plus the unique tile number, wrapped to twelve bits: 0x4008 gives 0x400 like 0x4000, 0x14000
    // loses its top bit, and 0xFFF0 with tile 1 wraps to 0x000.
    const Case cases[] = {
        {0x4000, 2, 0x2401, 0x0400}, {0x4008, 2, 0x2401, 0x0400},  {0x14000, 2, 0x2401, 0x0400},
        {0xFFF0, 2, 0x2000, 0x0FFF}, {0x4000, 17, 0x1401, 0x0400},
    };
    // One 8x8 tile on a 2x1 BAT: word 0 is that tile (unique 1), and word 1 is blank tile 0 with
    // palette 0.
    const RgbaPicture red = make_picture(8, 8, [](auto, auto) { return std::array<std::uint8_t, 4>{255, 0, 0, 255}; });
    for (const Case& c : cases) {
        for (bool big : {false, true}) {
            // Eighteen copies of the palette are made so that palette 17 exists.
            BinaryExportRequest request = request_for(red, std::vector<Palette>(18, kBlackRed), {c.palette});
            request.vram_base_address = c.base;
            request.bat_width = 2;
            request.bat_height = 1;
            request.bat_big_endian = big;
            auto result = export_binaries(request);
            ASSERT_TRUE(result) << result.error();
            ASSERT_EQ(result->bat.size(), 4u);
            EXPECT_EQ(word_at(result->bat, 0, big), c.tile_word) << std::hex << c.base << " palette " << c.palette;
            EXPECT_EQ(word_at(result->bat, 1, big), c.blank_word) << std::hex << c.base;
        }
    }
}

TEST(BinaryExport, OffsetsPlaceTheImageInTheBat) {
    BinaryExportRequest request =
        request_for(distinct_tiles(4, 3), {{"#000000"}, kBlackRed}, std::vector<std::uint64_t>(12, 1));
    request.offset_x = 2;
    request.offset_y = 1;
    auto result = export_binaries(request);
    ASSERT_TRUE(result) << result.error();
    ASSERT_EQ(result->bat.size(), 32u * 32u * 2u);
    EXPECT_EQ(result->unique_tile_count, 13u);
    for (std::uint32_t r = 0; r < 32; ++r) {
        for (std::uint32_t c = 0; c < 32; ++c) {
            const bool inside = c >= 2 && c < 6 && r >= 1 && r < 4;
            // Inside the 4x3 window shifted 2 right and 1 down, a word is 0x1000 for palette 1,
            // plus 0x400 for the base, plus the row-major tile number plus one, because unique 0
            // is the blank tile. For example, row 2, column 3 gives (1*4 + 1) + 1 = 6, so 0x1406.
            const std::uint16_t expected =
                inside ? std::uint16_t(0x1400 + (r - 1) * 4 + (c - 2) + 1) : std::uint16_t(0x0400);
            ASSERT_EQ(word_at(result->bat, r * 32 + c, false), expected) << "row " << r << " column " << c;
        }
    }

    request.offset_x = 40;  // wholly to the right of the BAT
    result = export_binaries(request);
    ASSERT_TRUE(result);
    // When the image falls wholly outside the BAT, the export still succeeds and every word is
    // blank.
    for (std::size_t i = 0; i < 32 * 32; ++i) ASSERT_EQ(word_at(result->bat, i, false), 0x0400);
}

TEST(BinaryExport, TileBlockKeepsOrSwapsBytePairs) {
    const RgbaPicture picture = distinct_tiles(2, 1);
    const PlanarTile first = encode_tile_planar(picture, 0, 0, kBlackRed);
    for (bool big : {true, false}) {
        BinaryExportRequest request = request_for(picture, {kBlackRed}, {0, 0});
        request.tiles_big_endian = big;
        auto result = export_binaries(request);
        ASSERT_TRUE(result) << result.error();
        // Blank tile plus two distinct tiles sharing one palette, 32 bytes each.
        ASSERT_EQ(result->tiles.size(), 3u * 32u);
        for (std::size_t k = 0; k < 32; ++k) {
            EXPECT_EQ(result->tiles[k], 0) << "blank tile byte " << k;
            // k ^ 1 pairs byte 0 with byte 1, byte 2 with byte 3, and so on. Little-endian output
            // swaps each pair of the encoded tile, while big-endian keeps it.
            EXPECT_EQ(result->tiles[32 + k], first[big ? k : k ^ 1]) << "byte " << k;
        }
    }
}

TEST(BinaryExport, PaletteBlockHoldsSixteenSlotsOfColourWords) {
    std::vector<Palette> palettes(17, Palette{"#FFFFFF"});
    // A colour that is not valid gives a zero word, #1F1F1F is below the first step in every
    // channel and also gives 0, and a doubled '#' is still read.
    palettes[0] = {"#FF8000", "#1F1F1F", "not a colour", "##ff8000"};
    palettes[1] = {};
    for (bool big : {false, true}) {
        BinaryExportRequest request = request_for(distinct_tiles(1, 1), palettes, {0});
        request.pal_big_endian = big;
        auto result = export_binaries(request);
        ASSERT_TRUE(result) << result.error();
        // Seventeen palettes are given, but the block stops at 16 slots of 16 words (16*16*2 = 512
        // bytes), while palette_count still reports 17.
        ASSERT_EQ(result->palettes.size(), 512u);
        EXPECT_EQ(result->palette_count, 17u);
        EXPECT_EQ(word_at(result->palettes, 0, big), 0x0138);
        EXPECT_EQ(word_at(result->palettes, 1, big), 0);
        EXPECT_EQ(word_at(result->palettes, 2, big), 0);
        EXPECT_EQ(word_at(result->palettes, 3, big), 0x0138);
        for (std::size_t e = 4; e < 32; ++e) EXPECT_EQ(word_at(result->palettes, e, big), 0) << e;  // rest, slot 1
        EXPECT_EQ(word_at(result->palettes, 2 * 16, big), 0x01FF);
        EXPECT_EQ(word_at(result->palettes, 2 * 16 + 1, big), 0);
    }
}

TEST(BinaryExport, ShortListsAndMissingPalettesTakeTheDefaults) {
    // Tile 0 flagged empty, tile 1 beyond the flags and the map (palette 0), tile 2 with a
    // palette number beyond the list: it encodes blank, yet its BAT word keeps 19 mod 16.
    BinaryExportRequest request = request_for(distinct_tiles(3, 1), {kBlackRed}, {0, 0, 19, 4}, {true, false});
    // Here the flags and the map are shorter than the three tiles, so the missing entries count as
    // non-empty and palette 0.
    request.empty_tiles = {true};
    request.tile_palette_map = {0};
    auto result = export_binaries(request);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->unique_tile_count, 3u);  // blank, tile 1, tile 2

    // Palette 19 is beyond the one-palette list, so tile 2 encodes blank and shares unique tile 0;
    // only tile 1 adds a pattern.
    request.tile_palette_map = {0, 0, 19, 4};
    request.empty_tiles = {true, false, false, true, true};
    result = export_binaries(request);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->tile_count, 3u);
    EXPECT_EQ(result->unique_tile_count, 2u);
    EXPECT_EQ(result->empty_tile_count, 3u);  // every true flag, also beyond the picture
    EXPECT_EQ(word_at(result->bat, 0, false), 0x0400);
    EXPECT_EQ(word_at(result->bat, 1, false), 0x0401);
    // 0x3400 is palette 19 mod 16 = 3 above blank tile 0.
    EXPECT_EQ(word_at(result->bat, 2, false), 0x3400);
}

TEST(BinaryExport, PictureSmallerThanATileGivesTheBlankTileOnly) {
    const RgbaPicture tiny = make_picture(7, 7, [](auto, auto) { return std::array<std::uint8_t, 4>{255, 0, 0, 255}; });
    BinaryExportRequest request = request_for(tiny, {kBlackRed}, {0}, {false});
    request.bat_width = 4;
    request.bat_height = 2;
    auto result = export_binaries(request);
    ASSERT_TRUE(result) << result.error();
    // Seven pixels make no whole 8x8 tile, so the tile block is only the blank tile and all 4x2
    // BAT words are blank.
    EXPECT_EQ(result->tile_count, 0u);
    EXPECT_EQ(result->tiles, std::vector<std::uint8_t>(32, 0));
    for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(word_at(result->bat, i, false), 0x0400);
    EXPECT_EQ(result->debug_info,
              "Processed 0 non-empty tiles, 0 unique patterns\nPalette 0: [\"#000000\", \"#FF0000\"]\n");
}

TEST(BinaryExport, DebugInfoDescribesTheFirstNonEmptyTile) {
    const Palette long_palette = {"#000000", "#FF0000", "#00FF00", "#0000FF", "a\"b\\", "#111111", "#222222"};
    // The flags cover tiles 0-4, so tile 4 (column 1, row 1) and tile 5 are the two non-empty
    // tiles; tile 4 uses the seven-colour palette 1.
    BinaryExportRequest request = request_for(distinct_tiles(3, 2), {kBlackRed, long_palette}, {0, 0, 0, 0, 1, 0},
                                              {true, true, true, true, false});
    auto result = export_binaries(request);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->debug_info,
              "Processed 2 non-empty tiles, 2 unique patterns\n"
              "Palette 0: [\"#000000\", \"#FF0000\"]\n"
              "First non-empty tile 4 at (1,1)\n"
              "  pixel(0,0)=#FF0000\n"
              "  pixel(1,0)=#FF0000\n"
              "  pixel(0,1)=#000000\n"
              "  pixel(1,1)=#000000\n"
              "Using palette 1 with 7 colors\n");

    request.palettes = {long_palette};
    request.empty_tiles.assign(6, true);
    result = export_binaries(request);
    ASSERT_TRUE(result);
    // Palette 0 now has seven entries, but the line lists six, and the quote and backslash of the
    // fifth entry each come out preceded by a backslash.
    EXPECT_EQ(result->debug_info,
              "Processed 0 non-empty tiles, 0 unique patterns\n"
              "Palette 0: [\"#000000\", \"#FF0000\", \"#00FF00\", \"#0000FF\", \"a\\\"b\\\\\", \"#111111\"]\n");
}

TEST(BinaryExport, TracesTheFirstTilesAndEveryEmptyPalette) {
    // Seven non-empty tiles: 0-5 alike, 6 with a palette beyond the list (blank bytes).
    const RgbaPicture red = make_picture(56, 8, [](auto, auto) { return std::array<std::uint8_t, 4>{255, 0, 0, 255}; });
    // Seven red tiles on a 1x1 BAT; tile 6 maps to palette 3, which does not exist.
    BinaryExportRequest request = request_for(red, {kBlackRed}, {0, 0, 0, 0, 0, 0, 3});
    request.bat_width = 1;
    request.bat_height = 1;
    ::testing::internal::CaptureStderr();
    auto result = export_binaries(request);
    const std::string trace = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(result) << result.error();
    auto count = [&trace](const std::string& piece) {
        std::size_t n = 0;
        for (auto at = trace.find(piece); at != std::string::npos; at = trace.find(piece, at + 1)) ++n;
        return n;
    };
    // The trace is capped: three "Non-empty tile" lines for seven tiles, and four duplicate lines
    // for the five tiles that repeat tile 0.
    EXPECT_EQ(count("DEBUG: Non-empty tile "), 3u);
    EXPECT_EQ(count("  -> duplicate of unique tile 1 (data: [255, 0, 255, 0, 255, 0, 255, 0]...)\n"), 4u);
    EXPECT_EQ(count("DEBUG: New unique tile 1 at (0,0): [255, 0, 255, 0, 255, 0, 255, 0]...\n"), 1u);
    EXPECT_EQ(count("ERROR: Tile 6 has empty palette (palette_idx=3), palettes.len()=1\n"), 1u);
    EXPECT_EQ(count("  pixel(1,1) = #FF0000 -> exact match in pal0: 1\n    nearest: idx 1 (dist=0)\n"), 1u);
    EXPECT_EQ(count("DEBUG encode_tile_planar: tile (0,0)"), 1u) << "the encoder traces its first tile again";
    // Two unique tiles (blank and red, with tile 6 falling on the blank) make 2*32 = 64 bytes.
    EXPECT_TRUE(
        trace.ends_with("DEBUG export_binaries RESULT:\n  total_tiles: 7\n  empty_tiles: 0\n"
                        "  unique_tiles: 2\n  tiles_data size: 64 bytes\n"));
}

TEST(BinaryExport, ClearsTheTraceFlagAfterDecoding) {
    // DEBUG_TILE_LOGGED is shared by the whole process, so each case sets it and reads it back
    // with exchange(false), leaving it false for later tests.
    DEBUG_TILE_LOGGED.exchange(true);
    // Every tile empty: nothing is encoded, so nothing sets the flag again.
    auto result = export_binaries(request_for(distinct_tiles(1, 1), {kBlackRed}, {0}, {true}));
    ASSERT_TRUE(result) << result.error();
    EXPECT_FALSE(DEBUG_TILE_LOGGED.exchange(false));

    DEBUG_TILE_LOGGED.exchange(true);
    BinaryExportRequest broken = request_for(distinct_tiles(1, 1), {kBlackRed}, {0});
    broken.image_data = {1, 2, 3};
    // Three bytes do not decode, so the export returns before the point where it clears the flag.
    EXPECT_FALSE(export_binaries(broken));
    EXPECT_TRUE(DEBUG_TILE_LOGGED.exchange(false)) << "a failed decode leaves the flag alone";
}

TEST(BinaryExport, BadImageAndImpossibleBatAnswerErrors) {
    BinaryExportRequest request = request_for(distinct_tiles(1, 1), {kBlackRed}, {0});
    request.image_data = {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'};
    auto result = export_binaries(request);
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().starts_with("Failed to decode image: ")) << result.error();
    // The prefix must be followed by a non-empty message from the decoder.
    EXPECT_GT(result.error().size(), std::string("Failed to decode image: ").size());

    request = request_for(distinct_tiles(1, 1), {kBlackRed}, {0});
    // A side of 2^32-1 is refused even when the other side is 0.
    for (auto [w, h] : {std::pair{4294967295u, 4294967295u}, {0u, 4294967295u}, {4294967295u, 0u}}) {
        request.bat_width = w;
        request.bat_height = h;
        result = export_binaries(request);
        ASSERT_FALSE(result);
        EXPECT_TRUE(result.error().starts_with("BAT too large")) << result.error();
    }

    request.bat_width = 0;
    request.bat_height = 0;
    result = export_binaries(request);
    ASSERT_TRUE(result) << result.error();
    // A 0x0 BAT is accepted: no BAT bytes are produced, yet the blank tile and the one picture
    // tile are still collected.
    EXPECT_TRUE(result->bat.empty());
    EXPECT_EQ(result->unique_tile_count, 2u);
}

}  // namespace
}  // namespace ombrilane
