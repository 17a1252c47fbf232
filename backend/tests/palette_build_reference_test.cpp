// Cross-check of build_palettes_for_tiles against a plain, slow reference written with
// colour strings and ordered maps, one function per step, on generated pictures.
// A tile whose group number is at or above the palette count is free throughout.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "common/ascii_case.h"
#include "engine/colour.h"
#include "engine/palette_build.h"
#include "engine/seeded_hash.h"
#include "support/instruction_sets.h"
#include "support/test_pictures.h"

namespace ombrilane {
namespace {

namespace reference {

using Pairs = std::vector<std::pair<std::string, std::uint64_t>>;

// Census of one whole 8x8 tile. Colours are keyed by their colour string, so `colors` holds the
// keys of `color_counts` with no duplicates, in the map's string order.
struct TileColorInfo {
    std::vector<std::string> colors;                    // ascending
    std::map<std::string, std::uint64_t> color_counts;  // pixels of each colour
};

// Larger count first; equal counts by smaller seeded hash; stable.
void seeded_count_order(Pairs& pairs, std::uint64_t seed) {
    // The sort is stable, so pairs with equal count and equal hash keep their input order. Callers
    // build pairs from ordered maps, so that order is ascending colour string. Example: red 32,
    // green 32, blue 10 puts blue last, and red and green are ordered by their seeded hashes.
    std::stable_sort(pairs.begin(), pairs.end(), [seed](const auto& a, const auto& b) {
        if (a.second != b.second) return a.second > b.second;
        return seeded_hash(seed, a.first) < seeded_hash(seed, b.first);
    });
}

// Copies the map in ascending key order, which is the tie order that seeded_count_order keeps.
Pairs pairs_of(const std::map<std::string, std::uint64_t>& counts) { return Pairs(counts.begin(), counts.end()); }

// Logs and palette ordering treat a palette as unused when this is false, so both {colour0} and {}
// count as holding nothing.
bool holds_other_than(const Palette& palette, const std::string& colour0) {
    return std::any_of(palette.begin(), palette.end(), [&](const std::string& c) { return c != colour0; });
}

bool contains(const Palette& palette, const std::string& colour) {
    return std::find(palette.begin(), palette.end(), colour) != palette.end();
}

// --- Tile census and seeding ---

std::vector<TileColorInfo> take_census(const RgbaPicture& picture) {
    std::vector<TileColorInfo> tiles;
    // Integer division drops partial tiles, so a 15x9 picture yields one tile and a 7x100 picture
    // none. Tiles are numbered row-major (t = ty * across + tx), the same index that empty flags,
    // constraints and the assignment use.
    const std::uint32_t across = picture.width / 8, down = picture.height / 8;
    for (std::uint32_t ty = 0; ty < down; ++ty) {
        for (std::uint32_t tx = 0; tx < across; ++tx) {
            TileColorInfo info;
            for (std::uint32_t y = 8 * ty; y < 8 * ty + 8; ++y) {
                for (std::uint32_t x = 8 * tx; x < 8 * tx + 8; ++x) {
                    const std::uint8_t* px = picture.at(x, y);
                    // Only the RGB channels are read and alpha is ignored, so pixels that differ
                    // only in alpha count as one colour.
                    ++info.color_counts[colour_string(px[0], px[1], px[2])];
                }
            }
            // Map iteration is ascending, which keeps `colors` sorted.
            for (const auto& [colour, count] : info.color_counts) info.colors.push_back(colour);
            tiles.push_back(std::move(info));
        }
    }
    return tiles;
}

// 0 becomes 1 and 20 becomes 16, so there is always at least one palette to assign to.
std::uint32_t clamped_palette_count(std::uint32_t requested) { return std::clamp<std::uint32_t>(requested, 1, 16); }

// Text that does not parse falls back to black. Parsed text is re-rendered through colour_string,
// so any spelling that parses to the same channels gives the same string the census produces for
// those channels.
std::string colour0_of(std::string_view text) {
    const std::optional<Rgba> colour = parse_hex_color(text);
    return colour ? colour_string(colour->r, colour->g, colour->b) : "#000000";
}

std::vector<bool> empty_flags(const std::vector<TileColorInfo>& tiles, const std::string& colour0) {
    std::vector<bool> empty;
    // A tile is empty only when colour0 is its single colour; a tile of 63 colour0 pixels and one
    // blue pixel is not empty.
    for (const TileColorInfo& tile : tiles) empty.push_back(tile.colors.size() == 1 && tile.colors[0] == colour0);
    return empty;
}

// The group of a tile, or nothing for a free tile (empty, unlisted, out of 0..15 or >= k).
std::optional<std::uint32_t> group_of(std::size_t t, const std::vector<bool>& empty,
                                      const std::vector<std::int32_t>& constraints, std::uint32_t k) {
    // Emptiness is checked first, so an empty tile is never grouped even when the list names a
    // group for it. The list may be shorter than the tile count, and tiles past its end are free.
    if (empty[t] || t >= constraints.size()) return std::nullopt;
    const std::int32_t value = constraints[t];
    // With k = 4, a value of 3 is a group, while 7, 16, -1 and INT32_MIN all leave the tile free.
    if (value < 0 || value > 15 || static_cast<std::uint32_t>(value) >= k) return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

std::map<std::uint32_t, std::vector<std::size_t>> group_tiles_of(const std::vector<bool>& empty,
                                                                 const std::vector<std::int32_t>& constraints,
                                                                 std::uint32_t k) {
    std::map<std::uint32_t, std::vector<std::size_t>> groups;
    for (std::size_t t = 0; t < empty.size(); ++t) {
        // The map keeps groups in ascending group number, and each member list is ascending
        // because tiles are visited in order.
        if (const auto g = group_of(t, empty, constraints, k)) groups[*g].push_back(t);
    }
    return groups;
}

std::map<std::string, std::uint64_t> global_color_counts(const std::vector<TileColorInfo>& tiles,
                                                         const std::vector<bool>& empty) {
    std::map<std::string, std::uint64_t> global;
    for (std::size_t t = 0; t < tiles.size(); ++t) {
        // Empty tiles add nothing, but colour0 pixels inside non-empty tiles are counted.
        if (empty[t]) continue;
        for (const auto& [colour, count] : tiles[t].color_counts) global[colour] += count;
    }
    return global;
}

// Callers pass only non-empty tiles, and by empty_flags such a tile holds at least one colour
// other than colour0, so `pairs` is never empty and `front()` exists. Example: 32 red and 32 green
// pixels tie on count, and the colour with the smaller seeded hash becomes dominant.
std::string dominant_color(const TileColorInfo& tile, const std::string& colour0, std::uint64_t seed) {
    Pairs pairs;
    for (const auto& [colour, count] : tile.color_counts) {
        if (colour != colour0) pairs.emplace_back(colour, count);
    }
    seeded_count_order(pairs, seed);
    return pairs.front().first;
}

std::map<std::string, std::vector<std::size_t>> dominant_groups_of(const std::vector<TileColorInfo>& tiles,
                                                                   const std::vector<bool>& empty,
                                                                   const std::string& colour0, std::uint64_t seed) {
    std::map<std::string, std::vector<std::size_t>> groups;
    for (std::size_t t = 0; t < tiles.size(); ++t) {
        if (!empty[t]) groups[dominant_color(tiles[t], colour0, seed)].push_back(t);
    }
    return groups;
}

// Orders dominant colours by how many tiles share them, largest group first; equal sizes are
// ordered by seeded hash, then by colour string.
std::vector<std::string> group_order(const std::map<std::string, std::vector<std::size_t>>& groups,
                                     std::uint64_t seed) {
    Pairs sizes;
    for (const auto& [colour, members] : groups) sizes.emplace_back(colour, members.size());
    seeded_count_order(sizes, seed);
    std::vector<std::string> order;
    for (const auto& [colour, size] : sizes) order.push_back(colour);
    return order;
}

// The weight sums the picture-wide counts of the tile's distinct colours, not the tile's own pixel
// counts. If the picture has 100 red and 20 blue pixels, every red-and-blue tile weighs 120
// however it splits its pixels.
std::uint64_t tile_weight(const TileColorInfo& tile, const std::map<std::string, std::uint64_t>& global) {
    std::uint64_t weight = 0;
    for (const std::string& colour : tile.colors) weight += global.at(colour);
    return weight;
}

// Greater or equal replaces: the last of equal maxima wins.
std::size_t seed_tile(const std::vector<std::size_t>& members, const std::vector<TileColorInfo>& tiles,
                      const std::map<std::string, std::uint64_t>& global) {
    // Each group is created by a push_back, so `members` is never empty. Starting from weight 0
    // with `>=` means the first member is always taken, even at weight 0.
    std::size_t best = members.front();
    std::uint64_t best_weight = 0;
    for (std::size_t t : members) {
        const std::uint64_t weight = tile_weight(tiles[t], global);
        if (weight >= best_weight) {
            best = t;
            best_weight = weight;
        }
    }
    return best;
}

// colour0 goes at index 0, then up to 15 other colours in count order. The size check runs before
// each push, so the palette stops at exactly 16.
Palette seed_palette(const TileColorInfo& tile, const std::string& colour0, std::uint64_t seed) {
    Palette palette{colour0};
    Pairs pairs = pairs_of(tile.color_counts);
    seeded_count_order(pairs, seed);
    for (const auto& [colour, count] : pairs) {
        if (palette.size() == 16) break;
        if (colour != colour0) palette.push_back(colour);
    }
    return palette;
}

std::vector<Palette> seed_palettes(const std::vector<TileColorInfo>& tiles, const std::vector<bool>& empty,
                                   const std::string& colour0, std::uint32_t k, std::uint64_t seed) {
    const auto global = global_color_counts(tiles, empty);
    const auto groups = dominant_groups_of(tiles, empty, colour0, seed);
    std::vector<Palette> palettes;
    for (const std::string& dominant : group_order(groups, seed)) {
        // Only the first k groups in group_order seed a palette, and palette number p is the seed
        // of the p-th group. Further groups get no palette of their own.
        if (palettes.size() == k) break;
        palettes.push_back(seed_palette(tiles[seed_tile(groups.at(dominant), tiles, global)], colour0, seed));
    }
    while (palettes.size() < k) palettes.push_back({colour0});
    return palettes;
}

// Grouped tiles' colours are appended after the seeded colours, tile by tile in ascending order,
// each tile's colours ascending, skipping colours already present. Truncating to 16 drops the
// latest additions and keeps the seed. These palettes affect only the first assignment, since
// every pass rebuilds palettes from histograms.
void preload_groups(std::vector<Palette>& palettes, const std::vector<TileColorInfo>& tiles,
                    const std::map<std::uint32_t, std::vector<std::size_t>>& groups, const std::string& colour0) {
    for (const auto& [g, members] : groups) {
        if (g >= palettes.size()) continue;
        Palette& palette = palettes[g];
        for (std::size_t t : members) {
            for (const std::string& colour : tiles[t].colors) {
                if (colour != colour0 && !contains(palette, colour)) palette.push_back(colour);
            }
        }
        if (palette.size() > 16) palette.resize(16);
    }
}

// --- Refinement, finish and log ---

std::uint32_t squared_distance(const Rgba& a, const Rgba& b) {
    // The differences are ints so negative values square correctly; the largest result is 3 * 255²
    // = 195075.
    const int dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b;
    return static_cast<std::uint32_t>(dr * dr + dg * dg + db * db);
}

std::uint32_t distance_to_palette(const std::string& colour, const Palette& palette, const std::string& colour0) {
    // A colour that fails to parse is measured as a default Rgba.
    const Rgba target = parse_hex_color(colour).value_or(Rgba{});
    std::optional<std::string> closest;
    std::uint32_t best = 4294967295u;
    // Finds the nearest entry that parses; ties go to the earlier entry because of the strict `<`.
    // If no entry parses, colour0 stands in as the nearest, and the returned distance is
    // recomputed from the chosen entry.
    for (const std::string& entry : palette) {
        const auto read = parse_hex_color(entry);
        if (!read) continue;
        const std::uint32_t d = squared_distance(target, *read);
        if (d < best) {
            best = d;
            closest = entry;
        }
    }
    return squared_distance(target, parse_hex_color(closest.value_or(colour0)).value_or(Rgba{}));
}

// Each distinct colour counts once, whatever its pixel count. Example: a red-and-blue tile against
// {#000000, #FF0000} costs 0 for red plus 65025 for blue, whose nearest entry is black (red would
// cost 130050). At most 64 × 195075 per tile, which fits in 32 bits.
std::uint32_t palette_cost(const TileColorInfo& tile, const Palette& palette, const std::string& colour0) {
    std::uint32_t cost = 0;
    for (const std::string& colour : tile.colors) cost += distance_to_palette(colour, palette, colour0);
    return cost;
}

std::vector<std::uint64_t> assign_tiles(const std::vector<TileColorInfo>& tiles, const std::vector<bool>& empty,
                                        const std::vector<std::int32_t>& constraints,
                                        const std::vector<Palette>& palettes, const std::string& colour0) {
    // The clamp guarantees at least one palette, so `palettes[0]` below exists.
    const auto k = static_cast<std::uint32_t>(palettes.size());
    std::vector<std::uint64_t> assignment;
    for (std::size_t t = 0; t < tiles.size(); ++t) {
        if (empty[t]) {
            // Empty tiles go to palette 0 without consulting constraints. They take no part in
            // histograms, but tile_count_order still counts them as uses of palette 0.
            assignment.push_back(0);
        } else if (const auto g = group_of(t, empty, constraints, k)) {
            assignment.push_back(*g);
        } else {
            std::uint64_t best = 0;
            std::uint32_t best_cost = palette_cost(tiles[t], palettes[0], colour0);
            for (std::uint32_t p = 1; p < k; ++p) {
                const std::uint32_t cost = palette_cost(tiles[t], palettes[p], colour0);
                // The strict `<` gives ties to the lower palette number, so a tile that costs the
                // same on palettes 2 and 5 takes 2.
                if (cost < best_cost) {
                    best = p;
                    best_cost = cost;
                }
            }
            assignment.push_back(best);
        }
    }
    return assignment;
}

std::vector<std::map<std::string, std::uint64_t>> histograms(const std::vector<TileColorInfo>& tiles,
                                                             const std::vector<bool>& empty,
                                                             const std::vector<std::uint64_t>& assignment,
                                                             std::uint32_t k) {
    // There is one histogram per palette. A palette that no tile chose has an empty histogram and
    // rebuilds to {colour0}.
    std::vector<std::map<std::string, std::uint64_t>> result(k);
    for (std::size_t t = 0; t < tiles.size(); ++t) {
        if (empty[t]) continue;
        for (const auto& [colour, count] : tiles[t].color_counts) result[assignment[t]][colour] += count;
    }
    return result;
}

Palette rebuilt_palette(const std::map<std::string, std::uint64_t>& histogram, const std::string& colour0,
                        std::uint64_t seed) {
    // Colours from every tile assigned to the palette are ranked by pooled pixel count, with
    // colour0 again forced to index 0 and the palette capped at 16.
    Pairs pairs = pairs_of(histogram);
    seeded_count_order(pairs, seed);
    Palette palette{colour0};
    for (const auto& [colour, count] : pairs) {
        if (palette.size() == 16) break;
        if (colour == colour0 || contains(palette, colour)) continue;
        palette.push_back(colour);
    }
    return palette;
}

// Quotes at most `limit` entries. {"#000000", "#FF0000"} renders as ["#000000", "#FF0000"]; the
// caller prints the full size separately, so a six-colour palette logged with limit 5 reads "6
// colors" beside five names.
std::string list_rendering(const Palette& palette, std::size_t limit) {
    std::string out = "[";
    for (std::size_t i = 0; i < std::min(limit, palette.size()); ++i) {
        if (i > 0) out += ", ";
        out += "\"" + palette[i] + "\"";
    }
    return out + "]";
}

std::string log_start(std::uint64_t seed, const std::vector<Palette>& initial, const std::string& colour0) {
    std::ostringstream log;
    log << "=== CLUSTERING LOG ===\n\nSeed: " << seed << "\n\nInitial clusters (after seeding):\n";
    for (std::size_t p = 0; p < initial.size(); ++p) {
        // Palettes holding only colour0 are left out of the starting section; with no tiles, the
        // section is just its heading and a blank line.
        if (!holds_other_than(initial[p], colour0)) continue;
        log << "  Palette " << p << ": " << initial[p].size() << " colors: " << list_rendering(initial[p], 5) << "\n";
    }
    log << "\n";
    return log.str();
}

std::string log_pass(int pass, const std::vector<Palette>& rebuilt, const std::vector<std::uint64_t>& assignment,
                     const std::string& colour0) {
    std::ostringstream log;
    log << "--- Iteration " << pass << " ---\n";
    for (std::size_t p = 0; p < rebuilt.size(); ++p) {
        // The tile count includes empty tiles, which all sit on palette 0.
        const auto tiles = std::count(assignment.begin(), assignment.end(), p);
        // A palette is listed when it has tiles, even if it holds only colour0 (an all-empty
        // picture lists palette 0 with its tiles), or when it holds some other colour.
        if (tiles == 0 && !holds_other_than(rebuilt[p], colour0)) continue;
        log << "  Palette " << p << " (" << tiles << " tiles): " << rebuilt[p].size() << " colors\n";
        log << "    Colors: " << list_rendering(rebuilt[p], 8) << "\n";
    }
    log << "\n";
    return log.str();
}

struct Finished {
    std::vector<Palette> compact, padded;
};

// Example: {"#FFFFFF", "#FF0000", "#0000FF"} with colour0 "#FFFFFF" becomes compact {"#FFFFFF",
// "#0000FF", "#FF0000"}, and padded adds thirteen more "#FFFFFF".
Finished finish(const std::vector<Palette>& palettes, const std::string& colour0) {
    Finished out;
    for (const Palette& palette : palettes) {
        Palette others;
        for (const std::string& c : palette) {
            if (c != colour0) others.push_back(c);
        }
        std::sort(others.begin(), others.end());
        others.erase(std::unique(others.begin(), others.end()), others.end());
        // Truncation happens after the sort, so it keeps the 15 smallest colour strings.
        if (others.size() > 15) others.resize(15);
        Palette compact{colour0};
        compact.insert(compact.end(), others.begin(), others.end());
        Palette padded = compact;
        while (padded.size() < 16) padded.push_back(colour0);
        out.compact.push_back(compact);
        out.padded.push_back(padded);
    }
    // The k finished palettes are followed by filler palettes until there are always 16, so the
    // result lists have 16 entries whatever k is.
    while (out.compact.size() < 16) {
        out.compact.push_back({colour0});
        out.padded.push_back(Palette(16, colour0));
    }
    return out;
}

// The old palette numbers in their new order.
std::vector<std::size_t> tile_count_order(const std::vector<Palette>& compact,
                                          const std::vector<std::uint64_t>& assignment, const std::string& colour0) {
    // Assignment values are below k ≤ 16, and `compact` always has 16 entries, so the 16 counters
    // and lookups stay in range.
    std::vector<std::size_t> in_use, not_in_use;
    std::vector<std::uint64_t> use(16, 0);
    for (std::uint64_t p : assignment) ++use[p];
    // A palette is in use only when at least one tile sits on it and it holds a colour other than
    // colour0. Example: tiles "000AA", k = 2, all grouped to 1: old palette 0 has three empty
    // tiles but only colour0, so the order is 1, 0, 2, …, 15.
    for (std::size_t p = 0; p < 16; ++p) {
        (use[p] != 0 && holds_other_than(compact[p], colour0) ? in_use : not_in_use).push_back(p);
    }
    // The stable sort keeps palettes with equal use in old-number order. Unused palettes follow in
    // old-number order.
    std::stable_sort(in_use.begin(), in_use.end(), [&](std::size_t a, std::size_t b) { return use[a] > use[b]; });
    in_use.insert(in_use.end(), not_in_use.begin(), not_in_use.end());
    return in_use;
}

struct Outcome {
    PaletteBuildResult result;
    std::string log;
};

Outcome build(const RgbaPicture& picture, std::uint32_t palette_count, std::string_view background,
              const std::vector<std::int32_t>& constraints, std::uint64_t seed) {
    const std::vector<TileColorInfo> tiles = take_census(picture);
    const std::uint32_t k = clamped_palette_count(palette_count);
    const std::string colour0 = colour0_of(background);
    const std::vector<bool> empty = empty_flags(tiles, colour0);

    std::vector<Palette> palettes = seed_palettes(tiles, empty, colour0, k, seed);
    preload_groups(palettes, tiles, group_tiles_of(empty, constraints, k), colour0);

    Outcome out;
    out.log = log_start(seed, palettes, colour0);
    std::vector<std::uint64_t> assignment;
    // Six fixed passes with no early stop; each pass assigns tiles with the current palettes, then
    // rebuilds them. The assignment kept at the end is the one the final palettes were rebuilt
    // from.
    for (int pass = 1; pass <= 6; ++pass) {
        assignment = assign_tiles(tiles, empty, constraints, palettes, colour0);
        const auto histogram = histograms(tiles, empty, assignment, k);
        std::vector<Palette> rebuilt;
        for (std::uint32_t j = 0; j < k; ++j) rebuilt.push_back(rebuilt_palette(histogram[j], colour0, seed));
        palettes = std::move(rebuilt);
        out.log += log_pass(pass, palettes, assignment, colour0);
    }

    const Finished finished = finish(palettes, colour0);
    const std::vector<std::size_t> order = tile_count_order(finished.compact, assignment, colour0);
    // Inverts the order: new_number[old] is the position. In the "000AA" example, old 1 becomes 0
    // and old 0 becomes 1, so the map reads 1, 1, 1, 0, 0.
    std::vector<std::uint64_t> new_number(16);
    for (std::size_t position = 0; position < order.size(); ++position) {
        new_number[order[position]] = position;
        out.result.compact_palettes.push_back(finished.compact[order[position]]);
        out.result.padded_palettes.push_back(finished.padded[order[position]]);
    }
    for (std::uint64_t p : assignment) out.result.tile_palette_map.push_back(new_number[p]);
    out.result.empty_tiles = empty;
    return out;
}

}  // namespace reference

// --- Generated cases ---

constexpr std::uint8_t kLevels[8] = {0, 36, 73, 109, 146, 182, 219, 255};

// One generated input; palette_count ranges over 0..20 to cover the clamp, and background is free
// text that may not parse.
struct Case {
    RgbaPicture picture;
    std::uint32_t palette_count = 0;
    std::string background;
    std::vector<std::int32_t> constraints;
    std::uint64_t seed = 0;
};

// Text for SCOPED_TRACE, so a failure shows which generated case to rerun and its inputs.
std::string describe(int index, const Case& c) {
    std::ostringstream out;
    out << "case " << index << ": " << c.picture.width << "x" << c.picture.height << " k=" << c.palette_count
        << " colour0=\"" << c.background << "\" seed=" << c.seed << " constraints=[";
    for (std::size_t i = 0; i < c.constraints.size(); ++i) out << (i ? "," : "") << c.constraints[i];
    out << "]";
    return out.str();
}

std::string random_background(std::mt19937& rng) {
    // Mixes grid colours, black, lower case, text without '#', a doubled '#', an off-grid grey,
    // fully random channels, a pick from the list named invalid, and six copies of one hex digit
    // in either case.
    const int level_r = rng() % 8, level_g = rng() % 8, level_b = rng() % 8;
    const std::string on_grid = colour_string(kLevels[level_r], kLevels[level_g], kLevels[level_b]);
    switch (rng() % 9) {
        case 0: return on_grid;
        case 1: return "#000000";
        case 2: {  // lower case
            return ascii_lowercase(on_grid);
        }
        case 3: return on_grid.substr(1);
        case 4: return "##" + on_grid.substr(1);
        case 5: return "#101010";
        case 6: {
            const auto r = static_cast<std::uint8_t>(rng()), g = static_cast<std::uint8_t>(rng());
            return colour_string(r, g, static_cast<std::uint8_t>(rng()));
        }
        case 7: {
            const char* invalid[] = {"", "#", "#abc", "zzzzzz", "#1234567", "#12345G", " #242424"};
            return invalid[rng() % std::size(invalid)];
        }
        default: return "#" + std::string(6, "0123456789abcdefABCDEF"[rng() % 22]);
    }
}

// Lengths are empty, shorter than the tile count, exact, or 1 to 5 longer. A per-case share
// decides which entries are drawn; undrawn entries stay -1, and drawn ones are -1..17 or, one time
// in 20, INT32_MIN or INT32_MAX.
std::vector<std::int32_t> random_constraints(std::mt19937& rng, std::size_t tile_count) {
    std::size_t length = 0;
    switch (rng() % 4) {
        case 0: return {};
        // The guard avoids taking `rng() % 0` when there are no whole tiles.
        case 1: length = tile_count == 0 ? 0 : rng() % tile_count; break;
        case 2: length = tile_count; break;
        default: length = tile_count + 1 + rng() % 5; break;
    }
    std::vector<std::int32_t> values(length, -1);
    const double grouped = std::uniform_real_distribution<>(0.0, 1.0)(rng);
    for (std::int32_t& v : values) {
        if (std::uniform_real_distribution<>(0.0, 1.0)(rng) >= grouped) continue;
        v = (rng() % 20 == 0) ? (rng() % 2 ? INT32_MIN : INT32_MAX) : static_cast<std::int32_t>(rng() % 19) - 1;
    }
    return values;
}

// Pictures mostly on the RGB333 grid with a small colour set, so counts tie and colours
// repeat across tiles; some tiles hold only the colour-0 pixel, some more than 15 colours.
Case random_case(std::mt19937& rng) {
    Case c;
    c.background = random_background(rng);
    const std::optional<Rgba> colour0 = parse_hex_color(c.background);
    const Rgba colour0_pixel = colour0.value_or(Rgba{0, 0, 0, 255});

    std::vector<std::array<std::uint8_t, 3>> colour_set;
    // A third of cases draw 16 to 63 grid colours, so single tiles can exceed 15 colours; the rest
    // draw 1 to 10.
    const std::size_t set_size = rng() % 3 == 0 ? 16 + rng() % 48 : 1 + rng() % 10;
    for (std::size_t i = 0; i < set_size; ++i) {
        colour_set.push_back({kLevels[rng() % 8], kLevels[rng() % 8], kLevels[rng() % 8]});
    }
    if (rng() % 8 == 0) colour_set.push_back({static_cast<std::uint8_t>(rng()), 17, 200});  // off the grid

    // One time in 12, a side is 1 to 7 pixels, so no whole tile fits in that direction.
    const std::uint32_t width = rng() % 12 == 0 ? 1 + rng() % 7 : 8 + rng() % 41;
    const std::uint32_t height = rng() % 12 == 0 ? 1 + rng() % 7 : 8 + rng() % 33;
    // Rounds up, unlike the census, so styles also cover the partial tiles the census drops.
    const std::size_t across = (width + 7) / 8;
    const double empty_share = std::array{0.0, 0.2, 0.5, 1.0}[rng() % 4];

    // Each tile (partial ones too) draws from its own colours, at random or split in two
    // halves of 32 pixels so that equal counts are common.
    struct TileStyle {
        bool empty;
        std::vector<std::array<std::uint8_t, 3>> colours;
        bool halves;
    };
    std::vector<TileStyle> styles;
    for (std::size_t t = 0; t < across * ((height + 7) / 8); ++t) {
        TileStyle style{std::uniform_real_distribution<>(0.0, 1.0)(rng) < empty_share, {}, rng() % 3 == 0};
        const std::size_t n = rng() % 4 == 0 ? 16 + rng() % 30 : 1 + rng() % 5;
        for (std::size_t i = 0; i < n; ++i) style.colours.push_back(colour_set[rng() % colour_set.size()]);
        // A quarter of tiles also get colour0's own pixel, so non-empty tiles can mix colour0 with
        // other colours.
        if (rng() % 4 == 0) style.colours.push_back({colour0_pixel.r, colour0_pixel.g, colour0_pixel.b});
        styles.push_back(std::move(style));
    }
    c.picture = testing::make_picture(width, height, [&](std::uint32_t x, std::uint32_t y) {
        const TileStyle& style = styles[(y / 8) * across + x / 8];
        // A third of the pixels get a random alpha; the reference census reads only RGB.
        const std::uint8_t alpha = static_cast<std::uint8_t>(rng() % 3 == 0 ? rng() : 255);
        if (style.empty) return std::array<std::uint8_t, 4>{colour0_pixel.r, colour0_pixel.g, colour0_pixel.b, alpha};
        // In halves mode, columns 0 to 3 take colour 0 and columns 4 to 7 take colour 1, giving 32
        // pixels each; with a single colour the modulo maps both halves to it.
        const std::size_t pick = style.halves ? (x % 8 < 4 ? 0 : 1) % style.colours.size()
                                              : rng() % style.colours.size();
        const auto& rgb = style.colours[pick];
        return std::array<std::uint8_t, 4>{rgb[0], rgb[1], rgb[2], alpha};
    });

    c.palette_count = rng() % 21;
    // Sized to the whole-tile count, as the census computes it; random_constraints then makes the
    // list shorter or longer.
    c.constraints = random_constraints(rng, static_cast<std::size_t>(width / 8) * (height / 8));
    const std::uint64_t high = rng(), low = rng();
    // A third of seeds are 0 to 3; the rest combine two draws into 64 bits.
    c.seed = rng() % 3 == 0 ? low % 4 : high << 32 | low;
    return c;
}

// The build writes its log into the temporary folder: point that at a folder of our own.
class PaletteBuildReference : public ::testing::Test {
protected:
    std::filesystem::path log_path() const { return dir_.path() / "ombrilane_clustering.log"; }

    // Runs both formulations and compares every field, the log file and the stderr line.
    bool builds_the_same(const Case& c, const std::string& where) {
        SCOPED_TRACE(where);
        // Removing the old log keeps a file left from the previous case from passing for this run.
        std::filesystem::remove(log_path());
        ::testing::internal::CaptureStderr();
        const PaletteBuildResult fast =
            build_palettes_for_tiles(c.picture, c.palette_count, c.background, c.constraints, c.seed);
        const std::string said = ::testing::internal::GetCapturedStderr();
        const reference::Outcome slow =
            reference::build(c.picture, c.palette_count, c.background, c.constraints, c.seed);

        // The log is read after both builds; the reference only returns its log text.
        const std::string log = testing::read_text(log_path());
        const std::string said_expected = "Clustering log written to: \"" + log_path().string() + "\"\n";
        EXPECT_EQ(fast.padded_palettes, slow.result.padded_palettes);
        EXPECT_EQ(fast.tile_palette_map, slow.result.tile_palette_map);
        EXPECT_EQ(fast.compact_palettes, slow.result.compact_palettes);
        EXPECT_EQ(fast.empty_tiles, slow.result.empty_tiles);
        EXPECT_EQ(log, slow.log);
        EXPECT_EQ(said, said_expected);
        // Returns the overall match so the calling loops can stop after a few failing cases.
        return fast.padded_palettes == slow.result.padded_palettes &&
               fast.tile_palette_map == slow.result.tile_palette_map &&
               fast.compact_palettes == slow.result.compact_palettes && fast.empty_tiles == slow.result.empty_tiles &&
               log == slow.log && said == said_expected;
    }

    testing::TmpdirRedirect dir_;
};

TEST_F(PaletteBuildReference, MatchesTheLiteralFormulation) {
    int failing = 0;
    // Each case has its own generator seeded by its index, so a failing case can be rebuilt from
    // the index shown in its trace; the loop stops after three failures.
    for (int index = 0; index < 400 && failing < 3; ++index) {
        std::mt19937 rng(static_cast<std::uint32_t>(index));
        const Case c = random_case(rng);
        if (!builds_the_same(c, describe(index, c))) ++failing;
    }
}

// The distance table is worked out by loops built for several instruction sets: each one
// this processor runs builds what the reference builds.
TEST_F(PaletteBuildReference, EveryInstructionSetMatches) {
    for (std::int64_t target : testing::instruction_sets_here()) {
        restrict_simd_targets_for_test(target);
        int failing = 0;
        for (int index = 0; index < 100 && failing < 3; ++index) {
            // Offsetting the seeds by 1000 gives cases different from the first test's.
            std::mt19937 rng(static_cast<std::uint32_t>(index + 1000));
            const Case c = random_case(rng);
            if (!builds_the_same(c, std::string(hwy::TargetName(target)) + " " + describe(index, c))) ++failing;
        }
    }
    // EXPECT failures do not abort, so this call runs after every target.
    restrict_simd_targets_for_test(0);
}

// More colours than the grid holds, so the distances cannot all be tabled.
TEST_F(PaletteBuildReference, ThousandsOfColoursOffTheGrid) {
    // The generator is used only for the constraint list.
    std::mt19937 rng(7);
    Case c;
    c.picture = testing::make_picture(104, 80, [](std::uint32_t x, std::uint32_t y) {
        // `i` runs from 0 to 8319, and (i >> 8, i & 255) differs for each `i`, so every pixel has
        // its own colour: 8320 colours over 13 × 10 = 130 tiles.
        const std::uint32_t i = y * 104 + x;
        return std::array<std::uint8_t, 4>{static_cast<std::uint8_t>(i >> 8), static_cast<std::uint8_t>(i),
                                           static_cast<std::uint8_t>(i * 37), 255};
    });
    c.palette_count = 16;
    c.background = "#123456";
    c.constraints = random_constraints(rng, 130);
    c.seed = 99;
    EXPECT_TRUE(builds_the_same(c, describe(0, c)));
}

}  // namespace
}  // namespace ombrilane
