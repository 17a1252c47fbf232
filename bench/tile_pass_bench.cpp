// The tile pass and palette application on a full-size 1024x512 picture.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "engine/colour.h"
#include "engine/palette_apply.h"
#include "engine/planar.h"
#include "support/test_pictures.h"

namespace {

using namespace ombrilane;

// 128 tiles across and 64 down make 8192 tiles of 8x8 pixels, which is the length of the tile map
// and of the empty flags.
constexpr std::uint32_t kWidth = 1024, kHeight = 512, kTiles = (kWidth / 8) * (kHeight / 8);

// A deterministic hash of two coordinates and a salt. The salts 1, 2 and 3 give the picture, the
// palettes and the map separate values, and those values are the same on every run.
std::uint32_t noise(std::uint32_t x, std::uint32_t y, std::uint32_t salt) {
    std::uint32_t h = x * 0x9E3779B1u ^ y * 0x85EBCA77u ^ salt * 0xC2B2AE3Du;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    return h ^ (h >> 13);
}

// Gradients plus noise: nearly every tile differs from the others (the worst case).
RgbaPicture busy_picture() {
    return testing::make_picture(kWidth, kHeight, [](std::uint32_t x, std::uint32_t y) {
        // One hash per pixel feeds all three channels through separate bit fields: up to 31 extra
        // for red and green, and up to 63 for blue.
        const std::uint32_t n = noise(x, y, 1);
        // The uint8_t cast wraps: at x = 1020 red is 255 plus noise, so noise 31 gives 286, stored
        // as 30.
        return std::array<std::uint8_t, 4>{static_cast<std::uint8_t>(x / 4 + (n & 31)),
                                           static_cast<std::uint8_t>(y / 2 + ((n >> 5) & 31)),
                                           static_cast<std::uint8_t>((x + y) / 6 + ((n >> 10) & 63)), 255};
    });
}

// Sixteen palettes of colour 0 and fifteen distinct RGB333 colours.
std::vector<Palette> sixteen_palettes() {
    std::vector<Palette> palettes;
    for (std::uint32_t p = 0; p < 16; ++p) {
        Palette palette = {"#000000"};
        for (std::uint32_t e = 1; e < 16; ++e) {
            const std::uint32_t n = noise(p, e, 2);
            // The hash's low three bytes become red, green and blue, each snapped to an RGB333
            // level.
            palette.push_back(colour_string(rgb333_level(n & 255), rgb333_level((n >> 8) & 255),
                                            rgb333_level((n >> 16) & 255)));
        }
        palettes.push_back(palette);
    }
    return palettes;
}

std::vector<std::uint64_t> tile_map() {
    std::vector<std::uint64_t> map(kTiles);
    // Each tile gets a palette number from 0 to 15, from the hash of its tile index.
    for (std::uint32_t t = 0; t < kTiles; ++t) map[t] = noise(t, 0, 3) % 16;
    return map;
}

void time_tile_pass(benchmark::State& state, const RgbaPicture& picture, const std::vector<Palette>& palettes,
                    const std::vector<std::uint64_t>& map, const std::vector<bool>& empty) {
    DEBUG_TILE_LOGGED.exchange(true);  // no trace in the timings
    std::uint64_t unique = 0;
    for (auto _ : state) {
        TilePassResult pass = run_tile_pass(picture, palettes, map, empty);
        // Only the last iteration's count reaches the counter.
        unique = pass.unique_tiles.size();
        benchmark::DoNotOptimize(pass);
    }
    state.counters["unique_tiles"] = static_cast<double>(unique);
}

void BM_TilePass(benchmark::State& state) {
    const std::vector<Palette> palettes = sixteen_palettes();
    const std::vector<std::uint64_t> map = tile_map();
    // The picture is built before the timed loop starts, and the temporary lives until the call
    // returns.
    time_tile_pass(state, busy_picture(), palettes, map, std::vector<bool>(kTiles, false));
}
BENCHMARK(BM_TilePass)->Unit(benchmark::kMillisecond);

// The real input: a converted picture, every pixel already a palette colour.
void BM_TilePassOnConvertedPicture(benchmark::State& state) {
    const std::vector<Palette> palettes = sixteen_palettes();
    const std::vector<std::uint64_t> map = tile_map();
    const std::vector<bool> empty(kTiles, false);
    // Applied once, outside the timing, with the same palettes, map and flags the pass then gets,
    // so the pass sees tiles dithered with its own palettes.
    const RgbaPicture picture = apply_tile_palettes_with_dither(busy_picture(), palettes, map, empty, "floyd");
    time_tile_pass(state, picture, palettes, map, empty);
}
BENCHMARK(BM_TilePassOnConvertedPicture)->Unit(benchmark::kMillisecond);

void BM_ApplyPalettes(benchmark::State& state) {
    const RgbaPicture picture = busy_picture();
    const std::vector<Palette> palettes = sixteen_palettes();
    const std::vector<std::uint64_t> map = tile_map();
    const std::vector<bool> empty(kTiles, false);
    // 0 picks "none", 1 picks "floyd", and any other value picks "ordered"; the label shows the
    // mode in the report.
    const char* mode = state.range(0) == 0 ? "none" : state.range(0) == 1 ? "floyd" : "ordered";
    state.SetLabel(mode);
    for (auto _ : state) {
        RgbaPicture out = apply_tile_palettes_with_dither(picture, palettes, map, empty, mode);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_ApplyPalettes)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
