/*
 * Turns colour strings into the console's 9-bit colour words, one word per entry of a palette
 * slot.
 */
#include "engine/pce_hardware.h"

#include "engine/colour.h"

namespace ombrilane {

std::uint16_t colour_word(std::string_view colour) {
    auto c = parse_hex_color(colour);
    if (!c) return 0;
    // For example, "#FF8000" gives g 4, r 7, b 0, so the word is (4 << 6) | (7 << 3) | 0 = 312.
    return static_cast<std::uint16_t>(((c->g >> 5) << 6) | ((c->r >> 5) << 3) | (c->b >> 5));
}

std::array<std::uint16_t, kPaletteColours> palette_colour_words(std::span<const std::string> palette) {
    std::array<std::uint16_t, kPaletteColours> words{};
    for (std::size_t e = 0; e < words.size() && e < palette.size(); ++e) words[e] = colour_word(palette[e]);
    return words;
}

}  // namespace ombrilane
