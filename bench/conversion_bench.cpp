// The conversion end to end: a 1024x512 picture with Floyd-Steinberg, and a 4000x3000
// camera-sized JPEG shrunk with Lanczos, with the peak memory the latter adds.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <memory>

#include "engine/conversion.h"
#include "engine/image_io.h"
#include "support/test_pictures.h"

namespace {

using ombrilane::ConversionRequest;
using ombrilane::ImageFormat;

// Smooth shapes with a little deterministic grain, so that it compresses and quantises
// like a photograph rather than like a flat test card.
ombrilane::RgbaPicture photo_like(std::uint32_t width, std::uint32_t height) {
    std::uint32_t grain = 12345;
    return ombrilane::testing::make_picture(width, height, [&](std::uint32_t x, std::uint32_t y) {
        grain = grain * 1103515245u + 12345u;
        int noise = static_cast<int>((grain >> 16) % 13) - 6;
        double fx = x * 1024.0 / width, fy = y * 512.0 / height;
        auto channel = [&](double v) {
            return static_cast<std::uint8_t>(std::clamp(static_cast<int>(v) + noise, 0, 255));
        };
        return std::array<std::uint8_t, 4>{channel(128 + 100 * std::sin(fx / 97.0) * std::cos(fy / 53.0)),
                                           channel(120 + 90 * std::cos((fx + fy) / 151.0)),
                                           channel(60 + 0.15 * fx + 40 * std::sin(fy / 31.0)), 255};
    });
}

struct Fixtures {
    ombrilane::testing::TempDir dir;
    std::filesystem::path png = dir / "photo.png";
    std::filesystem::path jpeg = dir / "camera.jpg";
    Fixtures() {
        ombrilane::testing::write_bytes(png, ombrilane::testing::encode_fixture(photo_like(1024, 512), ImageFormat::png));
        ombrilane::testing::write_bytes(jpeg,
                                        ombrilane::testing::encode_fixture(photo_like(4000, 3000), ImageFormat::jpeg));
        malloc_trim(0);  // give the fixture pictures back before memory is measured
    }
};

Fixtures& fixtures() {
    static Fixtures f;
    return f;
}

ConversionRequest request(const std::filesystem::path& path, const char* filter, const char* dither) {
    ConversionRequest r;
    r.input_path = path.string();
    r.resize_method = filter;
    r.palette_count = 16;
    r.dither_mode = dither;
    r.background_color = "#000000";
    r.target_width = 1024;
    r.target_height = 512;
    r.seed = 7;
    return r;
}

void run(benchmark::State& state, const ConversionRequest& r) {
    for (auto _ : state) {
        auto result = ombrilane::run_conversion(r, nullptr);
        if (!result) state.SkipWithError(result.error().c_str());
        benchmark::DoNotOptimize(result);
    }
}

// Peak resident memory (KiB) of a child that runs `work` once, so that the figure is the
// conversion's own and not the earlier high-water mark of this process.
long child_peak_kib(bool convert, const ConversionRequest& r) {
    pid_t pid = fork();
    if (pid == 0) {
        if (convert) {
            auto result = ombrilane::run_conversion(r, nullptr);
            _exit(result ? 0 : 1);
        }
        _exit(0);
    }
    int status = 0;
    rusage usage{};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return -1;
    return usage.ru_maxrss;
}

void BM_Photo1024x512Floyd(benchmark::State& state) {
    run(state, request(fixtures().png, "lanczos", "floyd"));
}

void BM_Camera4000x3000JpegLanczos(benchmark::State& state) {
    ConversionRequest r = request(fixtures().jpeg, "lanczos", "none");
    long base = child_peak_kib(false, r);
    long peak = child_peak_kib(true, r);
    run(state, r);
    const double decoded_rgba_mib = 4000.0 * 3000 * 4 / (1 << 20);
    state.counters["peak_added_MiB"] = (peak - base) / 1024.0;
    state.counters["decoded_rgba_MiB"] = decoded_rgba_mib;
    state.counters["peak_ratio"] = (peak - base) / 1024.0 / decoded_rgba_mib;
}

BENCHMARK(BM_Photo1024x512Floyd)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Camera4000x3000JpegLanczos)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
