// Picture bytes as they come in a file or from the page: decoded from memory (format
// from the signature) and loaded from a file under each extension (format from the name).
#include <turbojpeg.h>
#include <webp/decode.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <span>

#include "engine/image_io.h"
#include "fuzz_scratch.h"

using namespace ombrilane;

namespace {

constexpr const char* kExtensions[] = {"png", "jpg", "gif", "bmp", "webp"};

std::uint64_t le(std::span<const std::uint8_t> b, std::size_t at, int n) {
    std::uint64_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = v << 8 | b[at + i];
    return v;
}

std::uint64_t be(std::span<const std::uint8_t> b, std::size_t at, int n) {
    std::uint64_t v = 0;
    for (int i = 0; i < n; ++i) v = v << 8 | b[at + i];
    return v;
}

// The pixel count the header announces, as far as it can be read cheaply (0 when not).
std::uint64_t announced_pixels(std::span<const std::uint8_t> b) {
    const auto format = format_from_signature(b);
    if (!format) return 0;
    switch (*format) {
        case ImageFormat::png: return b.size() >= 24 ? be(b, 16, 4) * be(b, 20, 4) : 0;
        case ImageFormat::gif: return b.size() >= 10 ? le(b, 6, 2) * le(b, 8, 2) : 0;
        case ImageFormat::bmp:
            return b.size() >= 26 ? le(b, 18, 4) * static_cast<std::uint64_t>(std::llabs(
                                                        static_cast<std::int32_t>(le(b, 22, 4))))
                                  : 0;
        case ImageFormat::jpeg: {
            tjhandle tj = tjInitDecompress();
            int w = 0, h = 0, sub = 0, cs = 0;
            const bool ok = tj && tjDecompressHeader3(tj, b.data(), b.size(), &w, &h, &sub, &cs) == 0;
            if (tj) tjDestroy(tj);
            return ok ? std::uint64_t(w) * std::uint64_t(h) : 0;
        }
        case ImageFormat::webp: {
            int w = 0, h = 0;
            return WebPGetInfo(b.data(), b.size(), &w, &h) ? std::uint64_t(w) * std::uint64_t(h) : 0;
        }
    }
    return 0;
}

void check_shape(const RgbaPicture& picture) {
    if (picture.width == 0 || picture.height == 0) fuzzing::broken("a decoded picture without pixels");
    if (picture.pixels.size() != std::size_t{picture.width} * picture.height * 4)
        fuzzing::broken("pixel bytes do not match the size");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    // Headers may announce hundreds of megabytes of pixels, within the limit, from a few
    // bytes; decoding them under the sanitizers takes many seconds and finds nothing new.
    // Beyond the limit they still run: the refusal is quick.
    const std::uint64_t pixels = announced_pixels(bytes);
    if (pixels > (1u << 22) && pixels <= kMaxDecodedBytes) return 0;
    const auto from_memory = decode_image_from_memory(bytes);
    if (from_memory) check_shape(*from_memory);
    else if (from_memory.error().empty()) fuzzing::broken("a failure without a text");

    const auto signature = format_from_signature(bytes);
    // A few header bytes may announce hundreds of megabytes of pixels, within the limit:
    // decoded once, that is enough.
    const bool large = from_memory && std::uint64_t{from_memory->width} * from_memory->height > (1u << 22);
    for (const char* extension : kExtensions) {
        const auto path = fuzzing::scratch_dir() / (std::string("input.") + extension);
        if (large && signature == format_from_extension(path)) continue;
        {
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        }
        const auto loaded = load_image(path);
        if (!loaded) {
            if (loaded.error().empty()) fuzzing::broken("a failure without a text");
            continue;
        }
        const RgbaPicture picture = to_rgba8(*loaded);
        check_shape(picture);
        // The same decoder on the same bytes, by name or by signature, sees the same picture.
        if (signature && signature == format_from_extension(path)) {
            if (!from_memory) fuzzing::broken("decodes from a file but not from memory");
            if (from_memory->width != picture.width || from_memory->height != picture.height ||
                from_memory->pixels != picture.pixels)
                fuzzing::broken("file and memory decoding differ");
        }
    }
    return 0;
}
