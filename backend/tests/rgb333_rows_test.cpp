// The row loops against the level table, pixel by pixel, on every instruction set.
#include "engine/rgb333_rows.h"

#include <gtest/gtest.h>
#include <hwy/targets.h>

#include <random>
#include <string>
#include <vector>

#include "engine/pce_hardware.h"
#include "support/instruction_sets.h"

namespace ombrilane {
namespace {

// Every channel value in every channel, levels among them, alpha 0 now and then, and
// rows of every length up to well past the widest vector.
std::vector<std::uint8_t> sample_pixels(std::size_t count, std::mt19937& rng) {
    std::vector<std::uint8_t> pixels(4 * count);
    for (std::size_t i = 0; i < count; ++i) {
        for (int c = 0; c < 3; ++c)
            pixels[4 * i + c] =
                rng() % 2 ? kRgb333Levels[rng() % 8] : static_cast<std::uint8_t>((i * 7 + c * 85) % 256);
        pixels[4 * i + 3] = static_cast<std::uint8_t>(rng() % 4 == 0 ? 0 : rng() % 256);
    }
    return pixels;
}

std::uint16_t literal_grid_index(const std::uint8_t* px) {
    unsigned position[3];
    for (int c = 0; c < 3; ++c) {
        position[c] = 8;
        for (unsigned k = 0; k < 8; ++k)
            if (kRgb333Levels[k] == px[c]) position[c] = k;
        if (position[c] == 8) return kOffGridPixel;
    }
    return static_cast<std::uint16_t>(position[0] * 64 + position[1] * 8 + position[2]);
}

TEST(Rgb333Rows, EveryInstructionSetGivesTheTablesLevels) {
    const std::vector<std::int64_t> targets = testing::instruction_sets_here();
    ASSERT_GE(targets.size(), 2u) << "a single instruction set proves nothing";
    std::mt19937 rng(2);
    const Rgba colour0{200, 17, 90, 255};
    for (std::size_t count : {0u, 1u, 7u, 31u, 33u, 64u, 256u, 1027u}) {
        const std::vector<std::uint8_t> in = sample_pixels(count, rng);
        for (std::int64_t target : targets) {
            restrict_simd_targets_for_test(target);
            const std::string where = std::string(hwy::TargetName(target)) + ", " + std::to_string(count) + " pixels";
            std::vector<std::uint8_t> out(in.size(), 1);
            quantise_rows(in.data(), out.data(), count, colour0);
            std::vector<std::uint8_t> in_place = in;
            quantise_rows(in_place.data(), in_place.data(), count, colour0);
            EXPECT_EQ(in_place, out) << where;
            std::vector<std::uint16_t> grid(count, 1);
            grid_indices(in.data(), grid.data(), count);
            for (std::size_t i = 0; i < count; ++i) {
                const std::uint8_t* p = &in[4 * i];
                const bool clear = p[3] == 0;
                EXPECT_EQ(out[4 * i], kRgb333LevelOf[clear ? colour0.r : p[0]]) << where << " pixel " << i;
                EXPECT_EQ(out[4 * i + 1], kRgb333LevelOf[clear ? colour0.g : p[1]]) << where << " pixel " << i;
                EXPECT_EQ(out[4 * i + 2], kRgb333LevelOf[clear ? colour0.b : p[2]]) << where << " pixel " << i;
                EXPECT_EQ(out[4 * i + 3], 255) << where << " pixel " << i;
                EXPECT_EQ(grid[i], literal_grid_index(p)) << where << " pixel " << i;
            }
        }
        restrict_simd_targets_for_test(0);
    }
}

// Each of the 256 values of a channel, in each lane of a vector: the level it snaps to,
// and whether it is a level itself.
TEST(Rgb333Rows, EveryChannelValueOnEveryInstructionSet) {
    std::vector<std::uint8_t> in;
    for (int shift = 0; shift < 5; ++shift) {  // one more pixel in front each time: every value in other lanes
        in.insert(in.end(), {1, 2, 3, 0});
        for (int v = 0; v < 256; ++v) in.insert(in.end(), {std::uint8_t(v), std::uint8_t(255 - v), 36, 255});
    }
    const std::size_t count = in.size() / 4;
    for (std::int64_t target : testing::instruction_sets_here()) {
        restrict_simd_targets_for_test(target);
        std::vector<std::uint8_t> out(in.size());
        quantise_rows(in.data(), out.data(), count, Rgba{});
        std::vector<std::uint16_t> grid(count);
        grid_indices(in.data(), grid.data(), count);
        for (std::size_t i = 0; i < count; ++i) {
            const bool clear = in[4 * i + 3] == 0;  // colour 0 is black here
            EXPECT_EQ(out[4 * i], clear ? 0 : kRgb333LevelOf[in[4 * i]])
                << hwy::TargetName(target) << " " << int(in[4 * i]);
            EXPECT_EQ(out[4 * i + 1], clear ? 0 : kRgb333LevelOf[in[4 * i + 1]]) << hwy::TargetName(target);
            EXPECT_EQ(grid[i], literal_grid_index(&in[4 * i])) << hwy::TargetName(target) << " " << int(in[4 * i]);
        }
    }
    restrict_simd_targets_for_test(0);
}

}  // namespace
}  // namespace ombrilane
