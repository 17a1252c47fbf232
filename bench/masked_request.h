#pragma once

// The text of a run_conversion request as the page writes it (no blanks), with a dither
// mask over a 4000 x 3000 picture: twelve million entries, about 40 MB of JSON.
#include <cstddef>
#include <string>

namespace bench {

constexpr std::size_t kMaskWidth = 4000;
constexpr std::size_t kMaskHeight = 3000;
constexpr std::size_t kMaskEntries = kMaskWidth * kMaskHeight;

// `painted(x, y)` tells whether the entry at (x, y) is 255 (no dithering) rather than 0.
template <class Painted>
std::string masked_conversion_request(unsigned target_width, unsigned target_height, int seed, Painted painted) {
    std::string text =
        R"({"inputPath":"/pictures/photo.jpg","resizeMethod":"lanczos","paletteCount":16,"ditherMode":"floyd",)"
        R"("backgroundColor":"#000000","keepRatio":true,"curveLut":[)";
    for (int i = 0; i < 256; ++i) text += std::to_string(i) + (i < 255 ? "," : "");
    text += R"(],"targetWidth":)" + std::to_string(target_width) + R"(,"targetHeight":)" +
            std::to_string(target_height) + R"(,"useDitherMask":true,"ditherMask":[)";
    text.reserve(text.size() + kMaskEntries * 4 + 256);
    for (std::size_t y = 0; y < kMaskHeight; ++y) {
        for (std::size_t x = 0; x < kMaskWidth; ++x) text += painted(x, y) ? "255," : "0,";
    }
    text.back() = ']';
    text += R"(,"maskWidth":4000,"maskHeight":3000,"paletteGroupConstraints":[],"seed":)" + std::to_string(seed) + "}";
    return text;
}

}  // namespace bench
