// Palette building on a photo-like quantised picture: 1024x512 pixels, 8192 tiles, 16 palettes.
#include <benchmark/benchmark.h>

#include <cmath>
#include <fcntl.h>
#include <random>
#include <unistd.h>

#include "engine/colour.h"
#include "engine/palette_build.h"
#include "support/test_pictures.h"

namespace {

using namespace ombrilane;

// Smooth gradients and a few soft blobs with noise, snapped to the RGB333 grid.
RgbaPicture photo_like_picture() {
    std::mt19937 random(1234);
    std::normal_distribution<float> noise(0.0f, 10.0f);
    return testing::make_picture(1024, 512, [&](std::uint32_t x, std::uint32_t y) {
        const float fx = x / 1024.0f, fy = y / 512.0f;
        const float blob = std::exp(-((fx - 0.3f) * (fx - 0.3f) + (fy - 0.6f) * (fy - 0.6f)) * 12.0f);
        auto channel = [&](float v) {
            return rgb333_level(static_cast<std::uint8_t>(std::clamp(v * 255.0f + noise(random), 0.0f, 255.0f)));
        };
        return std::array<std::uint8_t, 4>{channel(0.2f + 0.6f * fx + 0.2f * blob),
                                           channel(0.5f + 0.4f * std::sin(fy * 6.0f + fx * 2.0f) * (1 - blob)),
                                           channel(0.8f - 0.6f * fy + 0.3f * blob), 255};
    });
}

void BM_BuildPalettesPhoto1024x512(benchmark::State& state) {
    const RgbaPicture picture = photo_like_picture();
    const std::vector<std::int32_t> constraints;
    // The log line goes to standard error at every call; keep the report readable.
    const int saved_stderr = ::dup(2);
    const int null_fd = ::open("/dev/null", O_WRONLY);
    ::dup2(null_fd, 2);
    for (auto _ : state) {
        auto result = build_palettes_for_tiles(picture, 16, "#000000", constraints, 42);
        benchmark::DoNotOptimize(result);
    }
    ::dup2(saved_stderr, 2);
    ::close(null_fd);
    ::close(saved_stderr);
}
BENCHMARK(BM_BuildPalettesPhoto1024x512)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
