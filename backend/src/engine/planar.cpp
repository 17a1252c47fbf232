/*
 * Encodes 8x8 tiles of an RGBA picture into planar bytes, giving each pixel the position of its
 * nearest palette entry. It then numbers the tiles by their distinct bytes. run_tile_pass walks
 * the tiles in row-major order and sends empty tiles to blank tile 0. Every other tile is either
 * copied from MappedTiles or encoded with a PaletteMatcher built the first time its palette is
 * used, then looked up in UniqueTileIndex, which appends new byte patterns. DEBUG_TILE_LOGGED is
 * shared by every call: only the call whose exchange finds it false builds a trace and writes it
 * to standard error.
 */
#include "engine/planar.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <optional>

#include "engine/nearest_colour.h"

namespace ombrilane {

std::atomic<bool> DEBUG_TILE_LOGGED{false};

namespace {

void append_format(std::string& text, const char* format, auto... values) {
    char buffer[160];
    const int n = std::snprintf(buffer, sizeof buffer, format, values...);
    // snprintf returns the length it wanted to write, so long text is cut to the 159 characters
    // that fit before the terminator. A negative or zero result appends nothing.
    if (n > 0) text.append(buffer, std::min<std::size_t>(static_cast<std::size_t>(n), sizeof buffer - 1));
}

// A failed write to standard error is of no consequence.
void write_to_stderr(const std::string& text) {
    (void)std::fwrite(text.data(), 1, text.size(), stderr);
    (void)std::fflush(stderr);
}

// Encodes with entries already read. Pixels outside the picture (a caller's error) are
// not read and keep index 0.
// `tracing` is the answer of this call's exchange of DEBUG_TILE_LOGGED.
PlanarTile encode_tile(const RgbaPicture& picture, std::uint32_t tx, std::uint32_t ty,
                       std::span<const std::string> palette, const PaletteMatcher& matcher, bool tracing) {
    std::string trace;
    if (tracing) {
        append_format(trace, "DEBUG encode_tile_planar: tile (%u,%u) palette has %zu colors\n", tx, ty,
                      palette.size());
        for (std::size_t i = 0; i < palette.size() && i < 4; ++i) {
            append_format(trace, "  palette[%zu] = ", i);
            trace += palette[i];
            if (auto c = parse_hex_color(palette[i])) {
                append_format(trace, " -> rgba(%u,%u,%u)\n", unsigned{c->r}, unsigned{c->g}, unsigned{c->b});
            } else {
                trace += " -> PARSE FAILED\n";
            }
        }
    }

    // The tile origin is computed in 64 bits so that tx * 8 cannot wrap.
    const std::uint64_t left = std::uint64_t{tx} * 8, top = std::uint64_t{ty} * 8;
    // When the whole tile lies within the picture and the buffer holds every pixel, the per-pixel
    // checks below are skipped.
    const bool inside = left + 8 <= picture.width && top + 8 <= picture.height &&
                        picture.pixels.size() / 4 >= std::uint64_t{picture.width} * picture.height;
    // A converted picture holds few colours per tile: remember recent answers by colour.
    std::uint32_t recent_key[32], recent_position[32], recent_distance[32];
    std::fill(std::begin(recent_key), std::end(recent_key), 0xFFFFFFFFu);  // no colour has this key

    PlanarTile tile{};
    for (unsigned y = 0; y < 8; ++y) {
        std::uint32_t indices[8] = {0, 0, 0, 0, 0, 0, 0, 0};
        for (unsigned x = 0; x < 8; ++x) {
            if (!inside) {
                // The tile reaches past the picture, so each pixel is checked on its own; a
                // failing pixel keeps index 0.
                const bool pixel_inside = left + x < picture.width && top + y < picture.height &&
                                          (top + y) * picture.width + left + x < picture.pixels.size() / 4;
                if (!pixel_inside) continue;
            }
            const auto px = static_cast<std::uint32_t>(left + x), py = static_cast<std::uint32_t>(top + y);
            const std::uint8_t* p = picture.at(px, py);
            const std::uint32_t key = (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
            // A multiplicative hash whose top five bits pick one of 32 slots. Two colours sharing
            // a slot only evict each other, which costs another nearest() call; the full key
            // compare means a pixel never gets another colour's answer.
            const std::uint32_t slot = (key * 0x9E3779B1u) >> 27;
            if (recent_key[slot] != key) {
                const NearestEntry nearest = matcher.nearest(p[0], p[1], p[2]);
                recent_key[slot] = key;
                recent_position[slot] = nearest.position;
                recent_distance[slot] = nearest.distance;
            }
            const std::uint32_t position = recent_position[slot];
            // Only the tile's top-left 2x2 pixels are traced.
            if (tracing && x < 2 && y < 2) {
                append_format(trace, "  pixel(%u,%u) rgb(%u,%u,%u) -> color_idx %u (dist=%u)\n", px, py,
                              unsigned{p[0]}, unsigned{p[1]}, unsigned{p[2]}, position, recent_distance[slot]);
            }
            indices[x] = position;
        }
        // set_planar_row keeps only the low four bits of each position.
        set_planar_row(tile, y, indices);
    }

    if (tracing) {
        trace += "DEBUG: tile data = [";
        // The first 16 bytes are planes 0 and 1 of all eight rows.
        for (std::size_t i = 0; i < 16; ++i) {
            if (i) trace += ", ";
            trace += std::to_string(tile[i]);
        }
        trace += "]\n";
        write_to_stderr(trace);
    }
    return tile;
}

std::uint64_t planar_tile_hash(const PlanarTile& tile) {
    std::uint64_t words[4];
    // The 32 bytes are read as four 64-bit words in host byte order; equal tiles still give equal
    // hashes.
    std::memcpy(words, tile.data(), sizeof words);
    std::uint64_t h = 0x9E3779B97F4A7C15ull;
    for (std::uint64_t w : words) {
        h ^= w + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
        h *= 0xBF58476D1CE4E5B9ull;
    }
    return h ^ (h >> 31);
}

// The unique tiles indexed by their bytes, open addressing over positions in the list;
// sized once for every tile of the picture, so it never grows.
class UniqueTileIndex {
public:
    explicit UniqueTileIndex(std::uint64_t tiles) {
        std::size_t size = 16;
        while (size < 2 * (tiles + 1)) size *= 2;
        slots_.assign(size, kFree);
    }

    // The tile's number in `list`, appending it when it is new; `appended` tells which.
    std::uint64_t find_or_append(const PlanarTile& tile, std::vector<PlanarTile>& list, bool& appended) {
        const std::size_t mask = slots_.size() - 1;
        // Linear probing always reaches a free slot, because the table never fills.
        for (std::size_t at = planar_tile_hash(tile) & mask;; at = (at + 1) & mask) {
            if (slots_[at] == kFree) {
                // The new tile's number is its position in `list`, taken before the push.
                slots_[at] = list.size();
                list.push_back(tile);
                appended = true;
                return slots_[at];
            }
            // Comparing the full bytes resolves hash collisions between different tiles.
            if (list[slots_[at]] == tile) {
                appended = false;
                return slots_[at];
            }
        }
    }

private:
    static constexpr std::uint64_t kFree = ~std::uint64_t{0};
    std::vector<std::uint64_t> slots_;
};

}  // namespace

PlanarTile encode_tile_planar(const RgbaPicture& picture, std::uint32_t tx, std::uint32_t ty,
                              std::span<const std::string> palette) {
    // exchange returns the previous value, so only the first caller since the flag was last
    // cleared traces.
    const bool tracing = !DEBUG_TILE_LOGGED.exchange(true);
    return encode_tile(picture, tx, ty, palette, PaletteMatcher(palette), tracing);
}

TilePassResult run_tile_pass(const RgbaPicture& picture, std::span<const Palette> palettes,
                             std::span<const std::uint64_t> tile_palette_map, const std::vector<bool>& empty_tiles,
                             TilePassObserver* observer, const MappedTiles* mapped) {
    TilePassResult result;
    // Integer division drops partial tiles at the right and bottom edges.
    const std::uint32_t tiles_across = picture.width / 8;
    const std::uint32_t tiles_down = picture.height / 8;
    result.tile_count = std::uint64_t{tiles_across} * tiles_down;
    result.tile_to_unique.reserve(result.tile_count);

    // Indexed by the bytes; the numbers stay those of first appearance, the blank tile 0.
    UniqueTileIndex known(result.tile_count);
    bool appended = false;
    // Inserted first so that number 0 is the all-zero tile, the number given to empty tiles.
    known.find_or_append(PlanarTile{}, result.unique_tiles, appended);

    // Each palette is read once, when a tile first uses it.
    std::vector<std::optional<PaletteMatcher>> matchers(palettes.size());
    const Palette no_palette;
    // Used for palette numbers beyond the list, so such tiles encode against an empty palette.
    const PaletteMatcher no_matcher{no_palette};

    for (std::uint64_t i = 0; i < result.tile_count; ++i) {
        if (i < empty_tiles.size() && empty_tiles[i]) {
            result.tile_to_unique.push_back(0);
            continue;
        }
        const auto tx = static_cast<std::uint32_t>(i % tiles_across);
        const auto ty = static_cast<std::uint32_t>(i / tiles_across);
        const std::uint64_t p = i < tile_palette_map.size() ? tile_palette_map[i] : 0;
        const bool has_palette = p < palettes.size();
        const Palette& palette = has_palette ? palettes[p] : no_palette;
        if (observer) observer->before_encode(i, tx, ty, p, palette);

        // The traced tile is always encoded, so that its trace shows the search.
        const bool tracing = !DEBUG_TILE_LOGGED.exchange(true);
        PlanarTile tile;
        // The stored tile is used only when both the flag and the tile cover index i.
        if (!tracing && mapped && i < mapped->mapped.size() && mapped->mapped[i] && i < mapped->tiles.size()) {
            tile = mapped->tiles[i];
        } else {
            if (has_palette && !matchers[p]) matchers[p].emplace(palette);
            tile = encode_tile(picture, tx, ty, palette, has_palette ? *matchers[p] : no_matcher, tracing);
        }
        // The same `appended` flag is reused for every lookup; the observer reads it right after.
        const std::uint64_t number = known.find_or_append(tile, result.unique_tiles, appended);
        result.tile_to_unique.push_back(number);
        if (observer) observer->after_search(i, tx, ty, number, appended, tile);
    }
    return result;
}

}  // namespace ombrilane
