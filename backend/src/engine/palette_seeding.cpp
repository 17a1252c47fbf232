/*
 * Builds the k starting palettes from a census. It totals each colour's pixels over the non-empty
 * tiles and groups those tiles by dominant colour. The groups are ordered by seeded_count_order on
 * their size, with ties broken by colour hash. Each group, in that order, seeds one palette from
 * its heaviest tile until k exist, and any slots still open get a palette of colour 0 alone. Last,
 * each tile with a group index adds its other distinct colours to that group's palette, up to 16
 * entries.
 */
#include "engine/palette_seeding.h"

#include <algorithm>
#include <span>

#include "engine/seeded_hash.h"

namespace ombrilane {

namespace {

// The tile's colour with the largest pixel count, colour 0 aside; equal counts go to the
// smaller hash, and the ascending walk keeps the first of two colours equal in both.
ColourId dominant_colour(const Census& census, std::size_t t) {
    const TileCensus& tiles = census.tiles;
    const ColourTable& colours = census.colours;
    // Starting at colour 0 with count 0 lets the first other colour win through the `best ==
    // colour0` test even with a zero count. A tile holding only colour 0 therefore returns colour
    // 0.
    ColourId best = colours.colour0;
    std::uint64_t best_count = 0;
    for (std::size_t i = tiles.begin(t); i < tiles.end(t); ++i) {
        const ColourId id = tiles.ids[i];
        if (id == colours.colour0) continue;
        const std::uint64_t count = tiles.counts[i];
        if (best == colours.colour0 || count > best_count ||
            (count == best_count && colours.hashes[id] < colours.hashes[best])) {
            best = id;
            best_count = count;
        }
    }
    return best;
}

IdPalette seed_palette_from_tile(const Census& census, std::size_t t) {
    const TileCensus& tiles = census.tiles;
    std::vector<ColourIdCount> pairs;
    // Colour 0 is passed along with the rest; heaviest_colours_palette puts it first and skips it
    // in the ordered list.
    for (std::size_t i = tiles.begin(t); i < tiles.end(t); ++i) pairs.push_back({tiles.ids[i], tiles.counts[i]});
    return heaviest_colours_palette(census.colours, pairs);
}

}  // namespace

std::vector<IdPalette> seed_palettes(const Census& census, std::uint32_t k) {
    const TileCensus& tiles = census.tiles;
    const ColourTable& colours = census.colours;
    const std::size_t colour_count = colours.keys.size();

    // Per colour id, the pixels it covers across all non-empty tiles; these counts become the tile
    // weights below.
    std::vector<std::uint64_t> global_counts(colour_count, 0);
    for (std::size_t t = 0; t < tiles.tile_count; ++t) {
        if (tiles.empty[t]) continue;
        for (std::size_t i = tiles.begin(t); i < tiles.end(t); ++i) global_counts[tiles.ids[i]] += tiles.counts[i];
    }

    // Tiles of each dominant colour, in tile order.
    std::vector<std::vector<std::uint32_t>> dominant_groups(colour_count);
    for (std::size_t t = 0; t < tiles.tile_count; ++t) {
        // A non-empty tile whose only colour is colour 0 joins colour 0's group.
        if (!tiles.empty[t]) dominant_groups[dominant_colour(census, t)].push_back(static_cast<std::uint32_t>(t));
    }
    std::vector<ColourId> group_order;
    // Groups are collected by ascending id, so seeded_count_order gets the same input for the same
    // census.
    for (ColourId id = 0; id < colour_count; ++id) {
        if (!dominant_groups[id].empty()) group_order.push_back(id);
    }
    seeded_count_order(std::span<ColourId>(group_order), [&](ColourId id) { return dominant_groups[id].size(); },
                       [&](ColourId id) { return colours.hashes[id]; });

    std::vector<IdPalette> palettes;
    for (ColourId dominant : group_order) {
        // Groups beyond the k-th seed no palette.
        if (palettes.size() >= k) break;
        // The heaviest tile seeds; among equal weights the last in tile order.
        std::size_t seed_tile = 0;
        std::uint64_t best_weight = 0;
        for (std::uint32_t t : dominant_groups[dominant]) {
            std::uint64_t weight = 0;
            // A tile's weight is the sum of the global counts of its distinct colours. For
            // example, colours covering 300 and 40 pixels picture-wide give a weight of 340.
            for (std::size_t i = tiles.begin(t); i < tiles.end(t); ++i) weight += global_counts[tiles.ids[i]];
            // With `>=` a later tile wins a tie, and the first tile is taken even at weight 0. For
            // example, weights 50, 70, 70 pick the third tile.
            if (weight >= best_weight) {
                best_weight = weight;
                seed_tile = t;
            }
        }
        palettes.push_back(seed_palette_from_tile(census, seed_tile));
    }
    while (palettes.size() < k) palettes.push_back(IdPalette{colours.colour0});

    // Grouped tiles bring their colours, tile by tile and ascending, into the free entries.
    for (std::size_t t = 0; t < tiles.tile_count; ++t) {
        // The group number indexes the palette list directly, so it must be below k.
        if (tiles.group[t] < 0) continue;
        IdPalette& palette = palettes[static_cast<std::size_t>(tiles.group[t])];
        // Stops once the palette reaches kMaxPaletteEntries, even partway through a tile.
        for (std::size_t i = tiles.begin(t); i < tiles.end(t) && palette.size() < kMaxPaletteEntries; ++i) {
            const ColourId id = tiles.ids[i];
            // The find keeps entries free of repeats, and colour 0 stays only at entry 0.
            if (id != colours.colour0 && std::find(palette.begin(), palette.end(), id) == palette.end()) {
                palette.push_back(id);
            }
        }
    }
    return palettes;
}

}  // namespace ombrilane
