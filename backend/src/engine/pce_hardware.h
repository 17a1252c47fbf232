#pragma once
// Everything that is PC Engine video hardware, gathered in one place: the RGB333 levels
// and the colour word, the palettes and their block, the planar tile layout and its bytes,
// the BAT word and the size of video memory. The engine and the export writers both use it.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace ombrilane {

// The eight levels of a channel of the console's 9-bit colour, k * 255 / 7 rounded, and
// the 512 colours they make.
inline constexpr std::array<std::uint8_t, 8> kRgb333Levels = {0, 36, 73, 109, 146, 182, 219, 255};
inline constexpr std::size_t kRgb333Colours = 8 * 8 * 8;

// The level a channel value snaps to, round(round(c / 255 * 7) / 7 * 255) in single
// precision: 7c / 255 never falls within a float's error of a half, so its nearest whole
// number is (14c + 255) / 510 exactly.
inline constexpr std::array<std::uint8_t, 256> kRgb333LevelOf = [] {
    std::array<std::uint8_t, 256> table{};
    for (unsigned c = 0; c < 256; ++c) table[c] = kRgb333Levels[(14 * c + 255) / 510];
    return table;
}();

// Sixteen palettes of sixteen colours each; a tile uses one palette.
inline constexpr std::size_t kPaletteCount = 16;
inline constexpr std::size_t kPaletteColours = 16;

// Video memory: 64 KiB, addressed in 16-bit words.
inline constexpr std::uint64_t kVramBytes = 65536;

// One 8x8 tile of 4-bit indices in planar form: 32 bytes, 16 words of video memory.
using PlanarTile = std::array<std::uint8_t, 32>;
inline constexpr std::size_t kPlanarTileBytes = 32;
inline constexpr std::uint32_t kPlanarTileWords = 16;

// The four bytes of row y: bit planes 0 and 1 at 2y and 2y + 1, planes 2 and 3 at 16 + 2y
// and 17 + 2y. Pixel x of the row is bit 7 - x of each.
constexpr std::array<unsigned, 4> planar_row_bytes(unsigned y) { return {2 * y, 2 * y + 1, 16 + 2 * y, 17 + 2 * y}; }

// Writes the four plane bytes of row y from the row's eight indices, one per byte of
// `indices` (pixel x in byte x, the least significant first); only the low four bits of
// each are stored.
inline void set_planar_row(PlanarTile& tile, unsigned y, std::uint64_t indices) {
    // Bit p of every byte, gathered into one byte with pixel 0 as its most significant
    // bit: the multiplier moves byte x's bit to bit 63 - x, and no two products meet.
    const std::array<unsigned, 4> bytes = planar_row_bytes(y);
    for (unsigned p = 0; p < 4; ++p)
        tile[bytes[p]] =
            static_cast<std::uint8_t>((((indices >> p) & 0x0101010101010101ull) * 0x8040201008040201ull) >> 56);
}

// The same from eight indices, left to right.
inline void set_planar_row(PlanarTile& tile, unsigned y, const std::uint32_t (&indices)[8]) {
    std::uint64_t packed = 0;
    for (unsigned x = 0; x < 8; ++x) packed |= std::uint64_t{indices[x] & 15u} << (8 * x);
    set_planar_row(tile, y, packed);
}

// A tile's 32 bytes as a program loads them: in the encoder's order for the big-endian
// form, or with the two bytes of every word swapped.
inline void put_tile_bytes(const PlanarTile& tile, bool big_endian, std::uint8_t* out) {
    for (std::size_t k = 0; k < kPlanarTileBytes; k += 2) {
        out[k] = big_endian ? tile[k] : tile[k + 1];
        out[k + 1] = big_endian ? tile[k + 1] : tile[k];
    }
}

// 9-bit colour word 0000 000G GGRR RBBB from a colour string (top three bits of each
// channel); a string that does not parse gives 0.
std::uint16_t colour_word(std::string_view colour);

// The colour words of one palette slot: its first sixteen entries, 0 for entries it lacks.
std::array<std::uint16_t, kPaletteColours> palette_colour_words(std::span<const std::string> palette);

// The palette block: every slot's sixteen words, two bytes each.
inline constexpr std::uint64_t kPaletteBlockBytes = kPaletteCount * kPaletteColours * 2;

// A BAT entry: two bytes.
inline constexpr std::uint64_t kBatEntryBytes = 2;

// BAT word: palette number (mod 16) in bits 15-12, the word address of unique tile u,
// ((base + 16u) mod 65536) >> 4, in bits 11-0.
inline std::uint16_t bat_entry(std::uint64_t palette, std::uint32_t vram_base, std::uint64_t unique) {
    const std::uint32_t address = static_cast<std::uint32_t>((vram_base + kPlanarTileWords * unique) & 0xFFFFu);
    return static_cast<std::uint16_t>(((palette % kPaletteCount) << 12) | (address >> 4));
}

}  // namespace ombrilane
