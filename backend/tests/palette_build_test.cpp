#include "engine/palette_build.h"

#include <climits>
#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <random>

#include "engine/clustering_log.h"
#include "engine/colour.h"
#include "engine/seeded_hash.h"
#include "support/test_pictures.h"

namespace ombrilane {
namespace {

using Rgb = std::array<std::uint8_t, 3>;

// Tile kinds by letter: '0' is black (the default colour 0), the others one colour each.
Rgb colour_of(char kind) {
    switch (kind) {
        case '0': return {0, 0, 0};
        case 'A': case 'P': return {255, 0, 0};
        case 'B': case 'M': return {0, 0, 255};
        case 'C': case 'Q': return {0, 255, 0};
        default: return {255, 255, 255};
    }
}

// One row of 8x8 tiles; tile i's pixel p (row-major within the tile) is pixel(i, p).
RgbaPicture tile_row(std::size_t tiles, const std::function<Rgb(std::size_t, std::size_t)>& pixel) {
    return testing::make_picture(static_cast<std::uint32_t>(tiles * 8), 8, [&](std::uint32_t x, std::uint32_t y) {
        Rgb c = pixel(x / 8, y * 8 + x % 8);
        return std::array<std::uint8_t, 4>{c[0], c[1], c[2], 255};
    });
}

RgbaPicture uniform_tiles(std::string_view kinds) {
    return tile_row(kinds.size(), [&](std::size_t t, std::size_t) { return colour_of(kinds[t]); });
}

Palette repeated(const std::string& colour, std::size_t n) { return Palette(n, colour); }

// Each test writes its clustering log into a folder of its own.
class PaletteBuild : public ::testing::Test {
protected:
    std::string log_text() const { return testing::read_text(dir_.path() / "ombrilane_clustering.log"); }
    // The lines between "Initial clusters" and the first iteration.
    std::string initial_clusters() const {
        const std::string text = log_text();
        const std::string head = "Initial clusters (after seeding):\n";
        const auto from = text.find(head) + head.size();
        return text.substr(from, text.find("\n--- Iteration 1") - from);
    }

    testing::TmpdirRedirect dir_;
};

TEST_F(PaletteBuild, WholeTilesOnly) {
    // Pixels outside whole tiles are white; they must never reach a palette.
    struct Case { std::uint32_t w, h; std::size_t tiles; };
    const Case cases[] = {{15, 9, 1}, {7, 100, 0}, {16, 7, 0}, {17, 16, 4}};
    for (const auto& c : cases) {
        auto picture = testing::make_picture(c.w, c.h, [&](std::uint32_t x, std::uint32_t y) {
            const bool inside = x < c.w / 8 * 8 && y < c.h / 8 * 8;
            return inside ? std::array<std::uint8_t, 4>{255, 0, 0, 255} : std::array<std::uint8_t, 4>{255, 255, 255, 255};
        });
        const auto r = build_palettes_for_tiles(picture, 16, "#000000", {}, 1);
        EXPECT_EQ(r.tile_palette_map, std::vector<std::uint64_t>(c.tiles, 0)) << c.w << "x" << c.h;
        EXPECT_EQ(r.empty_tiles, std::vector<bool>(c.tiles, false));
        ASSERT_EQ(r.compact_palettes.size(), 16u);
        ASSERT_EQ(r.padded_palettes.size(), 16u);
        const Palette first = c.tiles ? Palette{"#000000", "#FF0000"} : Palette{"#000000"};
        EXPECT_EQ(r.compact_palettes[0], first);
        for (std::size_t p = 1; p < 16; ++p) EXPECT_EQ(r.compact_palettes[p], Palette{"#000000"});
        for (const auto& padded : r.padded_palettes) EXPECT_EQ(padded.size(), 16u);
    }
}

TEST_F(PaletteBuild, NoTilesStillLogsSixPasses) {
    const auto r = build_palettes_for_tiles(uniform_tiles(""), 4, "zz", {}, 99);
    EXPECT_TRUE(r.tile_palette_map.empty());
    EXPECT_TRUE(r.empty_tiles.empty());
    for (const auto& p : r.padded_palettes) EXPECT_EQ(p, repeated("#000000", 16));
    std::string expected = "=== CLUSTERING LOG ===\n\nSeed: 99\n\nInitial clusters (after seeding):\n\n";
    for (int pass = 1; pass <= 6; ++pass) expected += "--- Iteration " + std::to_string(pass) + " ---\n\n";
    EXPECT_EQ(log_text(), expected);
}

TEST_F(PaletteBuild, ShortPixelBufferReadsOnlyItsRows) {
    RgbaPicture picture = uniform_tiles("AB");
    picture.height = 16;  // claims a second tile row that is not there
    const auto r = build_palettes_for_tiles(picture, 16, "#000000", {}, 0);
    EXPECT_EQ(r.tile_palette_map.size(), 2u);
}

TEST_F(PaletteBuild, ColourZeroText) {
    const std::pair<const char*, const char*> cases[] = {
        {"#abcdef", "#ABCDEF"}, {"abcdef", "#ABCDEF"}, {"##ABCDEF", "#ABCDEF"}, {"fff", "#000000"}, {"", "#000000"}};
    for (auto [text, colour0] : cases) {
        const auto r = build_palettes_for_tiles(uniform_tiles("A"), 2, text, {}, 0);
        EXPECT_EQ(r.compact_palettes[0], (Palette{colour0, "#FF0000"})) << text;
        EXPECT_EQ(r.padded_palettes[1], repeated(colour0, 16)) << text;
    }
}

TEST_F(PaletteBuild, ColourZeroOffTheGridIsNeverAPixel) {
    // #101010 quantises to black, so a black tile is not empty and black is a real colour.
    const auto r = build_palettes_for_tiles(uniform_tiles("0"), 2, "#101010", {}, 0);
    EXPECT_EQ(r.empty_tiles, std::vector<bool>{false});
    EXPECT_EQ(r.compact_palettes[0], (Palette{"#101010", "#000000"}));
}

TEST_F(PaletteBuild, EmptyTiles) {
    // Tile 0: colour 0 only; tile 1: one other colour; tile 2: 40 pixels of colour 0, 24 red.
    auto picture = tile_row(3, [](std::size_t t, std::size_t p) {
        if (t == 0) return colour_of('0');
        if (t == 1) return colour_of('B');
        return p < 40 ? colour_of('0') : colour_of('A');
    });
    const auto r = build_palettes_for_tiles(picture, 16, "#000000", {}, 3);
    EXPECT_EQ(r.empty_tiles, (std::vector<bool>{true, false, false}));
    // Two palettes in use; the one that was palette 0 also holds the empty tile and leads.
    EXPECT_EQ(r.tile_palette_map[0], 0u);
    EXPECT_NE(r.tile_palette_map[1], r.tile_palette_map[2]);
    EXPECT_EQ(r.compact_palettes[r.tile_palette_map[1]], (Palette{"#000000", "#0000FF"}));
    EXPECT_EQ(r.compact_palettes[r.tile_palette_map[2]], (Palette{"#000000", "#FF0000"}));
}

TEST_F(PaletteBuild, AllTilesEmpty) {
    const auto r = build_palettes_for_tiles(uniform_tiles("00"), 3, "#000000", std::vector<std::int32_t>{2, 2}, 0);
    EXPECT_EQ(r.tile_palette_map, (std::vector<std::uint64_t>{0, 0}));
    for (const auto& p : r.compact_palettes) EXPECT_EQ(p, Palette{"#000000"});
    const std::string text = log_text();
    EXPECT_EQ(initial_clusters(), "");
    const std::string section = "  Palette 0 (2 tiles): 1 colors\n    Colors: [\"#000000\"]\n\n";
    for (int pass = 1; pass <= 6; ++pass) {
        EXPECT_NE(text.find("--- Iteration " + std::to_string(pass) + " ---\n" + section), std::string::npos);
    }
}

TEST_F(PaletteBuild, GroupsAssignmentAndOrderByUse) {
    struct Case {
        const char* tiles;
        std::uint32_t k;
        std::vector<std::int32_t> constraints;
        std::vector<std::uint64_t> map;
    };
    const Case cases[] = {
        // Values outside 0..15 and tiles past the list are free; groups keep their palette.
        {"AAAAAA", 16, {-1, 3, 16, 7, INT_MIN, INT_MAX}, {0, 1, 0, 2, 0, 0}},
        {"AAAAAA", 16, {-1, 3}, {0, 1, 0, 0, 0, 0}},
        // A group at or above the palette count names no palette: the tile is free.
        {"AAAAAA", 4, {-1, 3, 16, 7}, {0, 1, 0, 0, 0, 0}},
        {"AAA", 0, {0, 5, 0}, {0, 0, 0}},
        {"ABC", 0, {}, {0, 0, 0}},
        // Empty tiles count for old palette 0 and put it first (4 tiles against 3).
        {"000AAAA", 2, {-1, -1, -1, -1, 1, 1, 1}, {0, 0, 0, 0, 1, 1, 1}},
        // Empty tiles are never grouped; palette 0 keeps no colour, falls behind and they follow it.
        {"000AA", 2, {1, 1, 1, 1, 1}, {1, 1, 1, 0, 0}},
        // The free tile costs nothing on palettes 2 and 5 alike: the lower number wins.
        {"PPPPPQQQQMMM", 6, {-1, -1, -1, -1, -1, -1, -1, -1, -1, 2, 5}, {0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 3, 2}},
    };
    for (const auto& c : cases) {
        const auto r = build_palettes_for_tiles(uniform_tiles(c.tiles), c.k, "#000000", c.constraints, 11);
        EXPECT_EQ(r.tile_palette_map, c.map) << c.tiles << " k=" << c.k;
        for (std::uint64_t p : r.tile_palette_map) EXPECT_LT(p, std::max<std::uint32_t>(c.k, 1));
    }
}

TEST_F(PaletteBuild, GroupPreloadsOnlyPalettesBelowK) {
    build_palettes_for_tiles(uniform_tiles("AAAAAA"), 16, "#000000", std::vector<std::int32_t>{-1, 3, 16, 7}, 0);
    EXPECT_EQ(initial_clusters(),
              "  Palette 0: 2 colors: [\"#000000\", \"#FF0000\"]\n"
              "  Palette 3: 2 colors: [\"#000000\", \"#FF0000\"]\n"
              "  Palette 7: 2 colors: [\"#000000\", \"#FF0000\"]\n");
    build_palettes_for_tiles(uniform_tiles("AAAAAA"), 4, "#000000", std::vector<std::int32_t>{-1, 3, 16, 7}, 0);
    EXPECT_EQ(initial_clusters(),
              "  Palette 0: 2 colors: [\"#000000\", \"#FF0000\"]\n"
              "  Palette 3: 2 colors: [\"#000000\", \"#FF0000\"]\n");
}

TEST_F(PaletteBuild, GroupPreloadAppendsInAscendingOrder) {
    // Tiles 0 and 2 red; tile 1, grouped with palette 0, holds four colours in quarters,
    // two of them off the RGB333 grid.
    const Rgb quarters[4] = {{0, 255, 1}, {0, 0, 255}, {0, 0, 1}, {0, 255, 0}};
    auto picture = tile_row(3, [&](std::size_t t, std::size_t p) { return t == 1 ? quarters[p / 16] : colour_of('A'); });
    build_palettes_for_tiles(picture, 2, "#000000", std::vector<std::int32_t>{-1, 0, -1}, 0);
    const std::string clusters = initial_clusters();
    EXPECT_EQ(clusters.substr(0, clusters.find('\n') + 1),
              "  Palette 0: 6 colors: [\"#000000\", \"#FF0000\", \"#000001\", \"#0000FF\", \"#00FF00\"]\n");
}

TEST_F(PaletteBuild, DominantColourTieGoesToTheSmallerHash) {
    // Tile 0: 32 red + 32 green; tile 1: 32 red + 32 colour 0; tile 2: green;
    // tiles 3 and 4: 63 colour 0 + one pixel of blue or white. If tile 0's dominant colour
    // is red, red's group (tiles 0, 1) seeds from tile 1, the heavier; if green, green's
    // group (tiles 0, 2) seeds from tile 0.
    auto picture = tile_row(5, [](std::size_t t, std::size_t p) {
        switch (t) {
            case 0: return p < 32 ? colour_of('A') : colour_of('C');
            case 1: return p < 32 ? colour_of('A') : colour_of('0');
            case 2: return colour_of('C');
            case 3: return p == 0 ? colour_of('B') : colour_of('0');
            default: return p == 0 ? colour_of('W') : colour_of('0');
        }
    });
    std::optional<std::uint64_t> red_first, green_first;
    for (std::uint64_t seed = 0; seed < 64 && !(red_first && green_first); ++seed) {
        (seeded_hash(seed, "#FF0000") < seeded_hash(seed, "#00FF00") ? red_first : green_first) = seed;
    }
    ASSERT_TRUE(red_first && green_first);
    build_palettes_for_tiles(picture, 1, "#000000", {}, *red_first);
    EXPECT_EQ(initial_clusters(), "  Palette 0: 2 colors: [\"#000000\", \"#FF0000\"]\n");
    build_palettes_for_tiles(picture, 1, "#000000", {}, *green_first);
    EXPECT_EQ(initial_clusters(), "  Palette 0: 3 colors: [\"#000000\", \"#00FF00\", \"#FF0000\"]\n");
}

TEST_F(PaletteBuild, EqualWeightsSeedFromTheLaterTile) {
    // Both tiles 60 red + 4 of a colour of their own: equal weights, tile 1 seeds.
    auto picture = tile_row(2, [](std::size_t t, std::size_t p) {
        if (p >= 60) return t == 0 ? colour_of('B') : colour_of('C');
        return colour_of('A');
    });
    build_palettes_for_tiles(picture, 1, "#000000", {}, 0);
    EXPECT_EQ(initial_clusters(), "  Palette 0: 3 colors: [\"#000000\", \"#FF0000\", \"#00FF00\"]\n");
}

TEST_F(PaletteBuild, PaletteKeepsFifteenColoursByHashAtATie) {
    // One tile of 16 colours, 4 pixels each: the colour with the largest hash is left out.
    static constexpr std::uint8_t levels[8] = {0, 36, 73, 109, 146, 182, 219, 255};
    auto colour = [](std::size_t i) { return Rgb{levels[i % 8], levels[i / 8 + 1], 73}; };
    const std::uint64_t seed = 5;
    Palette expected;
    std::string dropped;
    for (std::size_t i = 0; i < 16; ++i) {
        const std::string c = colour_string(colour(i)[0], colour(i)[1], colour(i)[2]);
        if (dropped.empty() || seeded_hash(seed, c) > seeded_hash(seed, dropped)) dropped = c;
        expected.push_back(c);
    }
    std::erase(expected, dropped);
    std::sort(expected.begin(), expected.end());
    expected.insert(expected.begin(), "#000000");
    const auto r = build_palettes_for_tiles(tile_row(1, [&](std::size_t, std::size_t p) { return colour(p / 4); }),
                                            1, "#000000", {}, seed);
    EXPECT_EQ(r.compact_palettes[0], expected);
}

TEST_F(PaletteBuild, ManyColoursOffTheGrid) {
    // 8320 distinct colours, all counted once: the one palette keeps the 15 smallest hashes.
    const std::uint64_t seed = 3;
    auto colour = [](std::uint32_t x, std::uint32_t y) {
        const std::uint32_t i = y * 1040 + x;
        return Rgb{static_cast<std::uint8_t>(i >> 8), static_cast<std::uint8_t>(i), 1};
    };
    auto picture = testing::make_picture(1040, 8, [&](std::uint32_t x, std::uint32_t y) {
        const Rgb c = colour(x, y);
        return std::array<std::uint8_t, 4>{c[0], c[1], c[2], 255};
    });
    std::vector<std::pair<std::uint64_t, std::string>> by_hash;
    for (std::uint32_t y = 0; y < 8; ++y) {
        for (std::uint32_t x = 0; x < 1040; ++x) {
            const Rgb c = colour(x, y);
            const std::string s = colour_string(c[0], c[1], c[2]);
            by_hash.emplace_back(seeded_hash(seed, s), s);
        }
    }
    std::sort(by_hash.begin(), by_hash.end());
    Palette expected;
    for (std::size_t i = 0; i < 15; ++i) expected.push_back(by_hash[i].second);
    std::sort(expected.begin(), expected.end());
    expected.insert(expected.begin(), "#000000");
    const auto r = build_palettes_for_tiles(picture, 1, "#000000", {}, seed);
    EXPECT_EQ(r.compact_palettes[0], expected);
    EXPECT_EQ(r.tile_palette_map, std::vector<std::uint64_t>(130, 0));
}

TEST_F(PaletteBuild, ClusteringLogWholeText) {
    // Tile 0 empty (white is colour 0), tile 1 48 red + 16 blue.
    auto picture = tile_row(2, [](std::size_t t, std::size_t p) {
        if (t == 0) return colour_of('W');
        return p < 48 ? colour_of('A') : colour_of('B');
    });
    ::testing::internal::CaptureStderr();
    const auto r = build_palettes_for_tiles(picture, 2, "ffffff", {}, 5);
    const std::string err = ::testing::internal::GetCapturedStderr();
    std::string expected =
        "=== CLUSTERING LOG ===\n\nSeed: 5\n\nInitial clusters (after seeding):\n"
        "  Palette 0: 3 colors: [\"#FFFFFF\", \"#FF0000\", \"#0000FF\"]\n\n";
    for (int pass = 1; pass <= 6; ++pass) {
        expected += "--- Iteration " + std::to_string(pass) + " ---\n"
                    "  Palette 0 (2 tiles): 3 colors\n"
                    "    Colors: [\"#FFFFFF\", \"#FF0000\", \"#0000FF\"]\n\n";
    }
    EXPECT_EQ(log_text(), expected);
    EXPECT_EQ(err, "Clustering log written to: \"" + (dir_.path() / "ombrilane_clustering.log").string() + "\"\n");
    EXPECT_EQ(r.compact_palettes[0], (Palette{"#FFFFFF", "#0000FF", "#FF0000"}));
    EXPECT_EQ(r.padded_palettes[0],
              (Palette{"#FFFFFF", "#0000FF", "#FF0000", "#FFFFFF", "#FFFFFF", "#FFFFFF", "#FFFFFF", "#FFFFFF",
                       "#FFFFFF", "#FFFFFF", "#FFFFFF", "#FFFFFF", "#FFFFFF", "#FFFFFF", "#FFFFFF", "#FFFFFF"}));
    EXPECT_EQ(r.tile_palette_map, (std::vector<std::uint64_t>{0, 0}));
}

TEST_F(PaletteBuild, UnwritableLogChangesNothing) {
    const auto picture = uniform_tiles("ABCA0B");
    const auto normal = build_palettes_for_tiles(picture, 3, "#000000", {}, 8);
    const auto not_a_folder = dir_.path() / "file";
    testing::write_bytes(not_a_folder, std::vector<std::uint8_t>{1});
    setenv("TMPDIR", not_a_folder.c_str(), 1);
    ::testing::internal::CaptureStderr();
    const auto r = build_palettes_for_tiles(picture, 3, "#000000", {}, 8);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(r.padded_palettes, normal.padded_palettes);
    EXPECT_EQ(r.compact_palettes, normal.compact_palettes);
    EXPECT_EQ(r.tile_palette_map, normal.tile_palette_map);
    EXPECT_EQ(err, "Clustering log written to: \"" + (not_a_folder / "ombrilane_clustering.log").string() + "\"\n");
}

TEST_F(PaletteBuild, DeterministicOnANoisyPicture) {
    std::mt19937 random(4);
    auto picture = testing::make_picture(64, 48, [&](std::uint32_t x, std::uint32_t y) {
        auto noisy = [&](int base) { return rgb333_level(static_cast<std::uint8_t>(std::clamp(base + int(random() % 60) - 30, 0, 255))); };
        return std::array<std::uint8_t, 4>{noisy(int(x * 4)), noisy(int(y * 5)), noisy(128), 255};
    });
    std::vector<std::int32_t> constraints(48, -1);
    constraints[5] = 2;
    const auto first = build_palettes_for_tiles(picture, 5, "#000000", constraints, 21);
    const std::string first_log = log_text();
    const auto again = build_palettes_for_tiles(picture, 5, "#000000", constraints, 21);
    EXPECT_EQ(again.padded_palettes, first.padded_palettes);
    EXPECT_EQ(again.tile_palette_map, first.tile_palette_map);
    EXPECT_EQ(log_text(), first_log);
    EXPECT_EQ(first.tile_palette_map.size(), 48u);
    // Every tile's palette is one of the palettes in use, and palettes are compact and ordered.
    for (const auto& p : first.compact_palettes) {
        EXPECT_EQ(p[0], "#000000");
        EXPECT_TRUE(std::is_sorted(p.begin() + 1, p.end()));
        EXPECT_LE(p.size(), 16u);
    }
}

}  // namespace
}  // namespace ombrilane
