// Picture bytes as they come in a file or from the page: decoded from memory (format
// from the signature) and loaded from a file under each extension (format from the name).
#include <cstdint>
#include <fstream>
#include <span>

#include "engine/image_io.h"
#include "fuzz_scratch.h"

using namespace ombrilane;

namespace {

constexpr const char* kExtensions[] = {"png", "jpg", "gif", "bmp", "webp"};

void check_shape(const RgbaPicture& picture) {
    if (picture.width == 0 || picture.height == 0) fuzzing::broken("a decoded picture without pixels");
    if (picture.pixels.size() != std::size_t{picture.width} * picture.height * 4)
        fuzzing::broken("pixel bytes do not match the size");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    const auto from_memory = decode_image_from_memory(bytes);
    if (from_memory) check_shape(*from_memory);
    else if (from_memory.error().empty()) fuzzing::broken("a failure without a text");

    const auto signature = format_from_signature(bytes);
    for (const char* extension : kExtensions) {
        const auto path = fuzzing::scratch_dir() / (std::string("input.") + extension);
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
