#pragma once
// Everything that is PC Engine video hardware, gathered in one place: the colour word,
// the planar tile layout and the BAT word. The engine and the export writers both use it.
#include <array>
#include <cstdint>
#include <string_view>

namespace ombrilane {

// One 8x8 tile of 4-bit indices in planar form.
using PlanarTile = std::array<std::uint8_t, 32>;
inline constexpr std::size_t kPlanarTileBytes = 32;

// Bytes 2y and 2y+1 hold bit planes 0 and 1 of row y, bytes 16+2y and 17+2y planes 2 and
// 3; pixel x is bit 7-x. Writes the four plane bytes of row y from the row's eight
// indices, left to right; only the low four bits of an index are stored.
inline void set_planar_row(PlanarTile& tile, unsigned y, const std::uint32_t (&indices)[8]) {
    unsigned planes[4] = {0, 0, 0, 0};
    for (unsigned x = 0; x < 8; ++x) {
        for (unsigned plane = 0; plane < 4; ++plane) planes[plane] |= ((indices[x] >> plane) & 1u) << (7 - x);
    }
    tile[2 * y] = static_cast<std::uint8_t>(planes[0]);
    tile[2 * y + 1] = static_cast<std::uint8_t>(planes[1]);
    tile[16 + 2 * y] = static_cast<std::uint8_t>(planes[2]);
    tile[17 + 2 * y] = static_cast<std::uint8_t>(planes[3]);
}

// 9-bit colour word 0000 000G GGRR RBBB from a colour string (top three bits of each
// channel); a string that does not parse gives 0.
std::uint16_t colour_word(std::string_view colour);

// BAT word: palette number (mod 16) in bits 15-12, the word address of unique tile u,
// ((base + 16u) mod 65536) >> 4, in bits 11-0.
inline std::uint16_t bat_entry(std::uint64_t palette, std::uint32_t vram_base, std::uint64_t unique) {
    const std::uint32_t address = static_cast<std::uint32_t>((vram_base + 16 * unique) & 0xFFFFu);
    return static_cast<std::uint16_t>(((palette & 15u) << 12) | (address >> 4));
}

}  // namespace ombrilane
