#include "engine/palette_apply.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "engine/colour.h"

// The mapping loops are compiled once per instruction set (Highway's targets) and chosen
// at run time (engine/simd_targets.h). Their lanes are the pixels of a tile, or with
// Floyd-Steinberg whole tiles; each lane runs the rule's float operations in the rule's
// order, so every target and every lane count give the same pictures.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "engine/palette_apply.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#ifndef OMBRILANE_PALETTE_APPLY_SHARED
#define OMBRILANE_PALETTE_APPLY_SHARED
#include "engine/simd_targets.h"

namespace ombrilane::palette_apply_detail {

static_assert(std::endian::native == std::endian::little, "pixels are read as little-endian words");

enum class DitherMode { none, floyd, ordered };

inline constexpr std::size_t kMaxLanes = 16;
inline constexpr std::size_t kTilePixels = 64;

// A palette's readable entries as the mapping loops read them: -2 red, -2 green, -2 blue
// and the squared length of each, so that key = length + sum(-2 c e), which is the
// distance less |target|^2, orders the entries as the distance does. The word is the
// entry's colour with the low four bits of its palette position in the alpha byte.
struct EntryTable {
    const float* minus_twice_red = nullptr;
    const float* minus_twice_green = nullptr;
    const float* minus_twice_blue = nullptr;
    const float* length = nullptr;
    const std::uint32_t* words = nullptr;
    std::size_t count = 0;
};

// One tile mapped with its pixels side by side (no dithering, or ordered dithering): rows
// of `stride` bytes, read from `input` and written to `output` (which
// may be the same place), the positions' low four bits to `positions`.
struct TileRows {
    const std::uint8_t* input = nullptr;
    std::uint8_t* output = nullptr;
    std::size_t stride = 0;
    EntryTable entries;
    std::uint8_t* positions = nullptr;  // 64, row-major
};

// Floyd-Steinberg, whose pixels depend on each other, runs tiles side by side instead,
// one per lane: every array is [pixel][lane], pixels in row-major order. The entry table
// holds `lanes` values per entry, one per tile; entries past a tile's palette never win.
struct TileBatch {
    std::size_t lanes = 0;
    const std::uint32_t* input = nullptr;  // RGBA words, red in the low byte
    std::uint32_t* output = nullptr;       // the chosen entries' words
    EntryTable entries;
};

// Single precision as the dithering is defined: M / 64 - 0.5, times 32.
inline float ordered_offset(std::uint8_t bayer) { return (bayer * 0.015625f - 0.5f) * 32.0f; }

}  // namespace ombrilane::palette_apply_detail
#endif

HWY_BEFORE_NAMESPACE();
namespace ombrilane::HWY_NAMESPACE {
namespace {

namespace hn = hwy::HWY_NAMESPACE;
using palette_apply_detail::DitherMode;
using palette_apply_detail::EntryTable;
using palette_apply_detail::kMaxLanes;
using palette_apply_detail::TileBatch;
using palette_apply_detail::TileRows;

// Red, green or blue of RGBA words, as floats.
template <class D, class VU>
HWY_INLINE hn::Vec<D> channel(D df, VU words, int shift) {
    const hn::RebindToSigned<D> di;
    const hn::RebindToUnsigned<D> du;
    return hn::ConvertTo(df, hn::BitCast(di, hn::And(hn::ShiftRightSame(words, shift), hn::Set(du, 0xFFu))));
}

// Each value truncated toward zero.
template <class D>
HWY_INLINE hn::Vec<D> truncated(D df, hn::Vec<D> v) {
    return hn::ConvertTo(df, hn::ConvertTo(hn::RebindToSigned<D>(), v));
}

// std::clamp(c + add, 0, 255).
template <class D>
HWY_INLINE hn::Vec<D> clamped_sum(D df, hn::Vec<D> c, hn::Vec<D> add) {
    return hn::Min(hn::Max(hn::Add(c, add), hn::Zero(df)), hn::Set(df, 255.0f));
}

// The earliest entry nearest to the target (tr, tg, tb), as a float slot number.
// `entry(e, nr, ng, nb, length)` gives entry e's values. Every value here is a whole number
// below 2^24, so each product and sum is exact whether or not the multiply and the add are
// fused: a strictly smaller key is a strictly smaller distance, and a tie keeps the
// earlier entry, as the rule asks.
template <class D, class Entry>
HWY_INLINE hn::Vec<D> nearest_slot(D df, hn::Vec<D> tr, hn::Vec<D> tg, hn::Vec<D> tb, std::size_t count,
                                   const Entry& entry) {
    auto best = hn::Set(df, 3.0e38f);
    auto slot = hn::Zero(df), number = hn::Zero(df);
    const auto one = hn::Set(df, 1.0f);
    for (std::size_t e = 0; e < count; ++e) {
        hn::Vec<D> nr, ng, nb, length;
        entry(e, nr, ng, nb, length);
        const auto key = hn::MulAdd(tb, nb, hn::MulAdd(tg, ng, hn::MulAdd(tr, nr, length)));
        const auto nearer = hn::Lt(key, best);
        best = hn::Min(key, best);
        slot = hn::IfThenElse(nearer, number, slot);
        number = hn::Add(number, one);
    }
    return slot;
}

// A vector holds eight pixels of a row at most, or where vectors hold sixteen floats, two
// whole rows: it never reaches past the tile.
template <DitherMode kMode, class D>
void map_tile_rows_with(D df, const TileRows& tile, const float* offsets) {
    const hn::RebindToSigned<D> di;
    const hn::RebindToUnsigned<D> du;
    const hn::Rebind<std::uint8_t, D> d8;
    [[maybe_unused]] constexpr bool kTwoRows = hn::MaxLanes(D()) == 16;
    const std::size_t lanes = hn::Lanes(df);
    const EntryTable& entries = tile.entries;
    const auto entry = [&](std::size_t e, auto& nr, auto& ng, auto& nb, auto& length) {
        nr = hn::Set(df, entries.minus_twice_red[e]);
        ng = hn::Set(df, entries.minus_twice_green[e]);
        nb = hn::Set(df, entries.minus_twice_blue[e]);
        length = hn::Set(df, entries.length[e]);
    };
    auto row_in = [&](unsigned y) { return reinterpret_cast<const std::uint32_t*>(tile.input + y * tile.stride); };
    auto row_out = [&](unsigned y) { return reinterpret_cast<std::uint32_t*>(tile.output + y * tile.stride); };
    // Pixels p to p + lanes - 1 of the tile, row-major.
    for (std::size_t p = 0; p < 64; p += lanes) {
        const unsigned y = static_cast<unsigned>(p / 8), x = static_cast<unsigned>(p % 8);
        hn::Vec<decltype(du)> words;
#if HWY_TARGET != HWY_SCALAR
        if constexpr (kTwoRows) {
            const hn::Half<decltype(du)> half;
            words = hn::Combine(du, hn::LoadU(half, row_in(y + 1)), hn::LoadU(half, row_in(y)));
        } else
#endif
        {
            words = hn::LoadU(du, row_in(y) + x);
        }
        auto tr = channel(df, words, 0), tg = channel(df, words, 8), tb = channel(df, words, 16);
        if constexpr (kMode == DitherMode::ordered) {
            const auto offset = hn::LoadU(df, offsets + p);
            tr = truncated(df, clamped_sum(df, tr, offset));
            tg = truncated(df, clamped_sum(df, tg, offset));
            tb = truncated(df, clamped_sum(df, tb, offset));
        }
        const auto slot = hn::ConvertTo(di, nearest_slot(df, tr, tg, tb, entries.count, entry));
        const auto chosen = hn::GatherIndex(du, entries.words, slot);
        const auto opaque = hn::Or(chosen, hn::Set(du, 0xFF000000u));
#if HWY_TARGET != HWY_SCALAR
        if constexpr (kTwoRows) {
            const hn::Half<decltype(du)> half;
            hn::StoreU(hn::LowerHalf(half, opaque), half, row_out(y));
            hn::StoreU(hn::UpperHalf(half, opaque), half, row_out(y + 1));
        } else
#endif
        {
            hn::StoreU(opaque, du, row_out(y) + x);
        }
        hn::StoreU(hn::DemoteTo(d8, hn::BitCast(di, hn::ShiftRight<24>(chosen))), d8, tile.positions + p);
    }
}

template <DitherMode kMode>
void map_tile_rows(const TileRows& tile, const float* offsets) {
    if constexpr (hn::MaxLanes(hn::CappedTag<float, 16>()) == 16)
        map_tile_rows_with<kMode>(hn::CappedTag<float, 16>(), tile, offsets);
    else
        map_tile_rows_with<kMode>(hn::CappedTag<float, 8>(), tile, offsets);
}

using DF = hn::CappedTag<float, kMaxLanes>;

// Adds e * weight / 16 to a cell of three channels, in that order of operations.
template <class V>
HWY_INLINE void add_share(float* HWY_RESTRICT cell, std::size_t lanes, V er, V eg, V eb, float weight) {
    const DF df;
    const auto w = hn::Set(df, weight), sixteenth = hn::Set(df, 0.0625f);  // x / 16 == x * 2^-4 exactly
    hn::Store(hn::Add(hn::Load(df, cell), hn::Mul(hn::Mul(er, w), sixteenth)), df, cell);
    hn::Store(hn::Add(hn::Load(df, cell + lanes), hn::Mul(hn::Mul(eg, w), sixteenth)), df, cell + lanes);
    hn::Store(hn::Add(hn::Load(df, cell + 2 * lanes), hn::Mul(hn::Mul(eb, w), sixteenth)), df, cell + 2 * lanes);
}

void map_floyd_batch(const TileBatch& batch) {
    const DF df;
    const hn::RebindToSigned<DF> di;
    const hn::RebindToUnsigned<DF> du;
    const std::size_t lanes = hn::Lanes(df);
    const EntryTable& entries = batch.entries;
    const auto lane_index = hn::ConvertTo(df, hn::Iota(di, 0));
    const auto lane_count = hn::Set(df, static_cast<float>(lanes));
    const auto entry = [&](std::size_t e, auto& nr, auto& ng, auto& nb, auto& length) {
        nr = hn::LoadU(df, entries.minus_twice_red + e * lanes);
        ng = hn::LoadU(df, entries.minus_twice_green + e * lanes);
        nb = hn::LoadU(df, entries.minus_twice_blue + e * lanes);
        length = hn::LoadU(df, entries.length + e * lanes);
    };
    // The error of every lane, [row 0..8][column 0..9][channel]: cell (y, x + 1) belongs
    // to pixel (x, y); column 0, column 9 and row 8 are a margin the edge rules never
    // write, nor does anything read it. The pixels' cells start at zero in every tile, so
    // no error crosses a tile's edge.
    HWY_ALIGN float error[9 * 10 * 3 * kMaxLanes];
    const std::size_t step = 3 * lanes;  // one cell
    for (unsigned y = 0; y < 8; ++y)
        for (std::size_t at = (10 * y + 1) * step; at < (10 * y + 9) * step; at += lanes)
            hn::Store(hn::Zero(df), df, error + at);

    for (unsigned y = 0; y < 8; ++y) {
        for (unsigned x = 0; x < 8; ++x) {
            const std::size_t p = 8 * y + x;
            const auto words = hn::LoadU(du, batch.input + p * lanes);
            float* cell = error + (10 * y + x + 1) * step;
            const auto vr = clamped_sum(df, channel(df, words, 0), hn::Load(df, cell));
            const auto vg = clamped_sum(df, channel(df, words, 8), hn::Load(df, cell + lanes));
            const auto vb = clamped_sum(df, channel(df, words, 16), hn::Load(df, cell + 2 * lanes));
            const auto slot = nearest_slot(df, truncated(df, vr), truncated(df, vg), truncated(df, vb),
                                           entries.count, entry);
            const auto chosen =
                hn::GatherIndex(du, entries.words, hn::ConvertTo(di, hn::MulAdd(slot, lane_count, lane_index)));
            hn::StoreU(chosen, du, batch.output + p * lanes);

            const auto er = hn::Sub(vr, channel(df, chosen, 0));
            const auto eg = hn::Sub(vg, channel(df, chosen, 8));
            const auto eb = hn::Sub(vb, channel(df, chosen, 16));
            if (x < 7) add_share(cell + step, lanes, er, eg, eb, 7.0f);
            if (y < 7) {
                float* below = cell + 10 * step;
                if (x > 0) add_share(below - step, lanes, er, eg, eb, 3.0f);
                add_share(below, lanes, er, eg, eb, 5.0f);
                if (x < 7) add_share(below + step, lanes, er, eg, eb, 1.0f);
            }
        }
    }
}

}  // namespace

void MapTileRows(const TileRows& tile, DitherMode mode, const float* offsets) {
    if (mode == DitherMode::ordered) return map_tile_rows<DitherMode::ordered>(tile, offsets);
    return map_tile_rows<DitherMode::none>(tile, offsets);
}

void MapFloydBatch(const TileBatch& batch) { map_floyd_batch(batch); }

std::size_t FloydBatchLanes() { return hn::Lanes(DF()); }

}  // namespace ombrilane::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace ombrilane {

namespace {

using palette_apply_detail::DitherMode;
using palette_apply_detail::EntryTable;
using palette_apply_detail::kTilePixels;
using palette_apply_detail::TileBatch;
using palette_apply_detail::TileRows;

struct MappingLoops {
    std::int64_t target;
    void (*map_rows)(const TileRows&, DitherMode, const float*);
    void (*map_floyd)(const TileBatch&);
    std::size_t (*floyd_lanes)();
};
#define OMBRILANE_MAPPING_LOOPS(NS, TARGET) \
    MappingLoops { TARGET, &NS::MapTileRows, &NS::MapFloydBatch, &NS::FloydBatchLanes }
constexpr MappingLoops kMappingLoops[] = {OMBRILANE_SIMD_TARGET_TABLE(OMBRILANE_MAPPING_LOOPS)};
#undef OMBRILANE_MAPPING_LOOPS

// M(2n) = [[4M(n), 4M(n)+2], [4M(n)+3, 4M(n)+1]] from M(1) = [[0, 2], [3, 1]].
constexpr std::array<std::array<std::uint8_t, 8>, 8> make_bayer() {
    std::array<std::array<std::uint8_t, 8>, 8> m{};
    constexpr int quadrant[2][2] = {{0, 2}, {3, 1}};
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            int value = 0;
            // The finest quadrant is the most significant base-4 digit.
            for (int bit = 0; bit < 3; ++bit) value = 4 * value + quadrant[(y >> bit) & 1][(x >> bit) & 1];
            m[y][x] = static_cast<std::uint8_t>(value);
        }
    }
    return m;
}

}  // namespace

const std::array<std::array<std::uint8_t, 8>, 8> kBayer8x8 = make_bayer();

namespace {

DitherMode dither_mode_from_text(std::string_view text) {
    if (text == "floyd") return DitherMode::floyd;
    if (text == "ordered") return DitherMode::ordered;
    return DitherMode::none;
}

// A palette's readable entries, in order, in the form of EntryTable.
struct PaletteEntries {
    std::vector<float> minus_twice_red, minus_twice_green, minus_twice_blue, length;
    std::vector<std::uint32_t> words;

    explicit PaletteEntries(std::span<const std::string> palette) {
        for (std::size_t i = 0; i < palette.size(); ++i) {
            const auto c = parse_hex_color(palette[i]);
            if (!c) continue;
            minus_twice_red.push_back(-2.0f * c->r);
            minus_twice_green.push_back(-2.0f * c->g);
            minus_twice_blue.push_back(-2.0f * c->b);
            length.push_back(static_cast<float>(c->r * c->r + c->g * c->g + c->b * c->b));
            words.push_back(std::uint32_t{c->r} | std::uint32_t{c->g} << 8 | std::uint32_t{c->b} << 16 |
                            static_cast<std::uint32_t>(i & 15) << 24);
        }
    }
    std::size_t size() const { return words.size(); }
    EntryTable table() const {
        return {minus_twice_red.data(), minus_twice_green.data(), minus_twice_blue.data(), length.data(),
                words.data(), words.size()};
    }
};

struct TileJob {
    std::uint32_t tx, ty;
    const PaletteEntries* palette;  // has at least one readable entry
    PlanarTile* encoded;            // where the chosen positions go, or null
};

// The Floyd-Steinberg batch: the tiles' pixels and entries laid side by side, sized once
// per call for the longest palette.
class FloydBatch {
public:
    FloydBatch(std::size_t lanes, std::size_t max_entries)
        : lanes_(lanes),
          pixels_(2 * kTilePixels * lanes),
          table_(4 * max_entries * lanes),
          words_(max_entries * lanes) {
        batch_.lanes = lanes;
        batch_.input = pixels_.data();
        batch_.output = pixels_.data() + kTilePixels * lanes;
    }

    // Lanes past the jobs run the last job again: the same tile, the same result.
    const TileBatch& load(const RgbaPicture& picture, const TileJob* jobs, std::size_t count) {
        std::size_t entries = 0;
        for (std::size_t k = 0; k < count; ++k) entries = std::max(entries, jobs[k].palette->size());
        const std::size_t row = entries * lanes_;
        float* table = table_.data();
        batch_.entries = {table, table + row, table + 2 * row, table + 3 * row, words_.data(), entries};
        std::uint32_t* input = pixels_.data();
        for (std::size_t k = 0; k < lanes_; ++k) {
            const TileJob& job = jobs[std::min(k, count - 1)];
            for (unsigned y = 0; y < 8; ++y) {
                const std::uint8_t* src = picture.at(8 * job.tx, 8 * job.ty + y);
                for (unsigned x = 0; x < 8; ++x) std::memcpy(&input[(8 * y + x) * lanes_ + k], src + 4 * x, 4);
            }
            const PaletteEntries& palette = *job.palette;
            for (std::size_t e = 0; e < entries; ++e) {
                const std::size_t at = e * lanes_ + k;
                const bool real = e < palette.size();
                // An entry past the palette: no real key comes near 2^30.
                table[at] = real ? palette.minus_twice_red[e] : 0.0f;
                table[row + at] = real ? palette.minus_twice_green[e] : 0.0f;
                table[2 * row + at] = real ? palette.minus_twice_blue[e] : 0.0f;
                table[3 * row + at] = real ? palette.length[e] : 1073741824.0f;
                words_[at] = real ? palette.words[e] : 0;
            }
        }
        return batch_;
    }

    void store(RgbaPicture& picture, const TileJob* jobs, std::size_t count) const {
        const std::uint32_t* output = batch_.output;
        for (std::size_t k = 0; k < count; ++k) {
            const TileJob& job = jobs[k];
            for (unsigned y = 0; y < 8; ++y) {
                std::uint8_t* dst = picture.at(8 * job.tx, 8 * job.ty + y);
                std::uint64_t positions = 0;
                for (unsigned x = 0; x < 8; ++x) {
                    const std::uint32_t word = output[(8 * y + x) * lanes_ + k];
                    positions |= std::uint64_t{word >> 24} << (8 * x);
                    const std::uint32_t opaque = word | 0xFF000000u;
                    std::memcpy(dst + 4 * x, &opaque, 4);
                }
                if (job.encoded) set_planar_row(*job.encoded, y, positions);
            }
        }
    }

private:
    std::size_t lanes_;
    std::vector<std::uint32_t> pixels_;
    std::vector<float> table_;
    std::vector<std::uint32_t> words_;
    TileBatch batch_;
};

// Without a readable entry the tile keeps its colours, written opaque.
void keep_tile_colours(RgbaPicture& out, std::uint32_t tx, std::uint32_t ty) {
    for (unsigned y = 0; y < 8; ++y) {
        std::uint8_t* dst = out.at(8 * tx, 8 * ty + y);
        for (unsigned x = 0; x < 8; ++x) dst[4 * x + 3] = 255;
    }
}

void map_jobs(RgbaPicture& picture, const std::vector<TileJob>& jobs, std::size_t max_entries, DitherMode mode) {
    const MappingLoops& loops = chosen_simd_loops(kMappingLoops);
    if (mode == DitherMode::floyd) {
        const std::size_t lanes = loops.floyd_lanes();
        FloydBatch batch(lanes, max_entries);
        for (std::size_t i = 0; i < jobs.size(); i += lanes) {
            const std::size_t count = std::min(lanes, jobs.size() - i);
            loops.map_floyd(batch.load(picture, &jobs[i], count));
            batch.store(picture, &jobs[i], count);
        }
        return;
    }
    float offsets[kTilePixels];
    for (std::size_t p = 0; p < kTilePixels; ++p)
        offsets[p] = palette_apply_detail::ordered_offset(kBayer8x8[p / 8][p % 8]);
    const std::size_t stride = std::size_t{picture.width} * 4;
    std::uint8_t positions[kTilePixels];
    for (const TileJob& job : jobs) {
        std::uint8_t* origin = picture.at(8 * job.tx, 8 * job.ty);
        loops.map_rows(TileRows{origin, origin, stride, job.palette->table(), positions}, mode, offsets);
        if (!job.encoded) continue;
        for (unsigned y = 0; y < 8; ++y) {
            std::uint64_t row;
            std::memcpy(&row, positions + 8 * y, 8);  // pixel x in byte x
            set_planar_row(*job.encoded, y, row);
        }
    }
}

// Maps the tiles of `picture` where they stand: each tile is read whole before any of its
// pixels is written, and no pixel is read after its tile.
void map_in_place(RgbaPicture& picture, std::span<const Palette> palettes,
                  std::span<const std::uint64_t> tile_palette_map, const std::vector<bool>& empty_tiles,
                  std::string_view dither_mode, MappedTiles* mapped) {
    if (mapped) *mapped = MappedTiles{};
    if (picture.width < 8 || picture.height < 8) return;
    // A picture whose buffer is shorter than its size says is not ours to read.
    if (picture.pixels.size() / 4 < std::uint64_t{picture.width} * picture.height) return;

    std::vector<PaletteEntries> entries;
    entries.reserve(palettes.size());
    for (const Palette& palette : palettes) entries.emplace_back(palette);

    const std::uint32_t tiles_across = picture.width / 8;
    const std::uint32_t tiles_down = picture.height / 8;
    const std::size_t tile_count = std::size_t{tiles_across} * tiles_down;
    if (mapped) {
        mapped->tiles.assign(tile_count, PlanarTile{});
        mapped->mapped.assign(tile_count, false);
    }
    std::vector<TileJob> jobs;
    jobs.reserve(tile_count);
    std::size_t max_entries = 0;
    for (std::uint32_t ty = 0; ty < tiles_down; ++ty) {
        for (std::uint32_t tx = 0; tx < tiles_across; ++tx) {
            const std::uint64_t index = std::uint64_t{ty} * tiles_across + tx;
            if (index < empty_tiles.size() && empty_tiles[index]) continue;
            const std::uint64_t palette_number = index < tile_palette_map.size() ? tile_palette_map[index] : 0;
            if (palette_number >= entries.size() || entries[palette_number].size() == 0) {
                keep_tile_colours(picture, tx, ty);
                continue;
            }
            jobs.push_back({tx, ty, &entries[palette_number], mapped ? &mapped->tiles[index] : nullptr});
            max_entries = std::max(max_entries, entries[palette_number].size());
            if (mapped) mapped->mapped[index] = true;
        }
    }
    if (!jobs.empty()) map_jobs(picture, jobs, max_entries, dither_mode_from_text(dither_mode));
}

}  // namespace

RgbaPicture apply_tile_palettes_with_dither(const RgbaPicture& picture, std::span<const Palette> palettes,
                                            std::span<const std::uint64_t> tile_palette_map,
                                            const std::vector<bool>& empty_tiles, std::string_view dither_mode,
                                            MappedTiles* mapped) {
    RgbaPicture out = picture;
    map_in_place(out, palettes, tile_palette_map, empty_tiles, dither_mode, mapped);
    return out;
}

RgbaPicture apply_tile_palettes_with_dither(RgbaPicture&& picture, const PaletteBuildResult& palette_result,
                                            std::string_view dither_mode, MappedTiles* mapped) {
    RgbaPicture out = std::move(picture);
    map_in_place(out, palette_result.compact_palettes, palette_result.tile_palette_map, palette_result.empty_tiles,
                 dither_mode, mapped);
    return out;
}

RgbaPicture apply_tile_palettes_with_dither(const RgbaPicture& picture, const PaletteBuildResult& palette_result,
                                            std::string_view dither_mode, MappedTiles* mapped) {
    return apply_tile_palettes_with_dither(RgbaPicture(picture), palette_result, dither_mode, mapped);
}

}  // namespace ombrilane
#endif  // HWY_ONCE
