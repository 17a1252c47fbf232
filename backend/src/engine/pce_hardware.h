#pragma once
// Everything that is PC Engine video hardware, gathered in one place: the RGB333 levels
// and the colour word, the planar tile layout and the BAT word. The engine and the export
// writers both use it.
#include <array>
#include <cstdint>
#include <string_view>

namespace ombrilane {

// The eight levels of a channel of the console's 9-bit colour, k * 255 / 7 rounded.
inline constexpr std::array<std::uint8_t, 8> kRgb333Levels = {0, 36, 73, 109, 146, 182, 219, 255};

// The level a channel value snaps to, round(round(c / 255 * 7) / 7 * 255) in single
// precision: 7c / 255 never falls within a float's error of a half, so its nearest whole
// number is (14c + 255) / 510 exactly.
inline constexpr std::array<std::uint8_t, 256> kRgb333LevelOf = [] {
    std::array<std::uint8_t, 256> table{};
    for (unsigned c = 0; c < 256; ++c) table[c] = kRgb333Levels[(14 * c + 255) / 510];
    return table;
}();

// One 8x8 tile of 4-bit indices in planar form.
using PlanarTile = std::array<std::uint8_t, 32>;
inline constexpr std::size_t kPlanarTileBytes = 32;

// Bytes 2y and 2y+1 hold bit planes 0 and 1 of row y, bytes 16+2y and 17+2y planes 2 and
// 3; pixel x is bit 7-x. Writes the four plane bytes of row y from the row's eight
// indices, one per byte of `indices` (pixel x in byte x, the least significant first);
// only the low four bits of each are stored.
inline void set_planar_row(PlanarTile& tile, unsigned y, std::uint64_t indices) {
    // Bit p of every byte, gathered into one byte with pixel 0 as its most significant
    // bit: the multiplier moves byte x's bit to bit 63 - x, and no two products meet.
    auto plane = [indices](unsigned p) {
        return static_cast<std::uint8_t>((((indices >> p) & 0x0101010101010101ull) * 0x8040201008040201ull) >> 56);
    };
    tile[2 * y] = plane(0);
    tile[2 * y + 1] = plane(1);
    tile[16 + 2 * y] = plane(2);
    tile[17 + 2 * y] = plane(3);
}

// The same from eight indices, left to right.
inline void set_planar_row(PlanarTile& tile, unsigned y, const std::uint32_t (&indices)[8]) {
    std::uint64_t packed = 0;
    for (unsigned x = 0; x < 8; ++x) packed |= std::uint64_t{indices[x] & 15u} << (8 * x);
    set_planar_row(tile, y, packed);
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
