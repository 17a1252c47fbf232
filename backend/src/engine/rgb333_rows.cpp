/*
 * Converts whole rows of 8-bit RGBA pixels to RGB333 levels, and maps each pixel to its index on
 * the 8×8×8 level grid. Highway's foreach_target includes this file once per compiled target, so
 * the guarded block of scalar helpers is compiled only once. Each pass emits the vector loops
 * QuantiseRows and GridIndices into that target's namespace. The HWY_ONCE part gathers every
 * target's pair into a table, best first. Each call to quantise_rows or grid_indices picks the
 * first entry this processor may run. Both vector loops handle one vector's worth of pixels per
 * step and finish the leftover pixels with the scalar helpers.
 */
#include "engine/rgb333_rows.h"

// The row loops are compiled once per instruction set (Highway's targets) and chosen at
// run time (engine/simd_targets.h). They work the level out arithmetically, as the table
// of pce_hardware.h does: position k = (14c + 255) / 510, computed as (7c + 127) / 255,
// and level = 36k + k / 2.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "engine/rgb333_rows.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#ifndef OMBRILANE_RGB333_ROWS_SHARED
#define OMBRILANE_RGB333_ROWS_SHARED
#include "engine/pce_hardware.h"
#include "engine/simd_targets.h"

namespace ombrilane::rgb333_rows_detail {

// Position of a channel value among the levels, or 8 when it is none of them.
constexpr std::array<std::uint8_t, 256> kLevelPosition = [] {
    // Every value starts as 8, so only the eight level values get a real position; 8 sets bit 3,
    // which grid_index_of tests for.
    std::array<std::uint8_t, 256> t{};
    t.fill(8);
    for (std::uint8_t k = 0; k < 8; ++k) t[kRgb333Levels[k]] = k;
    return t;
}();

// Scalar counterpart of one QuantiseRows lane. Alpha is read before any write, so `in` and `out`
// may alias.
inline void quantise_pixel(const std::uint8_t* in, std::uint8_t* out, const std::uint8_t* transparent) {
    if (in[3] == 0) {
        for (int c = 0; c < 4; ++c) out[c] = transparent[c];
        return;
    }
    for (int c = 0; c < 3; ++c) out[c] = kRgb333LevelOf[in[c]];
    out[3] = 255;
}

// One OR and a test of bit 3 catches a non-level in any channel, because positions 0 to 7 never
// set that bit.
inline std::uint16_t grid_index_of(const std::uint8_t* px) {
    const unsigned r = kLevelPosition[px[0]], g = kLevelPosition[px[1]], b = kLevelPosition[px[2]];
    if ((r | g | b) & 8) return kOffGridPixel;
    return static_cast<std::uint16_t>(r * 64 + g * 8 + b);
}

}  // namespace ombrilane::rgb333_rows_detail
#endif

HWY_BEFORE_NAMESPACE();
namespace ombrilane::HWY_NAMESPACE {
namespace {

namespace hn = hwy::HWY_NAMESPACE;
using D16 = hn::ScalableTag<std::uint16_t>;
using D8 = hn::Rebind<std::uint8_t, D16>;

// Position among the levels of every lane (0 to 255 each).
HWY_INLINE hn::Vec<D16> level_position(hn::Vec<D16> c) {
    const D16 d;
    // For inputs 0 to 255, n is at most 7·255+127 = 1912, so 16-bit lanes never overflow.
    const auto n = hn::Add(hn::Mul(c, hn::Set(d, 7)), hn::Set(d, 127));
    // Divides by 255 as (n + 1 + n/256) / 256. For c = 200: n = 1527, 1527>>8 = 5, (1527+1+5)>>8 =
    // 5, the same as 1527/255.
    return hn::ShiftRight<8>(hn::Add(hn::Add(n, hn::Set(d, 1)), hn::ShiftRight<8>(n)));  // n / 255, n < 65535
}

HWY_INLINE hn::Vec<D16> level_at(hn::Vec<D16> position) {
    const D16 d;
    // Maps positions 0..7 to 0, 36, 73, …, 255. Position 7 gives 36·7+3 = 255, so no result
    // exceeds a byte.
    return hn::Add(hn::Mul(position, hn::Set(d, 36)), hn::ShiftRight<1>(position));
}

HWY_INLINE hn::Vec<D8> narrow(hn::Vec<D16> v) {
    // The demotion saturates from signed 16-bit. Every level is at most 255, so values pass
    // through unchanged.
    return hn::DemoteTo(D8(), hn::BitCast(hn::RebindToSigned<D16>(), v));
}

}  // namespace

void QuantiseRows(const std::uint8_t* in, std::uint8_t* out, std::size_t pixels, const std::uint8_t* transparent) {
    const D16 d16;
    const D8 d8;
    const std::size_t lanes = hn::Lanes(d16);
    const auto zero = hn::Zero(d8), opaque = hn::Set(d8, 255);
    const auto t0 = hn::Set(d8, transparent[0]), t1 = hn::Set(d8, transparent[1]), t2 = hn::Set(d8, transparent[2]);
    std::size_t i = 0;
    // Each block is loaded before it is stored, so in-place use (in == out) works.
    for (; i + lanes <= pixels; i += lanes) {
        hn::Vec<D8> r, g, b, a;
        hn::LoadInterleaved4(d8, in + 4 * i, r, g, b, a);
        // Lanes whose alpha is exactly 0 take the transparent colour in place of their snapped
        // channels.
        const auto clear = hn::Eq(a, zero);
        const auto qr = narrow(level_at(level_position(hn::PromoteTo(d16, r))));
        const auto qg = narrow(level_at(level_position(hn::PromoteTo(d16, g))));
        const auto qb = narrow(level_at(level_position(hn::PromoteTo(d16, b))));
        // Alpha is always stored as 255, ignoring transparent[3]. quantise_rows passes 255 there,
        // so this agrees with the scalar tail.
        hn::StoreInterleaved4(hn::IfThenElse(clear, t0, qr), hn::IfThenElse(clear, t1, qg),
                              hn::IfThenElse(clear, t2, qb), opaque, d8, out + 4 * i);
    }
    for (; i < pixels; ++i) rgb333_rows_detail::quantise_pixel(in + 4 * i, out + 4 * i, transparent);
}

void GridIndices(const std::uint8_t* in, std::uint16_t* out, std::size_t pixels) {
    const D16 d16;
    const D8 d8;
    const std::size_t lanes = hn::Lanes(d16);
    std::size_t i = 0;
    for (; i + lanes <= pixels; i += lanes) {
        hn::Vec<D8> r8, g8, b8, a8;
        hn::LoadInterleaved4(d8, in + 4 * i, r8, g8, b8, a8);
        const auto r = hn::PromoteTo(d16, r8), g = hn::PromoteTo(d16, g8), b = hn::PromoteTo(d16, b8);
        const auto pr = level_position(r), pg = level_position(g), pb = level_position(b);
        // A channel is on the grid exactly when snapping leaves it unchanged. For example, 36 maps
        // to position 1 and back to 36, while 40 maps to 1 and back to 36, so it fails.
        const auto on_grid =
            hn::And(hn::And(hn::Eq(level_at(pr), r), hn::Eq(level_at(pg), g)), hn::Eq(level_at(pb), b));
        // Alpha plays no part. For example, (255, 36, 0) has positions 7, 1, 0, giving index 7·64
        // + 1·8 + 0 = 456.
        const auto index = hn::Add(hn::Add(hn::ShiftLeft<6>(pr), hn::ShiftLeft<3>(pg)), pb);
        hn::StoreU(hn::IfThenElse(on_grid, index, hn::Set(d16, kOffGridPixel)), d16, out + i);
    }
    for (; i < pixels; ++i) out[i] = rgb333_rows_detail::grid_index_of(in + 4 * i);
}

}  // namespace ombrilane::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace ombrilane {

namespace {

// One table row: the Highway target bit that chosen_simd_loops tests, and that target's two loops.
struct RowLoops {
    std::int64_t target;
    void (*quantise)(const std::uint8_t*, std::uint8_t*, std::size_t, const std::uint8_t*);
    void (*grid)(const std::uint8_t*, std::uint16_t*, std::size_t);
};
#define OMBRILANE_ROW_LOOPS(NS, TARGET) \
    RowLoops { TARGET, &NS::QuantiseRows, &NS::GridIndices }
constexpr RowLoops kRowLoops[] = {OMBRILANE_SIMD_TARGET_TABLE(OMBRILANE_ROW_LOOPS)};
#undef OMBRILANE_ROW_LOOPS

}  // namespace

void quantise_rows(const std::uint8_t* in, std::uint8_t* out, std::size_t pixels, Rgba colour0) {
    // Transparent pixels take colour 0, which is then snapped like any other colour.
    const std::uint8_t transparent[4] = {kRgb333LevelOf[colour0.r], kRgb333LevelOf[colour0.g],
                                         kRgb333LevelOf[colour0.b], 255};
    // The table is searched on every call, so a test restriction takes effect on the next call.
    chosen_simd_loops(kRowLoops).quantise(in, out, pixels, transparent);
}

void grid_indices(const std::uint8_t* in, std::uint16_t* out, std::size_t pixels) {
    chosen_simd_loops(kRowLoops).grid(in, out, pixels);
}

}  // namespace ombrilane
#endif  // HWY_ONCE
