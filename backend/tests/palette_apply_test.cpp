/*
 * Tests apply_tile_palettes_with_dither, which maps each whole 8x8 tile of an RGBA picture,
 * numbered row by row, onto the palette named by the tile map, in mode "none", "floyd" or
 * "ordered". It can also report each mapped tile's planar encoding through a MappedTiles. Pixels
 * outside whole tiles stay unchanged, tiles flagged empty keep their pixels, and tiles whose
 * palette is absent or unreadable only become opaque. Short map or flag lists default to palette 0
 * and not empty. literal_apply restates this rule per pixel, and the last test checks every
 * instruction set here against it.
 */
#include "engine/palette_apply.h"

#include <gtest/gtest.h>

#include <hwy/targets.h>

#include <algorithm>
#include <optional>
#include <random>
#include <set>
#include <string>

#include "engine/colour.h"
#include "engine/simd_targets.h"
#include "support/instruction_sets.h"
#include "support/test_pictures.h"

namespace ombrilane {
namespace {

using testing::make_picture;

// Uniform picture with one grey in all three colour channels and the given alpha.
RgbaPicture grey_picture(std::uint32_t w, std::uint32_t h, std::uint8_t grey, std::uint8_t alpha = 255) {
    return make_picture(w, h, [&](std::uint32_t, std::uint32_t) { return std::array<std::uint8_t, 4>{grey, grey, grey, alpha}; });
}

// Copies one pixel's four channels so whole pixels compare with EXPECT_EQ.
std::array<std::uint8_t, 4> pixel(const RgbaPicture& p, std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* q = p.at(x, y);
    return {q[0], q[1], q[2], q[3]};
}

// Greys whose values satisfy `keep`, ascending.
Palette greys(bool (*keep)(int)) {
    // Entries come from colour_string in ascending grey order, so a tie between two greys goes to
    // the darker one.
    Palette palette;
    for (int v = 0; v < 256; ++v)
        if (keep(v)) palette.push_back(colour_string(v, v, v));
    return palette;
}

// Two entries at positions 0 and 1; every colour maps to whichever is nearer by squared RGB
// distance.
const Palette kBlackWhite = {"#000000", "#FFFFFF"};

TEST(PaletteApply, PicturesNarrowerOrLowerThanATileComeBackUnchanged) {
    // Each size lacks a whole tile in one direction, so nothing is mapped, not even alpha, even
    // with no map or flags.
    for (auto [w, h] : {std::pair{7u, 16u}, std::pair{16u, 7u}}) {
        const RgbaPicture in = make_picture(w, h, [](std::uint32_t x, std::uint32_t y) {
            return std::array<std::uint8_t, 4>{std::uint8_t(x * 30), std::uint8_t(y * 15), 77, 10};
        });
        const std::vector<Palette> palettes = {kBlackWhite};
        EXPECT_EQ(apply_tile_palettes_with_dither(in, palettes, {}, {}, "floyd").pixels, in.pixels) << w << "x" << h;
    }
}

TEST(PaletteApply, OnlyWholeTilesAreMappedAndWrittenOpaque) {
    // Alpha 0 everywhere: mapped pixels are matched by their own colour and become opaque.
    const RgbaPicture in = make_picture(12, 12, [](std::uint32_t x, std::uint32_t y) {
        // 250,128,128 is nearer white and 5,128,128 nearer black, which yields the expected
        // checkerboard.
        return std::array<std::uint8_t, 4>{std::uint8_t((x + y) % 2 ? 250 : 5), 128, 128, 0};
    });
    const std::vector<Palette> palettes = {kBlackWhite};
    // At 12x12 only the top-left tile is whole; the L-shaped remainder must come back untouched.
    const RgbaPicture out = apply_tile_palettes_with_dither(in, palettes, {}, {}, "none");
    for (std::uint32_t y = 0; y < 12; ++y) {
        for (std::uint32_t x = 0; x < 12; ++x) {
            if (x < 8 && y < 8) {
                const std::uint8_t v = (x + y) % 2 ? 255 : 0;
                EXPECT_EQ(pixel(out, x, y), (std::array<std::uint8_t, 4>{v, v, v, 255})) << x << "," << y;
            } else {
                EXPECT_EQ(pixel(out, x, y), pixel(in, x, y)) << x << "," << y;
            }
        }
    }
}

TEST(PaletteApply, EmptyTileKeepsItsPixelsInEveryMode) {
    const RgbaPicture in = make_picture(16, 8, [](std::uint32_t x, std::uint32_t y) {
        return std::array<std::uint8_t, 4>{std::uint8_t(x * 7 + y), 9, 130, std::uint8_t(x < 8 ? 0 : 200)};
    });
    const std::vector<Palette> palettes = {kBlackWhite};
    // Tile 0 is flagged empty and keeps its colours and alpha 0; tile 1 is mapped and must come
    // out opaque.
    const std::vector<std::uint64_t> map = {0, 0};
    for (const char* mode : {"none", "floyd", "ordered"}) {
        const RgbaPicture out = apply_tile_palettes_with_dither(in, palettes, map, {true, false}, mode);
        for (std::uint32_t y = 0; y < 8; ++y) {
            for (std::uint32_t x = 0; x < 16; ++x) {
                if (x < 8) EXPECT_EQ(pixel(out, x, y), pixel(in, x, y)) << mode << " " << x << "," << y;
                else EXPECT_EQ(out.at(x, y)[3], 255) << mode;
            }
        }
    }
}

TEST(PaletteApply, OnlyExactLowerCaseModeNamesDither) {
    // Mid grey against black and white: plain mapping gives all white, dithering does not.
    const RgbaPicture in = grey_picture(8, 8, 128);
    const std::vector<Palette> palettes = {kBlackWhite};
    const RgbaPicture plain = apply_tile_palettes_with_dither(in, palettes, {}, {}, "none");
    EXPECT_TRUE(std::all_of(plain.pixels.begin(), plain.pixels.end(), [](std::uint8_t b) { return b == 255; }));
    // Mode names are compared exactly: other case, the empty name and a trailing space all fall
    // back to plain mapping.
    for (const char* mode : {"Floyd", "ORDERED", "", "floyd "})
        EXPECT_EQ(apply_tile_palettes_with_dither(in, palettes, {}, {}, mode).pixels, plain.pixels) << mode;
    for (const char* mode : {"floyd", "ordered"})
        EXPECT_NE(apply_tile_palettes_with_dither(in, palettes, {}, {}, mode).pixels, plain.pixels) << mode;
}

TEST(PaletteApply, BayerMatrixIsTheRecursiveOne) {
    const std::uint8_t first_row[8] = {0, 32, 8, 40, 2, 34, 10, 42};
    const std::uint8_t first_column[8] = {0, 48, 12, 60, 3, 51, 15, 63};
    std::set<int> values;
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(kBayer8x8[0][i], first_row[i]);
        EXPECT_EQ(kBayer8x8[i][0], first_column[i]);
        for (int j = 0; j < 8; ++j) values.insert(kBayer8x8[i][j]);
    }
    // 64 distinct entries with a largest of 63 pin the matrix's value range.
    EXPECT_EQ(values.size(), 64u);
    EXPECT_EQ(*values.rbegin(), 63);
    EXPECT_EQ(kBayer8x8[1][1], 16);  // 4 * M(4)[1][1] with M(4)[1][1] = 4 * M(2)[1][1] = 4
}

TEST(PaletteApply, OrderedDitherTargets) {
    // Every grey is in the palette, so the written value is the target itself.
    const std::vector<Palette> palettes = {greys([](int) { return true; })};
    struct Case { std::uint8_t channel; std::uint32_t x, y; int target; };
    // Each channel gets (M/64 − 0.5)·32 added, with M = kBayer8x8[y][x], is clamped to 0-255, then
    // truncated. For example, channel 0 at (0,7), where M = 63, becomes 15.5 and is written 15.
    const Case cases[] = {
        {0, 0, 7, 15},     // M = 63: offset +15.5
        {255, 0, 7, 255},  // clamped
        {100, 0, 0, 84},   // M = 0: offset -16
        {10, 0, 0, 0},     // clamped
        {100, 1, 0, 100},  // M = 32: offset 0
    };
    for (const Case& c : cases) {
        // Each case runs on its own uniform picture, so only the offset at the checked position
        // matters.
        const RgbaPicture out = apply_tile_palettes_with_dither(grey_picture(8, 8, c.channel), palettes, {}, {}, "ordered");
        EXPECT_EQ(out.at(c.x, c.y)[0], c.target) << int(c.channel) << " at " << c.x << "," << c.y;
    }
}

TEST(PaletteApply, FloydErrorStaysInsideTheTile) {
    // Greys 0-100 and 200-255: a pixel of 150 is written 100 (tie, earlier entry) and
    // spreads +50; every other pixel is 50 and only ever carries error below one, so the
    // pixels that show a change are exactly those that received a share.
    const std::vector<Palette> palettes = {greys([](int v) { return v <= 100 || v >= 200; })};
    struct Case { std::uint32_t x, y; std::set<std::pair<std::uint32_t, std::uint32_t>> receivers; };
    const Case cases[] = {
        {3, 3, {{4, 3}, {2, 4}, {3, 4}, {4, 4}}},
        {7, 0, {{6, 1}, {7, 1}}},  // no share to the right, none into the next tile
        {0, 3, {{1, 3}, {0, 4}, {1, 4}}},
        {3, 7, {{4, 7}}},  // bottom row: right only
        {7, 7, {}},
    };
    for (const Case& c : cases) {
        RgbaPicture in = grey_picture(16, 16, 50);
        // Only the three colour channels change; alpha stays 255.
        std::fill_n(in.at(c.x, c.y), 3, 150);
        const RgbaPicture out = apply_tile_palettes_with_dither(in, palettes, {}, {}, "floyd");
        // 150 is 50 from both 100 and 200, and the earlier entry wins, leaving an error of +50.
        EXPECT_EQ(out.at(c.x, c.y)[0], 100);
        std::set<std::pair<std::uint32_t, std::uint32_t>> changed;
        for (std::uint32_t y = 0; y < 16; ++y)
            for (std::uint32_t x = 0; x < 16; ++x)
                if ((x != c.x || y != c.y) && out.at(x, y)[0] != 50) changed.insert({x, y});
        EXPECT_EQ(changed, c.receivers) << c.x << "," << c.y;
    }
    // Shares 7/16, 3/16 and 5/16 of +50 (plus fractions below one passed on by receivers).
    RgbaPicture in = grey_picture(16, 16, 50);
    std::fill_n(in.at(7, 0), 3, 150);
    // (3,8) lies in another tile, whose error buffer starts empty.
    std::fill_n(in.at(3, 8), 3, 150);
    const RgbaPicture out = apply_tile_palettes_with_dither(in, palettes, {}, {}, "floyd");
    EXPECT_EQ(out.at(6, 1)[0], 59);  // 50 + 9.375
    EXPECT_EQ(out.at(7, 1)[0], 65);  // 50 + 15.625 + 0.164
    EXPECT_EQ(out.at(4, 8)[0], 71);  // 50 + 21.875
}

TEST(PaletteApply, EqualDistancesWriteTheEarlierEntry) {
    // (5,5,0) is 50 away from both (10,0,0) and (0,10,0).
    const RgbaPicture in = make_picture(8, 8, [](std::uint32_t, std::uint32_t) { return std::array<std::uint8_t, 4>{5, 5, 0, 255}; });
    for (const Palette& palette : {Palette{"#0A0000", "#000A00"}, Palette{"#000A00", "#0A0000"}}) {
        const std::vector<Palette> palettes = {palette};
        const RgbaPicture out = apply_tile_palettes_with_dither(in, palettes, {}, {}, "none");
        // Whichever order the palette has, its first entry is written, so ties are settled by
        // position, not by colour.
        EXPECT_EQ(colour_string(out.at(3, 3)[0], out.at(3, 3)[1], out.at(3, 3)[2]), palette[0]);
    }
}

TEST(PaletteApply, NoUsablePaletteKeepsTheColourOpaque) {
    const RgbaPicture in = make_picture(24, 8, [](std::uint32_t x, std::uint32_t) {
        return std::array<std::uint8_t, 4>{std::uint8_t(x * 10), 60, 200, 30};
    });
    // Palette 0 has only unreadable entries: a name, five hex digits, non-hex letters and seven
    // hex digits.
    const std::vector<Palette> palettes = {{"red", "#12345", "zzzzzz", "#1234567"}, kBlackWhite};
    // Tile 0: unreadable entries; tile 1: no such palette; tile 2: beyond the map, palette 0.
    const RgbaPicture out = apply_tile_palettes_with_dither(in, palettes, std::vector<std::uint64_t>{0, 9}, {}, "floyd");
    for (std::uint32_t x = 0; x < 24; ++x) {
        const auto expected = pixel(in, x, 5);
        // Colours are copied as they were and only alpha becomes 255, in floyd mode too.
        EXPECT_EQ(pixel(out, x, 5), (std::array<std::uint8_t, 4>{expected[0], expected[1], expected[2], 255})) << x;
    }
}

TEST(PaletteApply, ConversionFormUsesTheCompactPalettes) {
    PaletteBuildResult built;
    built.compact_palettes = {{"#000000", "#FFFFFF"}};
    built.padded_palettes = {Palette(16, "#FF0000")};
    built.tile_palette_map = {0};
    built.empty_tiles = {false};
    // The compact palette maps grey 200 to white; the padded palette holds only red, which must
    // not appear.
    const RgbaPicture out = apply_tile_palettes_with_dither(grey_picture(8, 8, 200), built, "none");
    EXPECT_EQ(pixel(out, 2, 2), (std::array<std::uint8_t, 4>{255, 255, 255, 255}));
}

// The planar tiles handed to the tile pass are the ones the encoder finds in the output.
TEST(PaletteApply, MappedTilesAreWhatTheEncoderFindsInTheOutput) {
    const RgbaPicture picture = make_picture(32, 16, [](std::uint32_t x, std::uint32_t y) {
        // Colours and alpha vary from pixel to pixel by mixing x and y.
        const std::uint32_t n = (x * 2654435761u) ^ (y * 40503u);
        return std::array<std::uint8_t, 4>{static_cast<std::uint8_t>(x * 8 + n % 23),
                                           static_cast<std::uint8_t>(y * 15 + n % 17),
                                           static_cast<std::uint8_t>(n % 256), static_cast<std::uint8_t>(n % 3 ? 255 : 0)};
    });
    // Both palettes start with the same entry at position 0 and receive fifteen more below.
    std::vector<Palette> palettes(2, Palette{"#102030"});
    for (int e = 1; e < 16; ++e) {
        palettes[0].push_back(colour_string(rgb333_level(e * 17), rgb333_level(255 - e * 13), rgb333_level(e * 5)));
        palettes[1].push_back(colour_string(rgb333_level(e * 11), rgb333_level(e * 16), rgb333_level(200 - e * 9)));
    }
    // Matching skips it, but it still takes position 16, so "#FFFFFF" is at position 17.
    palettes[1].push_back("not a colour");  // skipped, yet counted in the positions
    palettes[1].push_back("#FFFFFF");
    // Tiles 0-3 on the top row, 4-7 below: one empty, one without a palette.
    const std::vector<std::uint64_t> map = {0, 1, 7, 0, 1, 1, 0, 1};
    // Flags cover tiles 0-3 only: tile 3 is empty, and tiles 4-7 count as not empty.
    const std::vector<bool> empty = {false, false, false, true};
    for (const char* mode : {"none", "floyd", "ordered"}) {
        MappedTiles mapped;
        const RgbaPicture out = apply_tile_palettes_with_dither(picture, palettes, map, empty, mode, &mapped);
        // The report has one slot per tile, unmapped ones included.
        ASSERT_EQ(mapped.tiles.size(), 8u) << mode;
        ASSERT_EQ(mapped.mapped.size(), 8u) << mode;
        for (std::uint32_t t = 0; t < 8; ++t) {
            // Tiles 2 (no palette) and 3 (empty) are the only ones not mapped.
            EXPECT_EQ(mapped.mapped[t], t != 2 && t != 3) << mode << " tile " << t;
            if (!mapped.mapped[t]) continue;
            // Re-encoding the output tile at column t % 4, row t / 4 against its palette must give
            // the tile the pass reported.
            EXPECT_EQ(mapped.tiles[t], encode_tile_planar(out, t % 4, t / 4, palettes[map[t]])) << mode << " tile " << t;
        }
    }
}

// The rule read literally, one pixel after the other, with the output's planar positions.
struct LiteralResult {
    // Starts as a copy of the input; only mapped pixels and alpha are overwritten.
    RgbaPicture picture;
    std::vector<std::optional<PlanarTile>> tiles;  // one per tile; empty where not mapped
};

// Scalar reference that walks tiles row by row, then pixels row by row within each tile. For each
// pixel it picks the first palette entry at the smallest squared distance from the adjusted target
// and records that entry's position as four planar bits.
LiteralResult literal_apply(const RgbaPicture& in, const std::vector<Palette>& palettes,
                            const std::vector<std::uint64_t>& map, const std::vector<bool>& empty,
                            const std::string& mode) {
    LiteralResult result{in, {}};
    RgbaPicture& out = result.picture;
    // With no whole tile the copy is returned and tiles stays empty.
    if (in.width < 8 || in.height < 8) return result;
    const std::uint32_t across = in.width / 8, down = in.height / 8;
    result.tiles.resize(std::size_t{across} * down);
    for (std::uint32_t ty = 0; ty < down; ++ty) {
        for (std::uint32_t tx = 0; tx < across; ++tx) {
            const std::size_t index = std::size_t{ty} * across + tx;
            // A flag list shorter than the tiles leaves the rest not empty; a flagged tile keeps
            // every pixel and its slot stays nullopt.
            if (index < empty.size() && empty[index]) continue;
            // A short map gives palette 0, and a number past the palettes gives an empty palette,
            // which the next check treats as unreadable.
            const std::uint64_t number = index < map.size() ? map[index] : 0;
            const Palette palette = number < palettes.size() ? palettes[number] : Palette{};
            bool readable = false;
            // One parsable entry is enough; the others are skipped while matching.
            for (const std::string& entry : palette) readable = readable || parse_hex_color(entry).has_value();
            if (!readable) {
                // With no readable entry the tile's colours stay, only alpha becomes 255, and its
                // slot stays nullopt.
                for (unsigned y = 0; y < 8; ++y)
                    for (unsigned x = 0; x < 8; ++x) out.at(8 * tx + x, 8 * ty + y)[3] = 255;
                continue;
            }
            // Per-channel error buffer indexed [y][x + 1]. Shares go right (7/16), down-left
            // (3/16), down (5/16) and down-right (1/16). The guards drop any share that would
            // leave the tile, and each tile starts from a zeroed buffer.
            float error[3][9][10] = {};
            PlanarTile tile{};
            for (unsigned y = 0; y < 8; ++y) {
                for (unsigned x = 0; x < 8; ++x) {
                    const std::uint8_t* p = in.at(8 * tx + x, 8 * ty + y);
                    float v[3];
                    int target[3];
                    for (int c = 0; c < 3; ++c) {
                        v[c] = static_cast<float>(p[c]);
                        if (mode == "floyd") v[c] = std::clamp(v[c] + error[c][y][x + 1], 0.0f, 255.0f);
                        if (mode == "ordered")
                            v[c] = std::clamp(v[c] + (kBayer8x8[y][x] * 0.015625f - 0.5f) * 32.0f, 0.0f, 255.0f);
                        // Truncation toward zero; v is already clamped to 0-255, so 15.5 becomes
                        // 15.
                        target[c] = static_cast<int>(v[c]);
                    }
                    // best starts above any possible squared distance, which is at most 3·255² =
                    // 195075, so the first readable entry is always taken; strict < keeps the
                    // earlier of equal distances.
                    std::uint32_t best = 4294967295u, position = 0;
                    Rgba chosen;
                    for (std::size_t i = 0; i < palette.size(); ++i) {
                        const auto e = parse_hex_color(palette[i]);
                        if (!e) continue;
                        const int dr = target[0] - e->r, dg = target[1] - e->g, db = target[2] - e->b;
                        const auto d = static_cast<std::uint32_t>(dr * dr + dg * dg + db * db);
                        if (d < best) {
                            best = d;
                            // The position is the palette's raw index, so it counts unreadable
                            // entries too.
                            position = static_cast<std::uint32_t>(i);
                            chosen = *e;
                        }
                    }
                    std::uint8_t* q = out.at(8 * tx + x, 8 * ty + y);
                    q[0] = chosen.r;
                    q[1] = chosen.g;
                    q[2] = chosen.b;
                    q[3] = 255;
                    // Bits 0-3 of the position go to planes 0-3 and set bit 7 − x. Planes 0 and 1
                    // interleave in bytes 2y and 2y + 1, planes 2 and 3 in bytes 16 + 2y and 17 +
                    // 2y, and higher bits are dropped. For position 5 at x = 2, y = 1, bytes 2 and
                    // 18 get 0x20.
                    for (unsigned plane = 0; plane < 4; ++plane)
                        if ((position >> plane) & 1u)
                            tile[(plane < 2 ? 2 * y + plane : 16 + 2 * y + plane - 2)] |= 0x80u >> x;
                    if (mode != "floyd") continue;
                    const float written[3] = {float(chosen.r), float(chosen.g), float(chosen.b)};
                    for (int c = 0; c < 3; ++c) {
                        // The error is taken from the clamped value v, not the raw pixel, so
                        // excess lost to clamping is not carried.
                        const float e = v[c] - written[c];
                        if (x < 7) error[c][y][x + 2] += e * 7.0f / 16.0f;
                        if (y < 7) {
                            if (x > 0) error[c][y + 1][x] += e * 3.0f / 16.0f;
                            error[c][y + 1][x + 1] += e * 5.0f / 16.0f;
                            if (x < 7) error[c][y + 1][x + 2] += e * 1.0f / 16.0f;
                        }
                    }
                }
            }
            result.tiles[index] = tile;
        }
    }
    return result;
}

// Random pictures, palettes of every length (unreadable entries, repeated colours, more
// than sixteen entries), short maps and flags, on every instruction set the mapping loops
// are built for and this processor runs: the pictures and the planar tiles are the rule's.
TEST(PaletteApply, EveryInstructionSetFollowsTheRuleLiterally) {
    const std::vector<std::int64_t> targets = testing::instruction_sets_here();
    ASSERT_GE(targets.size(), 2u) << "a single instruction set proves nothing";
    // A fixed seed makes every round the same from run to run.
    std::mt19937 rng(11);
    for (int round = 0; round < 24; ++round) {
        // Widths 8-67 and heights 8-47, so most pictures have partial tiles at the right or bottom
        // edge.
        const std::uint32_t w = 8 + rng() % 60, h = 8 + rng() % 40;
        const RgbaPicture in = make_picture(w, h, [&](std::uint32_t x, std::uint32_t y) {
            const int base = static_cast<int>((x * 7 + y * 5) % 256);
            auto channel = [&](int offset) {
                return static_cast<std::uint8_t>(std::clamp(base + offset + int(rng() % 61) - 30, 0, 255));
            };
            // Alpha is random, so an opaque output shows it was rewritten.
            return std::array<std::uint8_t, 4>{channel(0), channel(40), channel(-60), static_cast<std::uint8_t>(rng())};
        });
        std::vector<Palette> palettes(1 + rng() % 6);
        for (Palette& palette : palettes) {
            // About one palette in seven gets 17-22 entries; the rest get 0-16, so empty palettes
            // occur.
            const std::size_t length = rng() % 7 == 0 ? 17 + rng() % 6 : rng() % 17;
            for (std::size_t i = 0; i < length; ++i) {
                if (rng() % 9 == 0) palette.push_back("not a colour");
                else if (i > 0 && rng() % 8 == 0) palette.push_back(palette[rng() % i]);  // a tie
                else palette.push_back(colour_string(rng() % 256, rng() % 256, rng() % 256));
            }
        }
        // Only whole tiles count.
        const std::size_t tiles = std::size_t{w / 8} * (h / 8);
        // Now and then the map, and below the flags, cover only part of the tiles, exercising
        // their defaults.
        std::vector<std::uint64_t> map(rng() % 4 == 0 ? tiles / 2 : tiles);
        for (std::uint64_t& p : map) p = rng() % (palettes.size() + 1);  // now and then no such palette
        std::vector<bool> empty(rng() % 4 == 0 ? tiles / 3 : tiles);
        for (std::size_t t = 0; t < empty.size(); ++t) empty[t] = rng() % 5 == 0;
        for (const char* mode : {"none", "floyd", "ordered"}) {
            // The reference is computed once per mode and compared against every restricted run.
            const LiteralResult expected = literal_apply(in, palettes, map, empty, mode);
            for (std::int64_t target : targets) {
                // Each run is restricted to one instruction set before the call.
                restrict_simd_targets_for_test(target);
                MappedTiles mapped;
                const RgbaPicture out = apply_tile_palettes_with_dither(in, palettes, map, empty, mode, &mapped);
                const std::string where = std::string(hwy::TargetName(target)) + " " + mode + " round " +
                                          std::to_string(round);
                EXPECT_EQ(out.pixels, expected.picture.pixels) << where;
                // ASSERT here guards the per-tile indexing below.
                ASSERT_EQ(mapped.tiles.size(), tiles) << where;
                for (std::size_t t = 0; t < tiles; ++t) {
                    EXPECT_EQ(mapped.mapped[t], expected.tiles[t].has_value()) << where << " tile " << t;
                    // Tile contents are compared only where the reference mapped the tile.
                    if (expected.tiles[t]) {
                        EXPECT_EQ(mapped.tiles[t], *expected.tiles[t]) << where << " tile " << t;
                    }
                }
            }
            restrict_simd_targets_for_test(0);
        }
    }
}

}  // namespace
}  // namespace ombrilane
