#include "engine/dither_mask.h"

#include <gtest/gtest.h>

#include "support/test_pictures.h"

namespace ombrilane {
namespace {

TEST(ResizeMask, KeepRatioCentresTheFittedArea) {
    struct Case { std::uint32_t mw, mh, tw, th, fx0, fx1, fy0, fy1; };  // fitted [x0,x1) x [y0,y1)
    const Case cases[] = {
        {200, 100, 256, 256, 0, 256, 64, 192},  // wider: fh 128, oy 64
        {100, 100, 256, 128, 64, 192, 0, 128},  // r = 1 not above t = 2: fw 128, ox 64
        {100, 100, 64, 64, 0, 64, 0, 64},
    };
    for (const Case& c : cases) {
        const std::vector<std::uint8_t> mask(std::size_t{c.mw} * c.mh, 0);
        const auto scaled = resize_mask(mask, c.mw, c.mh, c.tw, c.th, true);
        ASSERT_EQ(scaled.size(), std::size_t{c.tw} * c.th);
        for (std::uint32_t y = 0; y < c.th; ++y) {
            for (std::uint32_t x = 0; x < c.tw; ++x) {
                const bool inside = x >= c.fx0 && x < c.fx1 && y >= c.fy0 && y < c.fy1;
                ASSERT_EQ(scaled[y * c.tw + x], inside ? 0 : 255) << c.mw << "x" << c.mh << " at " << x << "," << y;
            }
        }
    }
}

TEST(ResizeMask, SamplesTheNearestSourceByte) {
    // Keep ratio, 2x1 into 4x4: fw 4, fh 2, oy 1; source column x * 2 / 4.
    const std::vector<std::uint8_t> wide = {0, 100};
    const std::vector<std::uint8_t> expected = {255, 255, 255, 255, 0, 0, 100, 100, 0, 0, 100, 100, 255, 255, 255, 255};
    EXPECT_EQ(resize_mask(wide, 2, 1, 4, 4, true), expected);
    // Stretch with equal sizes copies; stretch 2x2 into 4x2 doubles the columns.
    const std::vector<std::uint8_t> square = {1, 2, 3, 4};
    EXPECT_EQ(resize_mask(square, 2, 2, 2, 2, false), square);
    EXPECT_EQ(resize_mask(square, 2, 2, 4, 2, false), (std::vector<std::uint8_t>{1, 1, 2, 2, 3, 3, 4, 4}));
}

TEST(ResizeMask, ShortOrMissingMasksLeaveNoDither) {
    // A mask shorter than its stated size: bytes beyond it stay 255.
    const std::vector<std::uint8_t> short_mask = {0, 0, 0};
    EXPECT_EQ(resize_mask(short_mask, 2, 2, 2, 2, false), (std::vector<std::uint8_t>{0, 0, 0, 255}));
    EXPECT_EQ(resize_mask(short_mask, 2, 2, 2, 2, true), (std::vector<std::uint8_t>{0, 0, 0, 255}));
    // Zero sizes divide by zero in the fit; nothing is copied and nothing breaks.
    for (bool keep : {true, false}) {
        EXPECT_EQ(resize_mask({}, 0, 0, 2, 1, keep), (std::vector<std::uint8_t>{255, 255})) << keep;
        EXPECT_EQ(resize_mask(short_mask, 3, 0, 2, 1, true), (std::vector<std::uint8_t>{255, 255}));
        EXPECT_TRUE(resize_mask(short_mask, 2, 2, 0, 5, keep).empty()) << keep;
    }
}

TEST(ResizeMask, SizeThatWrapsNeverWritesBeyondTheMask) {
    // 65536 x 65537 wraps to 65536 bytes: one row, still filled from the mask.
    const std::vector<std::uint8_t> mask = {0};
    for (bool keep : {true, false}) {
        const auto scaled = resize_mask(mask, 1, 1, 65536, 65537, keep);
        ASSERT_EQ(scaled.size(), 65536u) << keep;
        EXPECT_EQ(scaled.front(), 0) << keep;
        EXPECT_EQ(scaled.back(), 0) << keep;
    }
}

TEST(CombineWithMask, BytesBelow128TakeTheDitheredPixel) {
    auto solid = [](std::uint8_t v) {
        return testing::make_picture(3, 1, [v](std::uint32_t, std::uint32_t) { return std::array<std::uint8_t, 4>{v, v, v, v}; });
    };
    const RgbaPicture dithered = solid(1), plain = solid(2);
    const std::vector<std::uint8_t> mask = {127, 128};  // the third pixel lies beyond the mask
    const RgbaPicture out = combine_with_mask(dithered, plain, mask);
    EXPECT_EQ(out.pixels, (std::vector<std::uint8_t>{1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2}));
}

TEST(CombineTilesWithMask, EachPixelTakesTheIndexOfThePictureItComesFrom) {
    // Two tiles side by side: the dithered pictures' pixels have index 9 (or 6), the plain
    // ones index 3; the second tile is known to only one of the two.
    auto tiles_of = [](std::uint32_t first, std::uint32_t second, bool second_known) {
        MappedTiles tiles{std::vector<PlanarTile>(2), {true, second_known}};
        for (unsigned y = 0; y < 8; ++y) {
            const std::uint32_t a[8] = {first, first, first, first, first, first, first, first};
            const std::uint32_t b[8] = {second, second, second, second, second, second, second, second};
            set_planar_row(tiles.tiles[0], y, a);
            set_planar_row(tiles.tiles[1], y, b);
        }
        return tiles;
    };
    const MappedTiles dithered = tiles_of(9, 6, true), plain = tiles_of(3, 3, false);
    std::vector<std::uint8_t> mask(16 * 8 - 5);  // the last five pixels lie beyond the mask
    for (std::size_t p = 0; p < mask.size(); ++p) mask[p] = (p % 16 + p / 16) % 3 == 0 ? 127 : 128;

    const MappedTiles out = combine_tiles_with_mask(dithered, plain, mask, 16);
    ASSERT_EQ(out.mapped, (std::vector<bool>{true, false}));
    PlanarTile expected{};
    for (unsigned y = 0; y < 8; ++y) {
        std::uint32_t row[8];
        for (unsigned x = 0; x < 8; ++x) {
            const std::size_t p = y * 16 + x;
            row[x] = p < mask.size() && mask[p] < 128 ? 9 : 3;
        }
        set_planar_row(expected, y, row);
    }
    EXPECT_EQ(out.tiles[0], expected);
}

}  // namespace
}  // namespace ombrilane
