/*
 * Turns the refined palettes into their final form. Each palette becomes colour 0 followed by its
 * other distinct colours in ascending id order, capped at kMaxPaletteEntries. The list is filled
 * up to kMaxPalettes with palettes holding only colour 0. The palettes are then reordered by how
 * many tiles use them, and each tile's palette number is rewritten to match.
 */
#include "engine/palette_finish.h"

#include <algorithm>

namespace ombrilane {

namespace {

// Ids ascend with the colour strings, so sorting ids sorts the strings.
IdPalette compact_palette(const IdPalette& palette, ColourId colour0) {
    IdPalette colours;
    for (ColourId id : palette) {
        if (id != colour0) colours.push_back(id);
    }
    std::sort(colours.begin(), colours.end());
    colours.erase(std::unique(colours.begin(), colours.end()), colours.end());
    // Truncating after the sort keeps the lowest ids and drops the highest.
    if (colours.size() > kMaxPaletteEntries - 1) colours.resize(kMaxPaletteEntries - 1);
    colours.insert(colours.begin(), colour0);
    return colours;
}

}  // namespace

std::vector<std::size_t> tile_count_order(const std::vector<IdPalette>& compact,
                                          const std::vector<std::uint32_t>& assignment) {
    std::vector<std::uint64_t> use(compact.size(), 0);
    for (std::uint32_t p : assignment) ++use[p];
    std::vector<std::size_t> in_use, idle;
    // A palette holding only colour 0 is idle even when tiles use it. Empty tiles, which
    // refinement puts on palette 0, add to palette 0's use. For example, uses of 3, 0, 5, 3 on
    // palettes with real colours give the order 2, 0, 3, 1.
    for (std::size_t p = 0; p < compact.size(); ++p) {
        (use[p] != 0 && compact[p].size() > 1 ? in_use : idle).push_back(p);
    }
    std::stable_sort(in_use.begin(), in_use.end(), [&](std::size_t a, std::size_t b) { return use[a] > use[b]; });
    in_use.insert(in_use.end(), idle.begin(), idle.end());
    return in_use;
}

FinishedPalettes finish_palettes(const std::vector<IdPalette>& palettes, const std::vector<std::uint32_t>& assignment,
                                 ColourId colour0) {
    std::vector<IdPalette> compact;
    for (const IdPalette& palette : palettes) compact.push_back(compact_palette(palette, colour0));
    while (compact.size() < kMaxPalettes) compact.push_back(IdPalette{colour0});

    const std::vector<std::size_t> order = tile_count_order(compact, assignment);
    std::vector<std::uint64_t> new_number(compact.size());
    FinishedPalettes finished;
    for (std::size_t position = 0; position < order.size(); ++position) {
        // new_number maps each old number to its new position; in that example, a tile on old
        // palette 2 becomes 0.
        new_number[order[position]] = position;
        finished.compact.push_back(std::move(compact[order[position]]));
    }
    finished.tile_palette.reserve(assignment.size());
    for (std::uint32_t p : assignment) finished.tile_palette.push_back(new_number[p]);
    return finished;
}

}  // namespace ombrilane
