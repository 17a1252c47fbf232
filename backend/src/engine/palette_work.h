#pragma once
// Working data, and the rule that fills a palette, shared by the stages of
// build_palettes_for_tiles. Colours are small ids into one table sorted by colour string,
// so "ascending id" is "ascending colour string"; the strings themselves appear only where
// they are observable (hashes, log, result).
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/pce_hardware.h"
#include "engine/seeded_hash.h"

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

inline constexpr std::size_t kMaxPaletteEntries = kPaletteColours;
inline constexpr std::size_t kMaxPalettes = kPaletteCount;

// A colour and the pixels it covers (in one tile, or in all tiles of one palette).
struct ColourIdCount {
    ColourId id;
    std::uint64_t count;
};

// Colour 0, then the other colours of `counts` heaviest first (equal counts by smaller
// hash) until the palette is full. Reorders `counts`.
inline IdPalette heaviest_colours_palette(const ColourTable& colours, std::span<ColourIdCount> counts) {
    seeded_count_order(counts, [](const ColourIdCount& e) { return e.count; },
                       [&](const ColourIdCount& e) { return colours.hashes[e.id]; });
    IdPalette palette{colours.colour0};
    for (const ColourIdCount& e : counts) {
        if (palette.size() >= kMaxPaletteEntries) break;
        if (e.id != colours.colour0) palette.push_back(e.id);
    }
    return palette;
}

}  // namespace ombrilane
