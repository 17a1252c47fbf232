/*
 * Rewrites a PNG so that its image data sit in a single IDAT chunk of stored (uncompressed)
 * deflate blocks. It walks every chunk, checking lengths and CRCs, and sizes the filtered rows
 * from IHDR. It inflates the IDAT run with libdeflate into a buffer of exactly that size, then
 * compresses it again at level 0. The chunks before and after the run are copied around the new
 * chunk, and any failed check gives nullopt.
 */
#include "engine/png_stored_data.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "engine/large_buffer.h"
#include "engine/png_bytes.h"

namespace ombrilane {

namespace {

// Beyond this the copies would cost more memory than the time saved is worth.
constexpr std::uint64_t kMaxImageDataBytes = 64u << 20;

// Chunk lengths, CRCs and IHDR fields are stored big-endian.
std::uint32_t be32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

void put_be32(std::uint8_t* out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

// Bytes of the filtered rows: a filter-type byte, then the row's samples packed.
std::optional<std::uint64_t> image_data_bytes(const std::uint8_t* ihdr) {
    const std::uint32_t width = be32(ihdr), height = be32(ihdr + 4);
    const std::uint8_t depth = ihdr[8], colour_type = ihdr[9];
    // PNG limits both dimensions to 2^31 - 1.
    if (width == 0 || height == 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF) return std::nullopt;
    // Only method 0 and non-interlaced data qualify, because interlaced passes change the row
    // layout and the byte count below.
    if (ihdr[10] != 0 || ihdr[11] != 0 || ihdr[12] != 0) return std::nullopt;  // compression, filter, interlace
    unsigned channels = 0;
    switch (colour_type) {
        case 0: channels = 1; break;
        case 2: channels = 3; break;
        case 3: channels = 1; break;
        case 4: channels = 2; break;
        case 6: channels = 4; break;
        default: return std::nullopt;
    }
    if (depth != 1 && depth != 2 && depth != 4 && depth != 8 && depth != 16) return std::nullopt;
    // Bits are rounded up to whole bytes, then one filter byte is added per row. For example,
    // width 3, RGB (3 channels), depth 8 gives 72 bits, so a 9-byte row and 10 bytes with its
    // filter byte; height 2 gives 20.
    const std::uint64_t row = (std::uint64_t{width} * channels * depth + 7) / 8;
    return std::uint64_t{height} * (row + 1);
}

}  // namespace

std::optional<LargeBuffer<std::uint8_t>> png_with_stored_image_data(std::span<const std::uint8_t> file,
                                                                    std::size_t max_chunk_bytes) {
    if (file.size() < kPngSignature.size() || std::memcmp(file.data(), kPngSignature.data(), kPngSignature.size()) != 0)
        return std::nullopt;

    // Every chunk up to IEND: lengths inside the file, CRCs right, one run of IDAT chunks.
    std::size_t at = kPngSignature.size(), idat_begin = 0, idat_end = 0, end = 0;
    std::uint64_t compressed = 0;
    std::optional<std::uint64_t> raw_bytes;
    bool first = true;
    while (end == 0) {
        // Each chunk needs 12 bytes of length, type and CRC. Since `at` never passes the file
        // size, the subtraction cannot wrap.
        if (file.size() - at < 12) return std::nullopt;
        const std::uint32_t length = be32(&file[at]);
        if (length > 0x7FFFFFFF || length > max_chunk_bytes || file.size() - at - 12 < length) return std::nullopt;
        const std::uint8_t* type = &file[at + 4];
        // The CRC covers the type and data (length + 4 bytes) and is stored right after the data.
        if (static_cast<std::uint32_t>(libdeflate_crc32(0, type, length + 4)) != be32(type + 4 + length))
            return std::nullopt;
        const bool is_idat = std::memcmp(type, "IDAT", 4) == 0;
        if (first) {
            // IHDR must be the first chunk and exactly 13 bytes long.
            if (std::memcmp(type, "IHDR", 4) != 0 || length != 13) return std::nullopt;
            raw_bytes = image_data_bytes(type + 4);
            if (!raw_bytes || *raw_bytes > kMaxImageDataBytes) return std::nullopt;
            first = false;
        }
        if (is_idat) {
            // An IDAT that does not start where the previous one ended means another chunk came
            // between them.
            if (idat_end != 0 && idat_end != at) return std::nullopt;  // a second run
            // Real chunk offsets are at least the signature size, so 0 can mean no IDAT yet.
            if (idat_begin == 0) idat_begin = at;
            idat_end = at + 12 + length;
            compressed += length;
        }
        if (std::memcmp(type, "IEND", 4) == 0) end = at + 12 + length;
        at += 12 + std::size_t{length};
    }
    if (idat_begin == 0) return std::nullopt;

    // One IDAT chunk is inflated where it lies; several are joined first.
    LargeBuffer<std::uint8_t> joined;
    std::span<const std::uint8_t> stream(&file[idat_begin + 8], be32(&file[idat_begin]));
    // With a single chunk, its end is the run's end, so its data are inflated in place without
    // copying.
    if (idat_begin + 12 + stream.size() != idat_end) {
        joined.reserve(compressed);
        for (std::size_t c = idat_begin; c < idat_end;) {
            const std::uint32_t length = be32(&file[c]);
            joined.insert(joined.end(), &file[c + 8], &file[c + 8] + length);
            c += 12 + std::size_t{length};
        }
        stream = joined;
    }
    const DeflateDecompressor decompressor(libdeflate_alloc_decompressor());
    if (!decompressor) return std::nullopt;
    LargeBuffer<std::uint8_t> raw(*raw_bytes);
    std::size_t used_in = 0, used_out = 0;
    // The stream must be consumed entirely and must fill exactly the rows the header implies.
    if (libdeflate_zlib_decompress_ex(decompressor.get(), stream.data(), stream.size(), raw.data(), raw.size(),
                                      &used_in, &used_out) != LIBDEFLATE_SUCCESS ||
        used_in != stream.size() || used_out != raw.size())
        return std::nullopt;
    // Frees the joined copy before the output buffer is allocated.
    joined = {};

    // The rows go back stored, in one IDAT chunk in place of the run, written straight
    // into the new file.
    const DeflateCompressor compressor(libdeflate_alloc_compressor(0));
    if (!compressor) return std::nullopt;
    const std::size_t bound = libdeflate_zlib_compress_bound(compressor.get(), raw.size());
    if (bound > max_chunk_bytes) return std::nullopt;
    // Sized for the worst case of the stored stream and trimmed once the real size is known.
    LargeBuffer<std::uint8_t> out(idat_begin + 12 + bound + (file.size() - idat_end));
    std::memcpy(out.data(), file.data(), idat_begin);
    std::uint8_t* chunk = out.data() + idat_begin;
    std::memcpy(chunk + 4, "IDAT", 4);
    const std::size_t stored = libdeflate_zlib_compress(compressor.get(), raw.data(), raw.size(), chunk + 8, bound);
    // A return of 0 means the stream did not fit in `bound` bytes.
    if (stored == 0) return std::nullopt;
    // `stored` is at most `bound`, which comes from at most 64 MiB of rows, so it fits in 32 bits.
    put_be32(chunk, static_cast<std::uint32_t>(stored));
    put_be32(chunk + 8 + stored, static_cast<std::uint32_t>(libdeflate_crc32(0, chunk + 4, stored + 4)));
    const std::size_t rest_at = idat_begin + 12 + stored;
    std::memcpy(out.data() + rest_at, file.data() + idat_end, file.size() - idat_end);
    out.resize(rest_at + (file.size() - idat_end));
    return out;
}

}  // namespace ombrilane
