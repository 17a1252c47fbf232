// Decoding a run_conversion request whose dither mask covers a 4000 x 3000 picture:
// twelve million numbers in the JSON text. Reports the time per decode and the memory
// the decoding allocates beyond the text, per mask entry.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <malloc.h>
#include <new>
#include <string>

#include "app/commands.h"
#include "masked_request.h"

namespace {

std::atomic<std::size_t> live_bytes{0};
std::atomic<std::size_t> peak_bytes{0};

void note_allocation(std::size_t size) {
    const std::size_t now = live_bytes.fetch_add(size) + size;
    std::size_t peak = peak_bytes.load();
    while (now > peak && !peak_bytes.compare_exchange_weak(peak, now)) {
    }
}

// A mask as the editor draws it: runs of 0 and 255.
std::string conversion_request_text() {
    return bench::masked_conversion_request(512, 384, 12345, [](std::size_t x, std::size_t y) {
        return ((y * bench::kMaskWidth + x) / 1000) % 3 == 0;
    });
}

void BM_DecodeConversionRequestWithLargeMask(benchmark::State& state) {
    const std::string text = conversion_request_text();
    double bytes_per_entry = 0;
    for (auto _ : state) {
        ombrilane::ConversionRequest request;
        const std::size_t before = live_bytes.load();
        peak_bytes.store(before);
        const auto decoded = ombrilane::decode_conversion_request(text, request);
        bytes_per_entry = static_cast<double>(peak_bytes.load() - before) / bench::kMaskEntries;
        if (!decoded || request.dither_mask.size() != bench::kMaskEntries) state.SkipWithError("decoding failed");
        benchmark::DoNotOptimize(request.dither_mask.data());
    }
    state.counters["text_MB"] = static_cast<double>(text.size()) / 1e6;
    state.counters["bytes_per_entry"] = bytes_per_entry;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_DecodeConversionRequestWithLargeMask)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

// Allocation accounting for the memory figure, by the allocator's own block sizes.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    void* block = std::malloc(size == 0 ? 1 : size);
    if (!block) throw std::bad_alloc();
    note_allocation(malloc_usable_size(block));
    return block;
}
void operator delete(void* block) noexcept {
    if (!block) return;
    live_bytes.fetch_sub(malloc_usable_size(block));
    std::free(block);
}
void operator delete(void* block, std::size_t) noexcept { operator delete(block); }

BENCHMARK_MAIN();
