/*
 * Pins the engine's colour rules: how hex colour text is parsed, the black fallback for colour 0,
 * the eight RGB333 levels, and the forms in pce_hardware.h built on them. Those forms are 9-bit
 * colour words, BAT entries, the planar layout of an 8x8 tile of 4-bit indexes, its byte order and
 * the 16-entry palette slots.
 */
#include "engine/colour.h"
#include "engine/pce_hardware.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace ombrilane {
namespace {

TEST(ParseHexColor, AcceptsAndRejects) {
    struct Case { const char* text; std::optional<Rgba> expected; };
    // Accepted: six hex digits in either case, after none, one or two '#'. Refused: the
    // three-digit form, trailing space, non-hex letters, signs, empty text, hashes alone and
    // non-ASCII bytes.
    const Case cases[] = {
        {"#1a2B3c", Rgba{26, 43, 60, 255}},
        {"00FF00", Rgba{0, 255, 0, 255}},
        {"##00FF00", Rgba{0, 255, 0, 255}},
        {"#FFF", std::nullopt},
        {"#00FF00 ", std::nullopt},
        {"#GG0000", std::nullopt},
        {"#+1+2+3", std::nullopt},
        {"", std::nullopt},
        {"###", std::nullopt},
        {"#\xC3\xA9" "0000", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_hex_color(c.text), c.expected) << c.text;
}

TEST(ColourZero, EngineFormOrBlack) {
    // A colour that parses is upper-cased as "#RRGGBB"; anything else, three-digit text included,
    // gives black.
    EXPECT_EQ(colour0_string("#abcdef"), "#ABCDEF");
    EXPECT_EQ(colour0_string("00ff00"), "#00FF00");
    EXPECT_EQ(colour0_string("fff"), "#000000");
    EXPECT_EQ(colour0_pixel("nonsense"), (Rgba{0, 0, 0, 255}));
}

TEST(Rgb333, LevelBoundaries) {
    // The levels are round(k*255/7) for k = 0..7, and each pair is the last input of one level or
    // the first of the next. For example, 18/255*7 = 0.494 rounds to level 0, while 19/255*7 =
    // 0.522 rounds to level 1, which is 36.
    const std::pair<int, int> cases[] = {{0, 0},     {18, 0},    {19, 36},   {54, 36},  {55, 73},
                                         {91, 73},   {92, 109},  {127, 109}, {128, 146}, {163, 146},
                                         {164, 182}, {200, 182}, {201, 219}, {236, 219}, {237, 255},
                                         {255, 255}};
    for (auto [in, out] : cases) EXPECT_EQ(rgb333_level(static_cast<std::uint8_t>(in)), out) << in;
}

// The level table against the formula itself, for every channel value.
TEST(Rgb333, TableIsTheSinglePrecisionFormula) {
    for (int c = 0; c < 256; ++c) {
        // Computed in float, so boundary inputs round the way the table is expected to.
        const float v = std::round(std::round(static_cast<float>(c) / 255.0f * 7.0f) / 7.0f * 255.0f);
        EXPECT_EQ(kRgb333LevelOf[c], static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f))) << c;
        EXPECT_EQ(rgb333_level(static_cast<std::uint8_t>(c)), kRgb333LevelOf[c]) << c;
    }
    // Each level maps to itself, so mapping a second time changes nothing.
    for (std::uint8_t level : kRgb333Levels) EXPECT_EQ(kRgb333LevelOf[level], level);
}

TEST(Rgb333, MapColorLevelsAndAlpha) {
    std::uint8_t px[4] = {127, 128, 236, 7};
    // With 8 levels each channel goes to its RGB333 level, and alpha is forced to 255.
    Rgb333Map{8}.map_color(px);
    EXPECT_EQ(px[0], 109);
    EXPECT_EQ(px[1], 146);
    EXPECT_EQ(px[2], 219);
    EXPECT_EQ(px[3], 255);
    // 0 and 1 levels both mean two levels.
    for (std::uint8_t levels : {0, 1, 2}) {
        std::uint8_t p[4] = {127, 128, 0, 0};
        Rgb333Map{levels}.map_color(p);
        EXPECT_EQ(p[0], 0);
        // With two levels, 127 falls to 0 and 128 rises to 255.
        EXPECT_EQ(p[1], 255);
    }
}

TEST(PceHardware, ColourWords) {
    // Each word holds green in bits 6-8, red in bits 3-5 and blue in bits 0-2, each taken from the
    // channel's top three bits. For example, #FF8000 gives green 4, red 7 and blue 0, so
    // 0b100111000 = 0x138.
    EXPECT_EQ(colour_word("#FF8000"), 0x0138);
    EXPECT_EQ(colour_word("ff8000"), 0x0138);
    EXPECT_EQ(colour_word("##ff8000"), 0x0138);
    EXPECT_EQ(colour_word("#FF800"), 0);
    EXPECT_EQ(colour_word("#FFFFFF"), 0x01FF);
    // 31 in every channel is below 32, the first step, so every field is 0; #202020 sets each
    // field to 1.
    EXPECT_EQ(colour_word("#1F1F1F"), 0);
    EXPECT_EQ(colour_word("#202020"), 0b001001001);
}

TEST(PceHardware, BatEntries) {
    // The palette number mod 16 goes in bits 12-15, then base/16 plus the tile number kept to
    // twelve bits. So 0xFFF0 gives 0xFFF, which wraps to 0x000 with tile 1, and 0x14000 gives
    // 0x1400, trimmed to 0x400.
    EXPECT_EQ(bat_entry(2, 0x4000, 1), 0x2401);
    EXPECT_EQ(bat_entry(0, 0x4000, 0), 0x0400);
    EXPECT_EQ(bat_entry(0, 0xFFF0, 1), 0x0000);
    EXPECT_EQ(bat_entry(2, 0x4008, 1), 0x2401);
    EXPECT_EQ(bat_entry(2, 0x14000, 1), 0x2401);
    EXPECT_EQ(bat_entry(17, 0x4000, 0), 0x1400);
}

TEST(PceHardware, PlanarRowBits) {
    PlanarTile tile{};
    std::uint32_t row0[8] = {5, 0, 0, 0, 0, 0, 0, 0};  // 0101 at the leftmost pixel
    set_planar_row(tile, 0, row0);
    // Bits 0 and 2 of index 5 set bit 7 of bytes 0 and 16; bits 1 and 3 are clear, so bytes 1 and
    // 17 stay 0.
    EXPECT_EQ(tile[0], 0x80);
    EXPECT_EQ(tile[1], 0x00);
    EXPECT_EQ(tile[16], 0x80);
    EXPECT_EQ(tile[17], 0x00);
    std::uint32_t row3[8] = {0, 0, 0, 0, 0, 0, 0, 16 + 10};  // only the low four bits: 1010
    set_planar_row(tile, 3, row3);
    // 26 keeps 1010, so bits 1 and 3 land in bit 0 of bytes 7 and 23 for the rightmost pixel of
    // row 3.
    EXPECT_EQ(tile[6], 0x00);
    EXPECT_EQ(tile[7], 0x01);
    EXPECT_EQ(tile[22], 0x00);
    EXPECT_EQ(tile[23], 0x01);
}

TEST(PceHardware, TileBytesAsEncodedOrWithEveryWordSwapped) {
    PlanarTile tile;
    for (std::size_t i = 0; i < tile.size(); ++i) tile[i] = static_cast<std::uint8_t>(i + 1);
    std::uint8_t big[32], little[32];
    put_tile_bytes(tile, true, big);
    put_tile_bytes(tile, false, little);
    // true keeps each byte pair as encoded, and false swaps every pair.
    for (std::size_t k = 0; k < 32; k += 2) {
        EXPECT_EQ(big[k], tile[k]);
        EXPECT_EQ(big[k + 1], tile[k + 1]);
        EXPECT_EQ(little[k], tile[k + 1]);
        EXPECT_EQ(little[k + 1], tile[k]);
    }
}

TEST(PceHardware, PaletteSlotWordsStopAtSixteenAndFillWithZero) {
    const std::vector<std::string> three = {"#FF8000", "bad", "#FFFFFF"};
    const auto words = palette_colour_words(three);
    EXPECT_EQ(words[0], 0x0138);
    EXPECT_EQ(words[1], 0);
    EXPECT_EQ(words[2], 0x01FF);
    for (std::size_t e = 3; e < words.size(); ++e) EXPECT_EQ(words[e], 0) << e;
    std::vector<std::string> seventeen(16, "#202020");
    seventeen.push_back("#FFFFFF");
    // Only the first 16 entries are used; the seventeenth, #FFFFFF, would otherwise give 0x01FF.
    for (std::uint16_t word : palette_colour_words(seventeen)) EXPECT_EQ(word, 0b001001001);
}

// Every bit of many rows against the layout read literally: bit 7 - x of byte 2y is bit 0
// of pixel x's index, of byte 2y + 1 bit 1, of byte 16 + 2y bit 2, of byte 17 + 2y bit 3.
TEST(PceHardware, PlanarRowsMatchTheLayoutBitByBit) {
    std::mt19937 rng(5);
    for (int round = 0; round < 2000; ++round) {
        PlanarTile tile{};
        const unsigned y = rng() % 8;
        std::uint32_t row[8];
        // Odd rounds use indexes below 16 and even rounds go up to 39, so bits above the fourth
        // are checked to be ignored.
        for (std::uint32_t& index : row) index = rng() % (round % 2 ? 16 : 40);
        set_planar_row(tile, y, row);
        for (unsigned x = 0; x < 8; ++x) {
            const unsigned bit = 7 - x;
            EXPECT_EQ((tile[2 * y] >> bit) & 1u, row[x] & 1u);
            EXPECT_EQ((tile[2 * y + 1] >> bit) & 1u, (row[x] >> 1) & 1u);
            EXPECT_EQ((tile[16 + 2 * y] >> bit) & 1u, (row[x] >> 2) & 1u);
            EXPECT_EQ((tile[17 + 2 * y] >> bit) & 1u, (row[x] >> 3) & 1u);
        }
        // Rows other than y stay zero, because one call writes only its own four bytes.
        for (unsigned other = 0; other < 8; ++other) {
            if (other == y) continue;
            for (unsigned byte : {2 * other, 2 * other + 1, 16 + 2 * other, 17 + 2 * other}) EXPECT_EQ(tile[byte], 0);
        }
        // The packed form, one index per byte, writes the same bytes.
        std::uint64_t packed = 0;
        // The packed form puts pixel x's index in byte x of the 64-bit value.
        for (unsigned x = 0; x < 8; ++x) packed |= std::uint64_t{row[x] & 15u} << (8 * x);
        PlanarTile again{};
        set_planar_row(again, y, packed);
        EXPECT_EQ(again, tile);
    }
}

}  // namespace
}  // namespace ombrilane
