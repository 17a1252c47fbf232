/*
 * Tests encode_tile_planar and run_tile_pass. encode_tile_planar turns one 8x8 block of an RGBA
 * picture into palette indices held as four bit planes. run_tile_pass encodes every whole tile and
 * numbers the distinct results. The encoding tests build pictures with make_picture, then read
 * single indices back with index_at or compare whole tiles. The pass tests check tile_to_unique,
 * unique_tiles, what a Recorder observer sees, and how short palette maps and empty-tile flags
 * fall back to defaults. A shared DEBUG_TILE_LOGGED flag lets encoding print a stderr trace once;
 * the fixture sets it so that only PlanarTrace sees output.
 */
#include "engine/planar.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <tuple>

#include "engine/colour.h"
#include "support/test_pictures.h"

namespace ombrilane {
namespace {

using Pixel = std::array<std::uint8_t, 4>;
using testing::make_picture;

constexpr Pixel kBlack = {0, 0, 0, 255}, kWhite = {255, 255, 255, 255}, kRed = {255, 0, 0, 255};

// The palette index stored for pixel (x, y).
unsigned index_at(const PlanarTile& tile, unsigned x, unsigned y) {
    // Column 0 is the most significant bit of each byte, so x = 0 reads bit 7 and x = 7 reads bit
    // 0.
    const unsigned bit = 7 - x;
    // Each row takes two bytes in each half: bytes 2y and 2y+1 hold planes 0 and 1 of row y, and
    // bytes 16+2y and 17+2y hold planes 2 and 3. For example, pixel (7, 3) with index 10 (binary
    // 1010) sets bit 0 of bytes 7 and 23.
    return ((tile[2 * y] >> bit) & 1) | (((tile[2 * y + 1] >> bit) & 1) << 1) |
           (((tile[16 + 2 * y] >> bit) & 1) << 2) | (((tile[17 + 2 * y] >> bit) & 1) << 3);
}

// Sixteen distinct greys, entry i being (i, i, i).
Palette sixteen_greys() {
    Palette palette;
    // A grey pixel of value v below 16 matches entry v exactly, so the tests choose an index
    // simply by drawing that grey.
    for (int i = 0; i < 16; ++i) palette.push_back(colour_string(i, i, i));
    return palette;
}

// exchange(true) marks the once-only trace as already printed. PlanarTrace is not a fixture test,
// so it sets the flag itself.
class PlanarTest : public ::testing::Test {
protected:
    void SetUp() override { DEBUG_TILE_LOGGED.exchange(true); }  // keep the trace out of these tests
};

TEST_F(PlanarTest, BitPlaneLayout) {
    // bytes lists the only non-zero bytes the tile should have, as (offset, value) pairs; every
    // other byte must be 0.
    struct Case { unsigned x, y, index; std::vector<std::pair<int, int>> bytes; };  // non-zero bytes
    const Case cases[] = {
        {0, 0, 5, {{0, 0x80}, {16, 0x80}}},   // 0101: planes 0 and 2
        {7, 3, 10, {{7, 0x01}, {23, 0x01}}},  // 1010: planes 1 and 3 of row 3
        {2, 7, 15, {{14, 0x20}, {15, 0x20}, {30, 0x20}, {31, 0x20}}},
    };
    const Palette palette = sixteen_greys();
    for (const Case& c : cases) {
        // Only pixel (c.x, c.y) is drawn with grey c.index; every other pixel is grey 0, which
        // maps to index 0 and sets no bit.
        const RgbaPicture picture = make_picture(8, 8, [&](std::uint32_t x, std::uint32_t y) {
            const std::uint8_t v = (x == c.x && y == c.y) ? c.index : 0;
            return Pixel{v, v, v, 255};
        });
        PlanarTile expected{};
        for (auto [at, value] : c.bytes) expected[at] = static_cast<std::uint8_t>(value);
        EXPECT_EQ(encode_tile_planar(picture, 0, 0, palette), expected) << c.index;
    }
}

TEST_F(PlanarTest, NearestEntryRules) {
    // Three palettes that probe entries past the sixteenth and colours that appear more than once.
    Palette seventeen = sixteen_greys();
    seventeen.push_back("#FF0000");
    Palette repeated_late = sixteen_greys();
    repeated_late.push_back("#020202");  // same as entry 2, in the second block of sixteen
    Palette repeated = sixteen_greys();
    repeated[3] = repeated[9] = "#FF0000";
    struct Case { const char* name; Palette palette; Pixel pixel; unsigned index; };
    // Ties go to the earlier entry: (5, 5, 0) is as far from #0A0000 as from #000A00, and a
    // leading white loses to both, which leaves entry 1. Entries that fail to parse still hold
    // their positions, so black lands on 2 after two bad ones. With no readable entry, or no entry
    // at all, the index is 0.
    const Case cases[] = {
        {"position 16 folds onto 0", seventeen, kRed, 0},
        {"repeat: first position wins", repeated, kRed, 3},
        {"repeat beyond sixteen entries", repeated_late, {2, 2, 2, 255}, 2},
        {"tie: earlier entry", {"#0A0000", "#000A00"}, {5, 5, 0, 255}, 0},
        {"tie after a farther entry", {"#FFFFFF", "#000A00", "#0A0000"}, {5, 5, 0, 255}, 1},
        {"unreadable entries keep their place", {"bad", "#12345", "#FF0000"}, kBlack, 2},
        {"nothing readable", {"bad", "#GG0000"}, kRed, 0},
        {"empty palette", {}, kRed, 0},
        {"alpha is ignored", {"#000000", "#FFFFFF"}, {255, 255, 255, 0}, 1},
    };
    for (const Case& c : cases) {
        // Pixel (0,0) of tile (1,0) carries the case.
        const RgbaPicture picture = make_picture(16, 8, [&](std::uint32_t x, std::uint32_t y) {
            // x = 8 is column 0 of tile (1, 0), so each case also checks that tile coordinates
            // step by 8 pixels.
            return x == 8 && y == 0 ? c.pixel : kBlack;
        });
        EXPECT_EQ(index_at(encode_tile_planar(picture, 1, 0, c.palette), 0, 0), c.index) << c.name;
    }
    // 17 entries with index 16 beside index 1: the folded pixel reads 0, its neighbours 1.
    const RgbaPicture picture = make_picture(8, 8, [](std::uint32_t x, std::uint32_t y) {
        return x == 0 && y == 0 ? kRed : Pixel{1, 1, 1, 255};
    });
    const PlanarTile tile = encode_tile_planar(picture, 0, 0, seventeen);
    // In plane 0 of row 0, the red pixel at x = 0 reads as index 0 and clears bit 7, while the
    // seven grey-1 pixels set the rest: 0x7F. Row 1 is all index 1 (0xFF). Plane 1 of row 0 stays
    // empty because index 1 uses only plane 0.
    EXPECT_EQ(tile[0], 0x7F);
    EXPECT_EQ(tile[2], 0xFF);
    EXPECT_EQ(tile[1], 0);
}

// Records the export's view of the pass.
struct Recorder : TilePassObserver {
    // Tile numbers passed to before_encode, in call order.
    std::vector<std::uint64_t> encoded;
    // (tile, unique number, appended) from each after_search call; appended is true only when the
    // tile joined the list as a new entry.
    std::vector<std::tuple<std::uint64_t, std::uint64_t, bool>> searched;
    void before_encode(std::uint64_t tile, std::uint32_t, std::uint32_t, std::uint64_t,
                       std::span<const std::string>) override {
        encoded.push_back(tile);
    }
    void after_search(std::uint64_t tile, std::uint32_t, std::uint32_t, std::uint64_t unique, bool appended,
                      const PlanarTile&) override {
        searched.emplace_back(tile, unique, appended);
    }
};

TEST_F(PlanarTest, NumberingFollowsFirstAppearance) {
    // 5 x 2 tiles. Tile k lights its k-th pixel, except: tile 0 is all black (index 0),
    // tile 9 repeats tile 4, tile 6 repeats tile 2.
    auto lit = [](std::uint32_t tile) -> std::uint32_t { return tile == 9 ? 4 : tile == 6 ? 2 : tile; };
    const RgbaPicture picture = make_picture(40, 16, [&](std::uint32_t x, std::uint32_t y) {
        // Tiles run row-major, five to a row, so pixel (x, y) falls in tile (y/8)*5 + x/8. Within
        // a tile, the k-th pixel in row-major order is (y%8)*8 + x%8.
        const std::uint32_t tile = (y / 8) * 5 + x / 8, k = lit(tile);
        return k != 0 && (y % 8) * 8 + x % 8 == k ? kWhite : kBlack;
    });
    const std::vector<Palette> palettes = {{"#000000", "#FFFFFF"}};
    // One palette serves all ten tiles, and no tile is flagged empty.
    const std::vector<std::uint64_t> map(10, 0);
    Recorder recorder;
    const TilePassResult pass = run_tile_pass(picture, palettes, map, std::vector<bool>(10, false), &recorder);

    EXPECT_EQ(pass.tile_count, 10u);
    // Number 0 is the blank tile, so the all-black tile 0 takes it without appending. New tiles
    // 1-5 get 1-5, tile 6 reuses 2, tiles 7 and 8 get 6 and 7, and tile 9 reuses 4: eight unique
    // tiles in all.
    EXPECT_EQ(pass.tile_to_unique, (std::vector<std::uint64_t>{0, 1, 2, 3, 4, 5, 2, 6, 7, 4}));
    ASSERT_EQ(pass.unique_tiles.size(), 8u);
    EXPECT_EQ(pass.unique_tiles[0], PlanarTile{});
    // Tile (4, 1) is tile 9, which repeats tile 4, so its encoding is the one stored as number 4.
    EXPECT_EQ(pass.unique_tiles[4], encode_tile_planar(picture, 4, 1, palettes[0]));
    // Every tile is encoded, repeats included, because none is flagged empty.
    EXPECT_EQ(recorder.encoded.size(), 10u);
    // after_search reports each tile's number and whether it was new. Tile 9 found 4 already
    // listed, tile 7 added 6, and tile 0 matched the blank entry without adding it.
    EXPECT_EQ(recorder.searched[9], std::make_tuple(std::uint64_t{9}, std::uint64_t{4}, false));
    EXPECT_EQ(recorder.searched[7], std::make_tuple(std::uint64_t{7}, std::uint64_t{6}, true));
    EXPECT_EQ(recorder.searched[0], std::make_tuple(std::uint64_t{0}, std::uint64_t{0}, false));
}

// Thousands of tiles drawn from a few dozen patterns: the numbers are those of a plain
// search of the list from its start, the blank tile first.
TEST_F(PlanarTest, ManyTilesNumberedAsALinearSearchWould) {
    // A fixed seed draws the same picture on every run. About two thirds of each pattern's indices
    // are 0; the rest are random values from 0 to 15.
    std::mt19937 rng(8);
    std::vector<std::array<std::uint8_t, 64>> patterns(40);
    for (auto& pattern : patterns)
        for (std::uint8_t& index : pattern) index = static_cast<std::uint8_t>(rng() % 3 == 0 ? rng() % 16 : 0);
    const std::uint32_t across = 64, down = 40;
    std::vector<std::size_t> pick(across * down);
    // 2560 tiles each pick one of 40 patterns, so most patterns repeat many times.
    for (std::size_t& p : pick) p = rng() % patterns.size();
    const RgbaPicture picture = make_picture(across * 8, down * 8, [&](std::uint32_t x, std::uint32_t y) {
        const std::uint8_t v = patterns[pick[(y / 8) * across + x / 8]][(y % 8) * 8 + x % 8];
        return Pixel{v, v, v, 255};
    });
    const std::vector<Palette> palettes = {sixteen_greys()};
    // With an empty palette map and an empty flag list, every tile falls back to palette 0 and
    // none is skipped.
    const TilePassResult pass = run_tile_pass(picture, palettes, {}, {});

    // Reference numbering: the list starts with the blank tile. A tile's number is its position in
    // the list, or, when the tile is new, the list's length, which is exactly the slot push_back
    // then fills.
    std::vector<PlanarTile> list = {PlanarTile{}};
    ASSERT_EQ(pass.tile_to_unique.size(), pick.size());
    for (std::size_t t = 0; t < pick.size(); ++t) {
        const PlanarTile tile = encode_tile_planar(picture, static_cast<std::uint32_t>(t % across),
                                                   static_cast<std::uint32_t>(t / across), palettes[0]);
        const auto found = std::find(list.begin(), list.end(), tile);
        const std::size_t number = static_cast<std::size_t>(found - list.begin());
        if (found == list.end()) list.push_back(tile);
        ASSERT_EQ(pass.tile_to_unique[t], number) << t;
    }
    EXPECT_EQ(pass.unique_tiles, list);
}

TEST_F(PlanarTest, ShortTablesTakeTheDefaults) {
    // Three tiles across, each with a red pixel: palette 0 gives it index 1, palette 1 index 2.
    const RgbaPicture picture = make_picture(24, 8, [](std::uint32_t x, std::uint32_t y) {
        return x % 8 == 0 && y == 0 ? kRed : kBlack;
    });
    // Red is entry 1 of palette 0 and entry 2 of palette 1, so the same tile encodes differently
    // under each, and the palette chosen shows in the numbering.
    const std::vector<Palette> palettes = {{"#000000", "#FF0000"}, {"#000000", "#00FF00", "#FF0000"}};
    struct Case {
        const char* name;
        std::vector<std::uint64_t> map;
        std::vector<bool> empty;
        std::vector<std::uint64_t> expected;
        std::size_t unique_count;
    };
    // With map {1}, tile 0 uses palette 1, and tiles 1-2, past the end of the map, use palette 0:
    // numbers 1, 2, 2. Palette 7 does not exist and tile 1 is flagged empty, so both become the
    // blank 0 while tile 2 gets 1. In the third case, the fourth map and flag entries have no tile
    // to apply to.
    const Case cases[] = {
        {"map ends early: palette 0", {1}, {}, {1, 2, 2}, 3},
        {"missing palette and empty tile: blank", {7, 0, 0}, {false, true}, {0, 0, 1}, 2},
        {"longer tables are not read past the tiles", {0, 0, 0, 1}, {false, false, false, true}, {1, 1, 1}, 2},
    };
    for (const Case& c : cases) {
        Recorder recorder;
        const TilePassResult pass = run_tile_pass(picture, palettes, c.map, c.empty, &recorder);
        EXPECT_EQ(pass.tile_to_unique, c.expected) << c.name;
        EXPECT_EQ(pass.unique_tiles.size(), c.unique_count) << c.name;
        // A tile flagged empty must never reach before_encode.
        for (std::uint64_t t : recorder.encoded) EXPECT_FALSE(t < c.empty.size() && c.empty[t]) << c.name;
    }
    // With no palettes at all, every tile becomes the blank tile.
    const TilePassResult no_palettes = run_tile_pass(picture, {}, {}, {});
    EXPECT_EQ(no_palettes.tile_to_unique, (std::vector<std::uint64_t>{0, 0, 0}));
}

TEST_F(PlanarTest, OnlyWholeTilesAreCounted) {
    const std::vector<Palette> palettes = {{"#000000", "#FFFFFF"}};
    struct Case { std::uint32_t w, h; std::uint64_t tiles; std::size_t unique; };
    // Only whole 8x8 tiles count: 15x8 holds one, 7x20 none, and 16x17 two by two. Unique counts
    // include the blank entry, which is present even with zero tiles; all white tiles share one
    // extra entry.
    const Case cases[] = {{8, 8, 1, 2}, {15, 8, 1, 2}, {7, 20, 0, 1}, {16, 17, 4, 2}, {0, 0, 0, 1}};
    for (const Case& c : cases) {
        const RgbaPicture picture = make_picture(c.w, c.h, [](std::uint32_t, std::uint32_t) { return kWhite; });
        const TilePassResult pass = run_tile_pass(picture, palettes, {}, {});
        EXPECT_EQ(pass.tile_count, c.tiles) << c.w << "x" << c.h;
        EXPECT_EQ(pass.tile_to_unique.size(), c.tiles) << c.w << "x" << c.h;
        EXPECT_EQ(pass.unique_tiles.size(), c.unique) << c.w << "x" << c.h;
    }
}

TEST_F(PlanarTest, TileOutsideThePictureReadsNothing) {
    const RgbaPicture picture = make_picture(12, 8, [](std::uint32_t, std::uint32_t) { return kWhite; });
    const Palette palette = {"#000000", "#FFFFFF"};
    const PlanarTile tile = encode_tile_planar(picture, 1, 0, palette);  // columns 8-11 only
    // Columns 8-11 are white (index 1) and set bits 7-4 of plane 0 in row 0; the absent columns
    // 12-15 read as index 0, giving 0xF0.
    EXPECT_EQ(tile[0], 0xF0);
    // A tile lying wholly outside the picture encodes as all zero bytes.
    EXPECT_EQ(encode_tile_planar(picture, 5, 9, palette), PlanarTile{});
}

// Not a PlanarTest, so this test sets the flag itself before each capture instead of relying on
// the state other tests left.
TEST(PlanarTrace, PrintedOnceUntilTheFlagIsCleared) {
    const RgbaPicture picture = make_picture(16, 8, [](std::uint32_t x, std::uint32_t y) {
        if (x == 8 && y == 0) return Pixel{250, 0, 0, 255};
        if (x == 9 && y == 1) return Pixel{0, 0, 250, 255};
        return kBlack;
    });
    const Palette palette = {"#000000", "bad", "#FF0000", "#00ff00", "#0000FF"};
    // The trace lists palette entries 0-3 only, and only pixels (8-9, 0-1), given in picture
    // coordinates. A bad entry prints PARSE FAILED, and (250, 0, 0) picks entry 2 with distance
    // 25, five away in one channel. Byte 1 (plane 1 of row 0) is 128 from index 2 at column 0.
    // Index 4 of pixel (9, 1) lies in plane 2, beyond the sixteen bytes printed.
    const std::string expected =
        "DEBUG encode_tile_planar: tile (1,0) palette has 5 colors\n"
        "  palette[0] = #000000 -> rgba(0,0,0)\n"
        "  palette[1] = bad -> PARSE FAILED\n"
        "  palette[2] = #FF0000 -> rgba(255,0,0)\n"
        "  palette[3] = #00ff00 -> rgba(0,255,0)\n"
        "  pixel(8,0) rgb(250,0,0) -> color_idx 2 (dist=25)\n"
        "  pixel(9,0) rgb(0,0,0) -> color_idx 0 (dist=0)\n"
        "  pixel(8,1) rgb(0,0,0) -> color_idx 0 (dist=0)\n"
        "  pixel(9,1) rgb(0,0,250) -> color_idx 4 (dist=25)\n"
        "DEBUG: tile data = [0, 128, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0]\n";

    // Clearing the flag lets the next encode print; printing sets the flag again, so the
    // run_tile_pass below prints nothing.
    DEBUG_TILE_LOGGED.exchange(false);
    ::testing::internal::CaptureStderr();
    encode_tile_planar(picture, 1, 0, palette);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), expected);

    ::testing::internal::CaptureStderr();
    run_tile_pass(picture, std::vector<Palette>{palette}, {}, {});
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

    // Cleared once more to capture the empty-palette trace. With no entry to compare, the distance
    // stays at 4294967295, the largest 32-bit unsigned value, and every index is 0.
    DEBUG_TILE_LOGGED.exchange(false);
    ::testing::internal::CaptureStderr();
    encode_tile_planar(picture, 0, 0, {});
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "DEBUG encode_tile_planar: tile (0,0) palette has 0 colors\n"
              "  pixel(0,0) rgb(0,0,0) -> color_idx 0 (dist=4294967295)\n"
              "  pixel(1,0) rgb(0,0,0) -> color_idx 0 (dist=4294967295)\n"
              "  pixel(0,1) rgb(0,0,0) -> color_idx 0 (dist=4294967295)\n"
              "  pixel(1,1) rgb(0,0,0) -> color_idx 0 (dist=4294967295)\n"
              "DEBUG: tile data = [0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0]\n");
}

}  // namespace
}  // namespace ombrilane
