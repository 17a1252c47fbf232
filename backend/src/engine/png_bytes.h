#pragma once
// What the engine's PNG readers and writers share: the file's signature, and libdeflate's
// compressor and decompressor owned by a unique_ptr.
#include <libdeflate.h>

#include <array>
#include <cstdint>
#include <memory>

namespace ombrilane {

inline constexpr std::array<std::uint8_t, 8> kPngSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

struct CompressorFree {
    void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};
struct DecompressorFree {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};
using DeflateCompressor = std::unique_ptr<libdeflate_compressor, CompressorFree>;
using DeflateDecompressor = std::unique_ptr<libdeflate_decompressor, DecompressorFree>;

}  // namespace ombrilane
