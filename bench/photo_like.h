#pragma once
// A photograph's stand-in for the benchmarks: smooth shapes with a little deterministic
// grain, so that it compresses, resamples and quantises like a photograph rather than like
// a flat test card. The same picture at any size.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "support/test_pictures.h"

namespace ombrilane::bench {

inline RgbaPicture photo_like(std::uint32_t width, std::uint32_t height) {
    std::uint32_t grain = 12345;
    return testing::make_picture(width, height, [&](std::uint32_t x, std::uint32_t y) {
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

}  // namespace ombrilane::bench
