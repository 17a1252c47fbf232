/*
 * Turns a quantised picture into tile palettes through stages that share the census's colour
 * table. The census numbers every colour, seeding and refinement work on those ids, and the finish
 * compacts and reorders the palettes. At the end the ids are turned back into colour strings. Each
 * refinement pass is recorded in the clustering log, and the log is written before the finish.
 */
#include "engine/palette_build.h"

#include <algorithm>

#include "engine/clustering_log.h"
#include "engine/colour.h"
#include "engine/palette_census.h"
#include "engine/palette_finish.h"
#include "engine/palette_refine.h"
#include "engine/palette_seeding.h"

namespace ombrilane {

namespace {

std::vector<Palette> as_strings(const std::vector<IdPalette>& palettes, const ColourTable& colours) {
    std::vector<Palette> out;
    out.reserve(palettes.size());
    for (const IdPalette& palette : palettes) {
        Palette& strings = out.emplace_back();
        strings.reserve(palette.size());
        for (ColourId id : palette) strings.push_back(colours.strings[id]);
    }
    return out;
}

}  // namespace

PaletteBuildResult build_palettes_for_tiles(const RgbaPicture& quantised, std::uint32_t palette_count,
                                            std::string_view background_color,
                                            std::span<const std::int32_t> constraints, std::uint64_t seed) {
    // A palette count of 0 becomes 1, and any count above kMaxPalettes becomes kMaxPalettes.
    const std::uint32_t k = std::clamp<std::uint32_t>(palette_count, 1, kMaxPalettes);
    const Rgba colour0 = colour0_pixel(background_color);
    const Census census =
        take_tile_census(quantised, colour_key(colour0.r, colour0.g, colour0.b), constraints, k, seed);
    const ColourTable& colours = census.colours;
    const std::string& colour0_text = colours.strings[colours.colour0];

    std::vector<IdPalette> seeded = seed_palettes(census, k);
    // The log takes the seeded palettes here, before they are moved into the refinement on the
    // next line.
    ClusteringLog log(seed, seeded, colours);
    const Refinement refined = refine_palettes(
        census, std::move(seeded),
        [&](int pass, const std::vector<IdPalette>& palettes, std::span<const std::uint64_t> tile_counts) {
            log.add_pass(pass, palettes, tile_counts);
        });
    write_clustering_log(log.text());

    FinishedPalettes finished = finish_palettes(refined.palettes, refined.assignment, colours.colour0);
    PaletteBuildResult result;
    result.compact_palettes = as_strings(finished.compact, colours);
    result.padded_palettes = result.compact_palettes;
    // Every compact palette already starts with colour 0, so resizing keeps its entries in place
    // and fills the rest up to kMaxPaletteEntries with colour 0's text.
    for (Palette& palette : result.padded_palettes) palette.resize(kMaxPaletteEntries, colour0_text);
    result.tile_palette_map = std::move(finished.tile_palette);
    result.empty_tiles = census.tiles.empty;
    return result;
}

}  // namespace ombrilane
