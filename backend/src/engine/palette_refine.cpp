#include "engine/palette_refine.h"

#include <algorithm>
#include <array>

namespace ombrilane {

namespace {

// Beyond this many distinct colours the distance table would outgrow the caches (and,
// for pictures off the RGB333 grid, memory); distances are then measured where needed.
constexpr std::size_t kTabledColours = 8192;

struct Rgb {
    int r, g, b;
};

std::uint32_t squared_distance(Rgb a, Rgb b) {
    const int dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b;
    return static_cast<std::uint32_t>(dr * dr + dg * dg + db * db);
}

class Distances {
public:
    explicit Distances(const ColourTable& colours) {
        rgb_.reserve(colours.keys.size());
        for (std::uint32_t key : colours.keys) rgb_.push_back({int(key >> 16), int(key >> 8 & 255), int(key & 255)});
        tabled_ = rgb_.size() <= kTabledColours;
    }

    // Distance of a colour to its closest entry of each palette, for one pass.
    void prepare(const std::vector<IdPalette>& palettes) {
        palettes_ = &palettes;
        if (!tabled_) return;
        table_.assign(rgb_.size() * kMaxPalettes, 0);
        for (std::size_t c = 0; c < rgb_.size(); ++c) {
            for (std::size_t p = 0; p < palettes.size(); ++p) table_[c * kMaxPalettes + p] = to_palette(c, palettes[p]);
        }
    }

    // Adds the colour's distance to every palette into `cost` (lanes k..15 are unused).
    void add(ColourId c, std::array<std::uint32_t, kMaxPalettes>& cost) const {
        if (tabled_) {
            const std::uint32_t* row = table_.data() + std::size_t{c} * kMaxPalettes;
            for (std::size_t p = 0; p < kMaxPalettes; ++p) cost[p] += row[p];
        } else {
            for (std::size_t p = 0; p < palettes_->size(); ++p) cost[p] += to_palette(c, (*palettes_)[p]);
        }
    }

private:
    std::uint32_t to_palette(std::size_t c, const IdPalette& palette) const {
        std::uint32_t best = 4294967295u;
        for (ColourId e : palette) best = std::min(best, squared_distance(rgb_[c], rgb_[e]));
        return best;
    }

    std::vector<Rgb> rgb_;
    bool tabled_ = true;
    std::vector<std::uint32_t> table_;
    const std::vector<IdPalette>* palettes_ = nullptr;
};

void assign_tiles(const Census& census, const Distances& distances, std::size_t k,
                  std::vector<std::uint32_t>& assignment) {
    const TileCensus& tiles = census.tiles;
    for (std::size_t t = 0; t < tiles.tile_count; ++t) {
        if (tiles.empty[t]) {
            assignment[t] = 0;
            continue;
        }
        if (tiles.group[t] >= 0) {
            assignment[t] = static_cast<std::uint32_t>(tiles.group[t]);
            continue;
        }
        // Each distinct colour counts once; the lowest palette number wins a tie.
        std::array<std::uint32_t, kMaxPalettes> cost{};
        for (std::size_t i = tiles.begin(t); i < tiles.end(t); ++i) distances.add(tiles.ids[i], cost);
        std::uint32_t best = 0, best_cost = cost[0];
        for (std::uint32_t p = 1; p < k; ++p) {
            // Written without a branch: which palette wins is data-dependent.
            const bool lower = cost[p] < best_cost;
            best = lower ? p : best;
            best_cost = lower ? cost[p] : best_cost;
        }
        assignment[t] = best;
    }
}

std::vector<IdPalette> rebuild_palettes(const Census& census, const std::vector<std::uint32_t>& assignment,
                                        std::size_t k) {
    const TileCensus& tiles = census.tiles;
    const ColourTable& colours = census.colours;
    std::vector<std::vector<std::uint32_t>> members(k);
    for (std::size_t t = 0; t < tiles.tile_count; ++t) {
        if (!tiles.empty[t]) members[assignment[t]].push_back(static_cast<std::uint32_t>(t));
    }

    std::vector<std::uint64_t> histogram(colours.keys.size(), 0);
    std::vector<ColourId> touched;
    std::vector<ColourIdCount> pairs;
    std::vector<IdPalette> rebuilt;
    for (std::size_t p = 0; p < k; ++p) {
        touched.clear();
        for (std::uint32_t t : members[p]) {
            for (std::size_t i = tiles.begin(t); i < tiles.end(t); ++i) {
                const ColourId id = tiles.ids[i];
                if (histogram[id] == 0) touched.push_back(id);
                histogram[id] += tiles.counts[i];
            }
        }
        // Walk the histogram in colour order so that the result never depends on the
        // order in which tiles filled it.
        std::sort(touched.begin(), touched.end());
        pairs.clear();
        for (ColourId id : touched) {
            pairs.push_back({id, histogram[id]});
            histogram[id] = 0;
        }
        rebuilt.push_back(heaviest_colours_palette(colours, pairs));
    }
    return rebuilt;
}

}  // namespace

Refinement refine_palettes(const Census& census, std::vector<IdPalette> palettes, const PassObserver& observer) {
    const std::size_t k = palettes.size();
    Refinement result;
    result.assignment.assign(census.tiles.tile_count, 0);
    Distances distances(census.colours);
    std::vector<std::uint64_t> tile_counts(k);
    for (int pass = 1; pass <= kRefinementPasses; ++pass) {
        distances.prepare(palettes);
        assign_tiles(census, distances, k, result.assignment);
        palettes = rebuild_palettes(census, result.assignment, k);
        std::fill(tile_counts.begin(), tile_counts.end(), 0);
        for (std::uint32_t p : result.assignment) ++tile_counts[p];
        if (observer) observer(pass, palettes, tile_counts);
    }
    result.palettes = std::move(palettes);
    return result;
}

}  // namespace ombrilane
