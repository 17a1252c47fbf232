// The conversion end to end: a 1024x512 picture with Floyd-Steinberg, a 4000x3000
// camera-sized JPEG shrunk with Lanczos (with the peak memory it adds), camera and phone
// JPEGs fitted into 1024x512 as the page asks by default, and a console-sized PNG whose
// time is mostly the fixed costs of a conversion.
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
#include "photo_like.h"
#include "support/test_pictures.h"

namespace {

using ombrilane::ConversionRequest;
using ombrilane::ImageFormat;

using ombrilane::bench::photo_like;

struct Fixtures {
    ombrilane::testing::TempDir dir;
    std::filesystem::path png = dir / "photo.png";
    std::filesystem::path jpeg = dir / "camera.jpg";
    std::filesystem::path camera24 = dir / "camera24.jpg";
    std::filesystem::path phone2 = dir / "phone2.jpg";
    std::filesystem::path small_png = dir / "small.png";
    Fixtures() {
        ombrilane::testing::write_bytes(png, ombrilane::testing::encode_fixture(photo_like(1024, 512), ImageFormat::png));
        ombrilane::testing::write_bytes(jpeg,
                                        ombrilane::testing::encode_fixture(photo_like(4000, 3000), ImageFormat::jpeg));
        ombrilane::testing::write_bytes(camera24,
                                        ombrilane::testing::encode_fixture(photo_like(6000, 4000), ImageFormat::jpeg));
        ombrilane::testing::write_bytes(phone2,
                                        ombrilane::testing::encode_fixture(photo_like(1920, 1080), ImageFormat::jpeg));
        ombrilane::testing::write_bytes(small_png,
                                        ombrilane::testing::encode_fixture(photo_like(256, 224), ImageFormat::png));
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

// Lanczos, keep ratio, 16 palettes, Floyd-Steinberg, into 1024x512.
ConversionRequest fitted(const std::filesystem::path& path) {
    ConversionRequest r = request(path, "lanczos", "floyd");
    r.keep_ratio = true;
    return r;
}

void BM_Camera6000x4000JpegKeepRatioFloyd(benchmark::State& state) { run(state, fitted(fixtures().camera24)); }

void BM_Phone1920x1080JpegKeepRatioFloyd(benchmark::State& state) { run(state, fitted(fixtures().phone2)); }

void BM_Png256x224NoDither(benchmark::State& state) {
    ConversionRequest r = request(fixtures().small_png, "lanczos", "none");
    r.target_width = 256;
    r.target_height = 224;
    run(state, r);
}

BENCHMARK(BM_Photo1024x512Floyd)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Camera4000x3000JpegLanczos)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Camera6000x4000JpegKeepRatioFloyd)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Phone1920x1080JpegKeepRatioFloyd)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Png256x224NoDither)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
