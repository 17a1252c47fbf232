// The binary and text exports of a full-size preview: 1024x512 pixels, 8192 tiles, nearly
// all distinct, sixteen palettes of sixteen colours, a 128x64 BAT.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>

#include "engine/colour.h"
#include "engine/image_io.h"
#include "export/asm_export.h"
#include "export/binary_export.h"
#include "support/test_pictures.h"

namespace {

using namespace ombrilane;

// The inputs of both export requests. The tile map and the empty flags hold one entry per 8x8
// tile, 128 x 64 = 8192 in all.
struct Preview {
    std::vector<std::uint8_t> png;
    std::vector<Palette> palettes;
    std::vector<std::uint64_t> tile_palette_map;
    std::vector<bool> empty_tiles;
};

// Built on the first call and kept for the whole run. The fixed seed gives the same palettes and
// pixels on every run, so timings compare across runs.
const Preview& preview() {
    static const Preview p = [] {
        Preview made;
        std::mt19937 random(12345);
        auto next = [&random] { return static_cast<std::uint32_t>(random()); };
        for (int p = 0; p < 16; ++p) {
            // Entry 0 of every palette is black. The other fifteen entries come from the three low
            // bytes of one random word each, passed through rgb333_level.
            Palette palette{"#000000"};
            for (int e = 1; e < 16; ++e) {
                const std::uint32_t v = next();
                palette.push_back(
                    colour_string(rgb333_level(v & 255), rgb333_level((v >> 8) & 255), rgb333_level((v >> 16) & 255)));
            }
            made.palettes.push_back(palette);
        }
        constexpr std::uint32_t kWidth = 1024, kHeight = 512, kTilesX = kWidth / 8;
        std::vector<std::uint8_t> index(std::size_t{kWidth} * kHeight);
        // Each pixel draws a random index from 0 to 15 in its tile's palette, so almost no two
        // tiles match.
        for (auto& i : index) i = static_cast<std::uint8_t>(next() & 15);
        const RgbaPicture picture = testing::make_picture(kWidth, kHeight, [&](std::uint32_t x, std::uint32_t y) {
            // For example, pixel (17, 9) lies in tile 1 * 128 + 2 = 130 and is drawn with palette
            // 130 % 16 = 2.
            const std::uint32_t tile = (y / 8) * kTilesX + x / 8;
            const auto colour = parse_hex_color(made.palettes[tile % 16][index[std::size_t{y} * kWidth + x]]).value();
            return std::array<std::uint8_t, 4>{colour.r, colour.g, colour.b, 255};
        });
        made.png = encode_png(picture).value();
        for (std::uint32_t t = 0; t < 8192; ++t) {
            // This must match the `tile % 16` used to draw the picture, or the export would see
            // colours outside the tile's palette.
            made.tile_palette_map.push_back(t % 16);
            // Every 64th tile is flagged empty, which makes 128 of the 8192 tiles.
            made.empty_tiles.push_back(t % 64 == 0);  // a few empty tiles
        }
        return made;
    }();
    return p;
}

// Times one export of the request; stops with an error if it fails or merges the
// nearly distinct tiles.
template <class Request, class Export>
void time_export(benchmark::State& state, const Request& request, Export run_export) {
    for (auto _ : state) {
        auto result = run_export(request);
        // Fewer than 8000 unique tiles out of 8192 means distinct tiles were merged. The break
        // ends the timing at the first bad result.
        if (!result || result->unique_tile_count < 8000) {
            state.SkipWithError(result ? ("only " + std::to_string(result->unique_tile_count) + " unique tiles").c_str()
                                       : result.error().c_str());
            break;
        }
        benchmark::DoNotOptimize(result);
    }
}

void BM_ExportBinaries(benchmark::State& state) {
    const Preview& p = preview();
    // The fields are filled by position, so they follow the declaration order of
    // BinaryExportRequest.
    BinaryExportRequest request{
        p.png, p.palettes, p.tile_palette_map, p.empty_tiles, 0x4000, false, false, false, 128, 64, 0, 0};
    time_export(state, request, export_binaries);
}
BENCHMARK(BM_ExportBinaries)->Unit(benchmark::kMillisecond);

void BM_ExportPlainText(benchmark::State& state) {
    const Preview& p = preview();
    PlainTextExportRequest request{p.png, p.palettes, p.tile_palette_map, p.empty_tiles, 0x4000, 128, 64, 0, 0};
    time_export(state, request, export_plain_text);
}
BENCHMARK(BM_ExportPlainText)->Unit(benchmark::kMillisecond);

}  // namespace

// main is written out so that standard error is redirected before any benchmark runs; it returns 1
// if the redirect fails.
int main(int argc, char** argv) {
    // The binary export traces every new tile to standard error; keep the report readable.
    if (!std::freopen("/dev/null", "w", stderr)) return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
