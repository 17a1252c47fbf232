#pragma once
// The planar encoder's nearest-colour rule: the palette's readable entries in order,
// integer sums of squared channel differences, and a later entry replacing the best only
// when strictly nearer (so the earliest wins ties). Palette application follows the same
// rule on its own vector lanes (palette_apply.cpp): the two must agree.
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "engine/colour.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ombrilane {

struct NearestEntry {
    std::uint32_t position = 0;  // place in the palette (unreadable entries counted); 0 when none
    std::uint32_t distance = std::numeric_limits<std::uint32_t>::max();
    bool found = false;  // false when no entry is readable
    std::uint8_t r = 0, g = 0, b = 0;  // the chosen entry's colour
};

// A palette read once and matched many times. The readable entries are stored in blocks
// of 16, the last block filled with far-away colours that can never win, so the distances
// of a block are computed without branches (four at a time where SSE2 is available).
class PaletteMatcher {
public:
    explicit PaletteMatcher(std::span<const std::string> palette) {
        for (std::size_t i = 0; i < palette.size(); ++i) {
            if (auto c = parse_hex_color(palette[i])) {
                r_.push_back(c->r);
                g_.push_back(c->g);
                b_.push_back(c->b);
                position_.push_back(static_cast<std::uint32_t>(i));
            }
        }
        count_ = position_.size();
        while (r_.size() % kBlock) {
            r_.push_back(kFar);
            g_.push_back(kFar);
            b_.push_back(kFar);
        }
#if defined(__SSE2__)
        for (std::size_t i = 0; i < r_.size(); i += 4) {
            groups_.push_back({_mm_setr_epi16(r_[i], g_[i], r_[i + 1], g_[i + 1], r_[i + 2], g_[i + 2], r_[i + 3],
                                              g_[i + 3]),
                               _mm_setr_epi32(b_[i], b_[i + 1], b_[i + 2], b_[i + 3])});
        }
#endif
    }

    bool empty() const { return count_ == 0; }

    NearestEntry nearest(std::int32_t red, std::int32_t green, std::int32_t blue) const {
        NearestEntry best;
        if (count_ == 0) return best;
        std::uint32_t best_distance = std::numeric_limits<std::uint32_t>::max();
        std::size_t best_slot = 0;
        for (std::size_t block = 0; block < r_.size(); block += kBlock) {
            // key = distance * 16 + slot: the smallest key is the nearest, earliest entry.
            const std::uint32_t key = block_minimum(block, red, green, blue);
            // Blocks come in palette order, so only a strictly smaller distance replaces.
            if (key / kBlock < best_distance) {
                best_distance = key / kBlock;
                best_slot = block + key % kBlock;
            }
        }
        best.found = true;
        best.distance = best_distance;
        best.position = position_[best_slot];
        best.r = static_cast<std::uint8_t>(r_[best_slot]);
        best.g = static_cast<std::uint8_t>(g_[best_slot]);
        best.b = static_cast<std::uint8_t>(b_[best_slot]);
        return best;
    }

private:
    static constexpr std::uint32_t kBlock = 16;  // four groups of four
    // 3 * (1024 - 255)^2 is far above the largest real distance, 3 * 255^2, while
    // 3 * 1024^2 * 16 + 15 stays below 2^31 and the differences fit in 16 bits.
    static constexpr std::int16_t kFar = 1024;

    std::uint32_t block_minimum(std::size_t block, std::int32_t red, std::int32_t green, std::int32_t blue) const {
#if defined(__SSE2__)
        const __m128i pixel_rg = _mm_set1_epi32(static_cast<std::int32_t>((static_cast<std::uint32_t>(green) << 16) |
                                                                          static_cast<std::uint32_t>(red)));
        const __m128i pixel_b = _mm_set1_epi32(blue);
        const Group* groups = &groups_[block / 4];
        auto keys = [&](int group, __m128i slots) {
            const __m128i drg = _mm_sub_epi16(pixel_rg, groups[group].red_green);
            const __m128i db = _mm_sub_epi16(pixel_b, groups[group].blue);  // high halves stay 0
            const __m128i d = _mm_add_epi32(_mm_madd_epi16(drg, drg), _mm_madd_epi16(db, db));
            return _mm_or_si128(_mm_slli_epi32(d, 4), slots);
        };
        auto minimum_of = [](__m128i x, __m128i y) {
            const __m128i less = _mm_cmplt_epi32(x, y);
            return _mm_or_si128(_mm_and_si128(less, x), _mm_andnot_si128(less, y));
        };
        __m128i minimum = minimum_of(minimum_of(keys(0, _mm_setr_epi32(0, 1, 2, 3)), keys(1, _mm_setr_epi32(4, 5, 6, 7))),
                                     minimum_of(keys(2, _mm_setr_epi32(8, 9, 10, 11)),
                                                keys(3, _mm_setr_epi32(12, 13, 14, 15))));
        minimum = minimum_of(minimum, _mm_shuffle_epi32(minimum, _MM_SHUFFLE(1, 0, 3, 2)));
        minimum = minimum_of(minimum, _mm_shuffle_epi32(minimum, _MM_SHUFFLE(2, 3, 0, 1)));
        return static_cast<std::uint32_t>(_mm_cvtsi128_si32(minimum));
#else
        std::uint32_t minimum = std::numeric_limits<std::uint32_t>::max();
        for (std::uint32_t s = 0; s < kBlock; ++s) {
            const std::int32_t dr = red - r_[block + s], dg = green - g_[block + s], db = blue - b_[block + s];
            const auto key = static_cast<std::uint32_t>(dr * dr + dg * dg + db * db) * kBlock + s;
            minimum = key < minimum ? key : minimum;
        }
        return minimum;
#endif
    }

    std::vector<std::int16_t> r_, g_, b_;
    std::vector<std::uint32_t> position_;
    std::size_t count_ = 0;
#if defined(__SSE2__)
    // Four entries: red and green as 16-bit pairs, blue in the low half of 32-bit lanes.
    struct Group {
        __m128i red_green, blue;
    };
    std::vector<Group> groups_;
#endif
};

}  // namespace ombrilane
