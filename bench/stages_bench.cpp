// The stages of a conversion one by one, on the pictures of the conversion benchmarks:
// decoding a phone and a camera JPEG and the two PNGs, fitting the JPEGs into 1024x512,
// encoding the preview PNG and writing the result as JSON. Palette building, palette
// application and the tile pass have benchmarks of their own.
#include <benchmark/benchmark.h>

#include <vector>

#include "app/json_write.h"
#include "engine/base64.h"
#include "engine/image_io.h"
#include "engine/image_prep.h"
#include "engine/palette_apply.h"
#include "engine/resample.h"
#include "photo_like.h"

namespace {

using namespace ombrilane;

const std::vector<std::uint8_t>& jpeg_of(std::uint32_t width, std::uint32_t height) {
    static std::vector<std::uint8_t> phone, camera;
    auto& bytes = width == 1920 ? phone : camera;
    if (bytes.empty()) bytes = testing::encode_fixture(bench::photo_like(width, height), ImageFormat::jpeg);
    return bytes;
}

void BM_DecodeJpeg(benchmark::State& state) {
    const auto& bytes = jpeg_of(static_cast<std::uint32_t>(state.range(0)), static_cast<std::uint32_t>(state.range(1)));
    for (auto _ : state) {
        auto picture = decode_image(bytes, ImageFormat::jpeg);
        if (!picture) state.SkipWithError(picture.error().c_str());
        benchmark::DoNotOptimize(picture);
    }
}
BENCHMARK(BM_DecodeJpeg)->Args({1920, 1080})->Args({6000, 4000})->Unit(benchmark::kMillisecond);

// Decoding the console-sized and the 1024x512 PNG of the conversion benchmarks.
void BM_DecodePng(benchmark::State& state) {
    static const std::vector<std::uint8_t> small = testing::encode_fixture(bench::photo_like(256, 224), ImageFormat::png);
    static const std::vector<std::uint8_t> large = testing::encode_fixture(bench::photo_like(1024, 512), ImageFormat::png);
    const auto& bytes = state.range(0) == 256 ? small : large;
    for (auto _ : state) {
        auto picture = decode_image(bytes, ImageFormat::png);
        if (!picture) state.SkipWithError(picture.error().c_str());
        benchmark::DoNotOptimize(picture);
    }
}
BENCHMARK(BM_DecodePng)->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond);

// The fit into 1024x512 with Lanczos, keep ratio on (the resampling and the canvas), up to
// the 8-bit RGBA picture the curve is applied to.
void BM_ResizeStage(benchmark::State& state) {
    const auto& bytes = jpeg_of(static_cast<std::uint32_t>(state.range(0)), static_cast<std::uint32_t>(state.range(1)));
    const DecodedPicture decoded = decode_image(bytes, ImageFormat::jpeg).value();
    for (auto _ : state) {
        state.PauseTiming();
        DecodedPicture copy = decoded;  // the conversion hands its decoded picture over
        state.ResumeTiming();
        RgbaPicture fitted =
            fit_to_rgba8(std::move(copy), 1024, 512, ResizeFilter::lanczos3, true, Rgba{0, 0, 0, 255});
        benchmark::DoNotOptimize(fitted);
    }
}
BENCHMARK(BM_ResizeStage)->Args({1920, 1080})->Args({6000, 4000})->Unit(benchmark::kMillisecond);

// The resampler alone on a picture with alpha, the other road through it.
void BM_ResampleRgba(benchmark::State& state) {
    const DecodedPicture source = from_rgba8(bench::photo_like(1920, 1080));
    for (auto _ : state) {
        DecodedPicture out = resample(source, 910, 512, ResizeFilter::lanczos3);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_ResampleRgba)->Unit(benchmark::kMillisecond);

// A converted 1024x512 picture: every tile holds only its palette's colours.
const RgbaPicture& converted_picture() {
    static const RgbaPicture picture = [] {
        const RgbaPicture photo = bench::photo_like(1024, 512);
        std::vector<Palette> palettes;
        for (int p = 0; p < 16; ++p) {
            Palette palette{"#000000"};
            for (int e = 1; e < 16; ++e)
                palette.push_back(colour_string(rgb333_level(static_cast<std::uint8_t>(p * 16 + e * 9)),
                                                rgb333_level(static_cast<std::uint8_t>(e * 17)),
                                                rgb333_level(static_cast<std::uint8_t>(255 - p * 13))));
            palettes.push_back(palette);
        }
        std::vector<std::uint64_t> map(8192);
        for (std::size_t t = 0; t < map.size(); ++t) map[t] = (t / 7 + t % 128 / 11) % 16;
        return apply_tile_palettes_with_dither(photo, palettes, map, std::vector<bool>(8192, false), "floyd");
    }();
    return picture;
}

void BM_EncodePreviewPng(benchmark::State& state) {
    const RgbaPicture& picture = converted_picture();
    std::size_t size = 0;
    for (auto _ : state) {
        auto png = encode_png(picture);
        size = png ? png->size() : 0;
        benchmark::DoNotOptimize(png);
    }
    state.counters["png_KiB"] = static_cast<double>(size) / 1024.0;
}
BENCHMARK(BM_EncodePreviewPng)->Unit(benchmark::kMillisecond);

// The result of a 1024x512 conversion written as the command's JSON answer.
void BM_ConversionResultToJson(benchmark::State& state) {
    ConversionResult result;
    result.preview_base64 = base64_encode(encode_png(converted_picture()).value());
    result.palettes.assign(16, std::vector<std::string>(16, "#246DB6"));
    result.tile_count = 8192;
    result.unique_tile_count = 8000;
    for (std::uint64_t t = 0; t < 8192; ++t) {
        result.tile_palette_map.push_back(t % 16);
        result.empty_tiles.push_back(t % 64 == 0);
        result.tile_to_unique.push_back(t < 8000 ? t : 0);
    }
    for (auto _ : state) {
        std::string text = to_json(result);
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_ConversionResultToJson)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
