#include "engine/palette_refine.h"

#include <algorithm>
#include <array>

// The distance table is computed by a loop compiled once per instruction set (Highway's
// targets) and chosen at run time (engine/simd_targets.h); its lanes are palettes.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "engine/palette_refine.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#ifndef OMBRILANE_PALETTE_REFINE_SHARED
#define OMBRILANE_PALETTE_REFINE_SHARED
#include "engine/simd_targets.h"

namespace ombrilane::palette_refine_detail {

// Entry j of palette p at [j * kMaxPalettes + p]; a palette shorter than `entries`
// repeats its colour 0, which changes no minimum.
struct PaletteColumns {
    std::size_t entries = 0;
    const float* red = nullptr;
    const float* green = nullptr;
    const float* blue = nullptr;
};

}  // namespace ombrilane::palette_refine_detail
#endif

HWY_BEFORE_NAMESPACE();
namespace ombrilane::HWY_NAMESPACE {
namespace {
namespace hn = hwy::HWY_NAMESPACE;
using DF = hn::CappedTag<float, kMaxPalettes>;
}  // namespace

// Row c of `table` (16 values) = the squared distance of colour c to its closest entry of
// each palette. The values are whole numbers below 2^24, so every float operation is exact.
void DistanceRows(const float* red, const float* green, const float* blue, std::size_t colours,
                  const palette_refine_detail::PaletteColumns& palettes, std::uint32_t* table) {
    const DF df;
    const hn::RebindToSigned<DF> di;
    const hn::RebindToUnsigned<DF> du;
    const std::size_t lanes = hn::Lanes(df);
    for (std::size_t c = 0; c < colours; ++c) {
        const auto r = hn::Set(df, red[c]), g = hn::Set(df, green[c]), b = hn::Set(df, blue[c]);
        for (std::size_t p = 0; p < kMaxPalettes; p += lanes) {
            auto best = hn::Set(df, 3.0e38f);
            for (std::size_t j = 0; j < palettes.entries; ++j) {
                const std::size_t at = j * kMaxPalettes + p;
                const auto dr = hn::Sub(r, hn::LoadU(df, palettes.red + at));
                const auto dg = hn::Sub(g, hn::LoadU(df, palettes.green + at));
                const auto db = hn::Sub(b, hn::LoadU(df, palettes.blue + at));
                best = hn::Min(best, hn::Add(hn::Add(hn::Mul(dr, dr), hn::Mul(dg, dg)), hn::Mul(db, db)));
            }
            hn::StoreU(hn::BitCast(du, hn::ConvertTo(di, best)), du, table + c * kMaxPalettes + p);
        }
    }
}

// For every tile of `free_tiles`, the palette below k whose summed table entries over the
// tile's colours (ids[offsets[t]] to ids[offsets[t + 1]]) are the least, the lowest
// number winning a tie.
void CheapestPalettes(const std::uint32_t* table, const ColourId* ids, const std::size_t* offsets,
                      const std::uint32_t* free_tiles, std::size_t count, std::size_t k, std::uint32_t* assignment) {
    const hn::CappedTag<std::uint32_t, kMaxPalettes> du;
    const hn::RebindToSigned<decltype(du)> di;
    const std::size_t lanes = hn::Lanes(du);
    HWY_ALIGN std::uint32_t cost[kMaxPalettes];
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t t = free_tiles[i];
        for (std::size_t p = 0; p < kMaxPalettes; p += lanes) {
            auto sum = hn::Zero(du);
            for (std::size_t c = offsets[t]; c < offsets[t + 1]; ++c)
                sum = hn::Add(sum, hn::LoadU(du, table + std::size_t{ids[c]} * kMaxPalettes + p));
            hn::Store(sum, du, cost + p);
        }
        // Sums stay far below 2^32 - 1, which keeps the palettes from k on out of the minimum.
        auto least = hn::Set(du, 0xFFFFFFFFu);
        for (std::size_t p = 0; p < k; p += lanes) {
            const auto valid = hn::RebindMask(du, hn::Lt(hn::Iota(di, static_cast<std::int32_t>(p)),
                                                          hn::Set(di, static_cast<std::int32_t>(k))));
            least = hn::Min(least, hn::IfThenElse(valid, hn::Load(du, cost + p), hn::Set(du, 0xFFFFFFFFu)));
        }
        least = hn::MinOfLanes(du, least);
        for (std::size_t p = 0;; p += lanes) {
            const std::intptr_t first = hn::FindFirstTrue(du, hn::Eq(hn::Load(du, cost + p), least));
            if (first >= 0) {
                assignment[t] = static_cast<std::uint32_t>(p + static_cast<std::size_t>(first));
                break;
            }
        }
    }
}

}  // namespace ombrilane::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace ombrilane {

namespace {

struct DistanceLoops {
    std::int64_t target;
    void (*rows)(const float*, const float*, const float*, std::size_t, const palette_refine_detail::PaletteColumns&,
                 std::uint32_t*);
    void (*cheapest)(const std::uint32_t*, const ColourId*, const std::size_t*, const std::uint32_t*, std::size_t,
                     std::size_t, std::uint32_t*);
};
#define OMBRILANE_DISTANCE_LOOPS(NS, TARGET) \
    DistanceLoops { TARGET, &NS::DistanceRows, &NS::CheapestPalettes }
constexpr DistanceLoops kDistanceLoops[] = {OMBRILANE_SIMD_TARGET_TABLE(OMBRILANE_DISTANCE_LOOPS)};
#undef OMBRILANE_DISTANCE_LOOPS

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
        if (!tabled_) return;
        for (const Rgb& c : rgb_) {
            red_.push_back(static_cast<float>(c.r));
            green_.push_back(static_cast<float>(c.g));
            blue_.push_back(static_cast<float>(c.b));
        }
    }

    // Distance of a colour to its closest entry of each palette, for one pass.
    void prepare(const std::vector<IdPalette>& palettes) {
        palettes_ = &palettes;
        if (!tabled_) return;
        std::size_t entries = 0;
        for (const IdPalette& palette : palettes) entries = std::max(entries, palette.size());
        columns_.assign(3 * entries * kMaxPalettes, 0.0f);
        float* red = columns_.data();
        float* green = red + entries * kMaxPalettes;
        float* blue = green + entries * kMaxPalettes;
        for (std::size_t p = 0; p < palettes.size(); ++p) {
            for (std::size_t j = 0; j < entries; ++j) {
                const Rgb& e = rgb_[palettes[p][j < palettes[p].size() ? j : 0]];
                red[j * kMaxPalettes + p] = static_cast<float>(e.r);
                green[j * kMaxPalettes + p] = static_cast<float>(e.g);
                blue[j * kMaxPalettes + p] = static_cast<float>(e.b);
            }
        }
        table_.resize(rgb_.size() * kMaxPalettes);
        chosen_simd_loops(kDistanceLoops)
            .rows(red_.data(), green_.data(), blue_.data(), rgb_.size(),
                  palette_refine_detail::PaletteColumns{entries, red, green, blue}, table_.data());
    }

    // The table of this pass: 16 distances per colour, or null when the colours are too
    // many to table.
    const std::uint32_t* table() const { return tabled_ ? table_.data() : nullptr; }

    // Adds the colour's distance to every palette into `cost`.
    void add(ColourId c, std::array<std::uint32_t, kMaxPalettes>& cost) const {
        for (std::size_t p = 0; p < palettes_->size(); ++p) cost[p] += to_palette(c, (*palettes_)[p]);
    }

private:
    std::uint32_t to_palette(std::size_t c, const IdPalette& palette) const {
        std::uint32_t best = 4294967295u;
        for (ColourId e : palette) best = std::min(best, squared_distance(rgb_[c], rgb_[e]));
        return best;
    }

    std::vector<Rgb> rgb_;
    std::vector<float> red_, green_, blue_;
    std::vector<float> columns_;
    bool tabled_ = true;
    std::vector<std::uint32_t> table_;
    const std::vector<IdPalette>* palettes_ = nullptr;
};

void assign_tiles(const Census& census, const Distances& distances, std::size_t k,
                  std::vector<std::uint32_t>& assignment, std::vector<std::uint32_t>& free_tiles) {
    const TileCensus& tiles = census.tiles;
    free_tiles.clear();
    for (std::size_t t = 0; t < tiles.tile_count; ++t) {
        if (tiles.empty[t]) {
            assignment[t] = 0;
        } else if (tiles.group[t] >= 0) {
            assignment[t] = static_cast<std::uint32_t>(tiles.group[t]);
        } else {
            free_tiles.push_back(static_cast<std::uint32_t>(t));
        }
    }
    // Each distinct colour counts once; the lowest palette number wins a tie.
    if (const std::uint32_t* table = distances.table()) {
        chosen_simd_loops(kDistanceLoops)
            .cheapest(table, tiles.ids.data(), tiles.offsets.data(), free_tiles.data(), free_tiles.size(), k,
                      assignment.data());
        return;
    }
    for (std::uint32_t t : free_tiles) {
        std::array<std::uint32_t, kMaxPalettes> cost{};
        for (std::size_t i = tiles.begin(t); i < tiles.end(t); ++i) distances.add(tiles.ids[i], cost);
        std::uint32_t best = 0, best_cost = cost[0];
        for (std::uint32_t p = 1; p < k; ++p) {
            if (cost[p] < best_cost) {
                best = p;
                best_cost = cost[p];
            }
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
    std::vector<std::uint32_t> free_tiles;
    std::vector<std::uint64_t> tile_counts(k);
    for (int pass = 1; pass <= kRefinementPasses; ++pass) {
        distances.prepare(palettes);
        assign_tiles(census, distances, k, result.assignment, free_tiles);
        palettes = rebuild_palettes(census, result.assignment, k);
        std::fill(tile_counts.begin(), tile_counts.end(), 0);
        for (std::uint32_t p : result.assignment) ++tile_counts[p];
        if (observer) observer(pass, palettes, tile_counts);
    }
    result.palettes = std::move(palettes);
    return result;
}

}  // namespace ombrilane
#endif  // HWY_ONCE
