// Coverage for libFuzzer from g++'s -fsanitize-coverage=trace-pc: every basic block calls
// __sanitizer_cov_trace_pc, which bumps a counter picked by hashing its return address.
// libFuzzer reads those counters as if they were clang's inline 8-bit counters.
#include <cstddef>
#include <cstdint>

extern "C" __attribute__((weak)) void __sanitizer_cov_8bit_counters_init(std::uint8_t* begin, std::uint8_t* end);

namespace {

// Several times the basic blocks of the back end, so that collisions stay rare.
constexpr std::size_t kCounterCount = std::size_t{1} << 18;
alignas(64) std::uint8_t counters[kCounterCount];

// Runs before main, as clang's own module constructors do; programs without libFuzzer
// (the seed writer, the harness) have no one to tell.
__attribute__((constructor, no_sanitize_coverage)) void register_counters() {
    if (__sanitizer_cov_8bit_counters_init) __sanitizer_cov_8bit_counters_init(counters, counters + kCounterCount);
}

}  // namespace

// Never instrumented itself, whichever way the file is built.
extern "C" __attribute__((no_sanitize_address, no_sanitize_undefined, no_sanitize_coverage)) void
__sanitizer_cov_trace_pc() {
    const auto pc = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
    const std::uint64_t h = static_cast<std::uint64_t>(pc) * 0x9E3779B97F4A7C15ull;
    ++counters[h >> (64 - 18)];
}

// g++ also reports floating-point comparisons, which libFuzzer has no use for.
extern "C" __attribute__((no_sanitize_coverage)) void __sanitizer_cov_trace_cmpf(float, float) {}
extern "C" __attribute__((no_sanitize_coverage)) void __sanitizer_cov_trace_cmpd(double, double) {}
