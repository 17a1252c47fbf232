#pragma once
// The nearest-colour rule shared by palette application and the planar encoder: the
// palette's readable entries in order, integer sums of squared channel differences, and
// a later entry replacing the best only when strictly nearer (so the earliest wins ties).
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "engine/colour.h"

namespace ombrilane {

struct PaletteEntry {
    std::uint32_t position = 0;  // place in the palette, unreadable entries counted
    std::int32_t r = 0, g = 0, b = 0;
};

// The entries that read as colour strings, in palette order; parse once, match many times.
inline std::vector<PaletteEntry> readable_entries(std::span<const std::string> palette) {
    std::vector<PaletteEntry> entries;
    entries.reserve(palette.size());
    for (std::size_t i = 0; i < palette.size(); ++i) {
        if (auto c = parse_hex_color(palette[i])) {
            entries.push_back({static_cast<std::uint32_t>(i), c->r, c->g, c->b});
        }
    }
    return entries;
}

struct NearestEntry {
    std::uint32_t position = 0;  // 0 when no entry is readable
    std::uint32_t distance = std::numeric_limits<std::uint32_t>::max();
    const PaletteEntry* entry = nullptr;  // null when no entry is readable
};

inline NearestEntry nearest_entry(std::span<const PaletteEntry> entries, std::int32_t r, std::int32_t g,
                                  std::int32_t b) {
    NearestEntry best;
    for (const PaletteEntry& e : entries) {
        const std::int32_t dr = r - e.r, dg = g - e.g, db = b - e.b;
        const auto d = static_cast<std::uint32_t>(dr * dr + dg * dg + db * db);
        if (d < best.distance) {
            best.distance = d;
            best.position = e.position;
            best.entry = &e;
        }
    }
    return best;
}

}  // namespace ombrilane
