#pragma once
// The engine's working picture: 8-bit RGBA, row-major, four bytes per pixel
// (red, green, blue, alpha); pixel (x, y) starts at byte 4 * (y * width + x).
#include <cstddef>
#include <cstdint>
#include <vector>

namespace ombrilane {

struct RgbaPicture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;

    std::uint8_t* at(std::uint32_t x, std::uint32_t y) {
        return pixels.data() + 4 * (static_cast<std::size_t>(y) * width + x);
    }
    const std::uint8_t* at(std::uint32_t x, std::uint32_t y) const {
        return pixels.data() + 4 * (static_cast<std::size_t>(y) * width + x);
    }
};

}  // namespace ombrilane
