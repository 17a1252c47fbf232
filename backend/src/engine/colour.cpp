/*
 * Reads and writes "#RRGGBB" colour strings, takes colour 0 from a request's background text, and
 * snaps pixels to a number of levels per channel. Colour 0 falls back to opaque black when the
 * text is not a colour. The quantiser looks up a table for seven steps and computes any other step
 * count in single precision.
 */
#include "engine/colour.h"

#include <algorithm>
#include <cmath>

#include "common/hex_digit.h"
#include "engine/pce_hardware.h"

namespace ombrilane {

namespace {

std::uint8_t quantise_channel(std::uint8_t c, std::uint32_t steps) {
    // Single precision in exactly this order, as the levels are defined.
    float d = static_cast<float>(steps);
    // For c = 128 and 7 steps: 128/255*7 ≈ 3.51 rounds to level 4, and 4/7*255 ≈ 145.7 rounds to
    // 146.
    float v = std::round(std::round(static_cast<float>(c) / 255.0f * d) / d * 255.0f);
    return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f));
}

}  // namespace

std::optional<Rgba> parse_hex_color(std::string_view text) {
    // Any count of leading '#' is skipped, so "##FF0000" reads; an empty text or one of only '#'
    // is absent.
    std::size_t start = text.find_first_not_of('#');
    if (start == std::string_view::npos) return std::nullopt;
    std::string_view digits = text.substr(start);
    if (digits.size() != 6) return std::nullopt;
    std::uint8_t channel[3];
    for (int i = 0; i < 3; ++i) {
        int hi = hex_digit_value(digits[2 * i]);
        int lo = hex_digit_value(digits[2 * i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        channel[i] = static_cast<std::uint8_t>(hi * 16 + lo);
    }
    return Rgba{channel[0], channel[1], channel[2], 255};
}

std::string colour_string(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    std::string s(7, '#');
    const std::uint8_t channels[3] = {r, g, b};
    for (int i = 0; i < 3; ++i) {
        s[1 + 2 * i] = kUpperHexDigits[channels[i] >> 4];
        s[2 + 2 * i] = kUpperHexDigits[channels[i] & 15];
    }
    return s;
}

std::string colour_string_from_key(std::uint32_t key) {
    return colour_string(static_cast<std::uint8_t>(key >> 16), static_cast<std::uint8_t>(key >> 8),
                         static_cast<std::uint8_t>(key));
}

Rgba colour0_pixel(std::string_view background_text) {
    return parse_hex_color(background_text).value_or(Rgba{0, 0, 0, 255});
}

std::string colour0_string(std::string_view background_text) {
    Rgba c = colour0_pixel(background_text);
    return colour_string(c.r, c.g, c.b);
}

void Rgb333Map::map_color(std::uint8_t* rgba) const {
    // Levels 0 and 1 both give 1 step, so each channel becomes 0 or 255 (128 gives 255); the
    // default 8 levels give 7 steps and take the table.
    std::uint32_t steps = levels > 1 ? levels - 1u : 1u;
    if (steps == 7) {
        rgba[0] = kRgb333LevelOf[rgba[0]];
        rgba[1] = kRgb333LevelOf[rgba[1]];
        rgba[2] = kRgb333LevelOf[rgba[2]];
    } else {
        rgba[0] = quantise_channel(rgba[0], steps);
        rgba[1] = quantise_channel(rgba[1], steps);
        rgba[2] = quantise_channel(rgba[2], steps);
    }
    rgba[3] = 255;
}

std::uint8_t rgb333_level(std::uint8_t channel) { return kRgb333LevelOf[channel]; }

}  // namespace ombrilane
