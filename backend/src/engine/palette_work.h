#pragma once
// Working data shared by the stages of build_palettes_for_tiles. Colours are small ids
// into one table sorted by colour string, so "ascending id" is "ascending colour string";
// the strings themselves appear only where they are observable (hashes, log, result).
#include <cstdint>
#include <string>
#include <vector>

namespace ombrilane {

using ColourId = std::uint32_t;

struct ColourTable {
    std::vector<std::uint32_t> keys;     // 24-bit values, ascending; a colour's id is its position
    std::vector<std::string> strings;    // "#RRGGBB" of each id
    std::vector<std::uint64_t> hashes;   // seeded_hash(seed, string) of each id
    ColourId colour0 = 0;                // always present in the table
};

// The census of every whole tile: tile t's distinct colours are entries
// [offsets[t], offsets[t + 1]) of `ids` (ascending) and `counts` (pixels of each).
struct TileCensus {
    std::size_t tile_count = 0;
    std::vector<std::size_t> offsets{0};
    std::vector<ColourId> ids;
    std::vector<std::uint32_t> counts;
    std::vector<bool> empty;
    std::vector<std::int32_t> group;     // palette group below k, or -1 for a free tile

    std::size_t begin(std::size_t t) const { return offsets[t]; }
    std::size_t end(std::size_t t) const { return offsets[t + 1]; }
};

// A palette as colour ids: entry 0 is colour 0, no repeats, at most 16 entries.
using IdPalette = std::vector<ColourId>;

inline constexpr std::size_t kMaxPaletteEntries = 16;
inline constexpr std::size_t kMaxPalettes = 16;

}  // namespace ombrilane
