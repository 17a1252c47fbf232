#pragma once
// The engine's colour vocabulary: colour strings, colour 0 and the RGB333 quantiser.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ombrilane {

struct Rgba {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;
    friend bool operator==(const Rgba&, const Rgba&) = default;
};

// Reads a colour string: any number of leading '#', then exactly six hex digits (either
// case). Anything else is absent. The alpha of a read colour is 255.
std::optional<Rgba> parse_hex_color(std::string_view text);

// "#RRGGBB" with upper-case digits, the form the engine writes.
std::string colour_string(std::uint8_t r, std::uint8_t g, std::uint8_t b);

// 24-bit value r*65536 + g*256 + b; ascending colour strings are ascending keys.
inline std::uint32_t colour_key(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return (std::uint32_t{r} << 16) | (std::uint32_t{g} << 8) | b;
}
std::string colour_string_from_key(std::uint32_t key);

// Colour 0 of a request: the background text read as a colour, or opaque black.
Rgba colour0_pixel(std::string_view background_text);
// Colour 0 as a palette entry: the engine's form of the background text, or "#000000".
std::string colour0_string(std::string_view background_text);

// The quantiser: `levels` levels per channel (0 and 1 both mean two levels).
struct Rgb333Map {
    std::uint8_t levels = 8;
    // Snaps red, green and blue of one 8-bit RGBA pixel to the levels; alpha becomes 255.
    void map_color(std::uint8_t* rgba) const;
};

// RGB333 level of one channel: round(round(c / 255 * 7) / 7 * 255), single precision,
// halves away from zero. Table lookup of the same formula.
std::uint8_t rgb333_level(std::uint8_t channel);

}  // namespace ombrilane
