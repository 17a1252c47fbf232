/*
 * Lists the distinct colours of every whole 8x8 tile, with their pixel counts, in one pass over
 * the tiles. Grid colours are counted through a per-pixel RGB333 grid index and a presence bitset;
 * off-grid colours are kept by key in a small list per tile. Once the tile loop ends, every colour
 * found, plus colour 0, is numbered in ascending key order. The tile lists are then rewritten with
 * those numbers, tiles holding off-grid colours are re-sorted, and a string and a seeded hash are
 * built for each id.
 */
#include "engine/palette_census.h"

#include <algorithm>
#include <array>
#include <bit>
#include <utility>

#include "engine/colour.h"
#include "engine/pce_hardware.h"
#include "engine/rgb333_rows.h"
#include "engine/seeded_hash.h"

namespace ombrilane {

namespace {

// Reads the grid index as three base-8 digits for red, green and blue: 83 gives levels 1, 2 and 3.
std::uint32_t grid_key(int gi) {
    return colour_key(kRgb333Levels[gi / 64], kRgb333Levels[gi / 8 % 8], kRgb333Levels[gi % 8]);
}

std::uint32_t key_of(const std::uint8_t* px) { return colour_key(px[0], px[1], px[2]); }

}  // namespace

Census take_tile_census(const RgbaPicture& picture, std::uint32_t colour0_key,
                        std::span<const std::int32_t> constraints, std::uint32_t k, std::uint64_t seed) {
    Census census;
    // A pixel buffer shorter than width x height holds only its complete rows.
    std::uint32_t height = picture.height;
    // With width 16 and a 1300-byte buffer, rows is 20, so tiles_y becomes 2. A width of 0 leaves
    // the height alone, but tiles_x is then 0, so no tile is read.
    if (picture.width > 0) {
        const std::size_t rows = picture.pixels.size() / (std::size_t{4} * picture.width);
        if (rows < height) height = static_cast<std::uint32_t>(rows);
    }
    const std::size_t tiles_x = picture.width / 8, tiles_y = height / 8;
    const std::size_t tile_count = tiles_x * tiles_y;

    // The grid index of every pixel of the whole tiles, row by row.
    const std::size_t columns = tiles_x * 8;
    std::vector<std::uint16_t> grid(columns * tiles_y * 8);
    for (std::size_t y = 0; y < tiles_y * 8; ++y)
        grid_indices(picture.at(0, static_cast<std::uint32_t>(y)), grid.data() + y * columns, columns);

    // One look at every tile: its grid colours by grid index, ascending (which is colour
    // order), then its other colours by key. Until every colour of the picture is known
    // and numbered, an entry holds a grid index, or kOffGridBase plus a colour key.
    constexpr std::uint32_t kOffGridBase = kRgb333Colours;
    // Unpacks the key into an opaque pixel and asks the grid for its index, so colour 0 gets the
    // same kind of entry the tile lists hold.
    auto provisional = [&](std::uint32_t key) {
        const std::uint8_t px[4] = {static_cast<std::uint8_t>(key >> 16), static_cast<std::uint8_t>(key >> 8),
                                    static_cast<std::uint8_t>(key), 255};
        std::uint16_t gi;
        grid_indices(px, &gi, 1);
        return gi != kOffGridPixel ? std::uint32_t{gi} : kOffGridBase + key;
    };
    const std::uint32_t colour0_entry = provisional(colour0_key);

    TileCensus& tiles = census.tiles;
    tiles.tile_count = tile_count;
    tiles.offsets.reserve(tile_count + 1);
    tiles.ids.reserve(tile_count * 16);
    tiles.counts.reserve(tile_count * 16);
    tiles.empty.assign(tile_count, false);
    tiles.group.assign(tile_count, -1);
    // Four counts per grid colour, taken by turns, so that a run of one colour does not
    // wait on its own count.
    std::uint8_t grid_count[4][kRgb333Colours] = {};
    std::uint64_t seen[kRgb333Colours / 64] = {};
    std::vector<std::uint32_t> off_grid_keys;
    std::vector<std::size_t> tiles_off_grid;
    for (std::size_t t = 0; t < tile_count; ++t) {
        const std::uint32_t x0 = static_cast<std::uint32_t>(t % tiles_x * 8);
        const std::uint32_t y0 = static_cast<std::uint32_t>(t / tiles_x * 8);
        std::uint64_t present[kRgb333Colours / 64] = {};
        // A tile has 64 pixels, so it holds at most 64 off-grid colours; they are found by linear
        // search and stay in order of first appearance.
        std::uint32_t off_keys[64], off_counts[64];
        int off = 0;
        for (std::uint32_t dy = 0; dy < 8; ++dy) {
            const std::uint16_t* row = grid.data() + (y0 + dy) * columns + x0;
            for (unsigned dx = 0; dx < 8; ++dx) {
                const std::uint16_t gi = row[dx];
                if (gi != kOffGridPixel) {
                    // Each lane sees columns dx and dx+4 over eight rows, so at most 16 pixels per
                    // tile, and uint8 cannot overflow. The lanes are zeroed as each tile is read
                    // out, which leaves the array clean for the next tile.
                    ++grid_count[dx & 3][gi];
                    present[gi >> 6] |= std::uint64_t{1} << (gi & 63);
                } else {
                    const std::uint32_t key = key_of(picture.at(x0 + dx, y0 + dy));
                    int i = 0;
                    while (i < off && off_keys[i] != key) ++i;
                    if (i == off) {
                        off_keys[off] = key;
                        off_counts[off++] = 0;
                    }
                    ++off_counts[i];
                }
            }
        }
        const std::size_t first = tiles.ids.size();
        for (std::size_t word = 0; word < kRgb333Colours / 64; ++word) {
            seen[word] |= present[word];
            // Clearing the lowest set bit at each step visits the present colours in ascending
            // grid index.
            for (std::uint64_t bits = present[word]; bits != 0; bits &= bits - 1) {
                const std::size_t gi = word * 64 + static_cast<std::size_t>(std::countr_zero(bits));
                tiles.ids.push_back(static_cast<std::uint32_t>(gi));
                tiles.counts.push_back(std::uint32_t{grid_count[0][gi]} + grid_count[1][gi] + grid_count[2][gi] +
                                       grid_count[3][gi]);
                grid_count[0][gi] = grid_count[1][gi] = grid_count[2][gi] = grid_count[3][gi] = 0;
            }
        }
        for (int i = 0; i < off; ++i) {
            tiles.ids.push_back(kOffGridBase + off_keys[i]);
            tiles.counts.push_back(off_counts[i]);
            // Keys are gathered across all tiles with repeats; the sort and unique below collapse
            // them.
            off_grid_keys.push_back(off_keys[i]);
        }
        if (off > 0) tiles_off_grid.push_back(t);
        tiles.offsets.push_back(tiles.ids.size());

        // A tile is empty only when its single colour is colour 0; colour 0 together with any
        // other colour is not empty.
        const bool empty = tiles.ids.size() - first == 1 && tiles.ids[first] == colour0_entry;
        tiles.empty[t] = empty;
        if (!empty && t < constraints.size() && constraints[t] >= 0 &&
            static_cast<std::uint32_t>(constraints[t]) < k) {
            tiles.group[t] = constraints[t];
        }
    }

    // Every colour of the whole tiles, and colour 0, numbered in ascending order.
    std::vector<std::uint32_t>& keys = census.colours.keys;
    keys = std::move(off_grid_keys);
    // Colour 0 is added even when no pixel has it, so colour0 always has an id.
    keys.push_back(colour0_key);
    for (std::size_t gi = 0; gi < kRgb333Colours; ++gi) {
        if ((seen[gi / 64] >> (gi % 64)) & 1) keys.push_back(grid_key(static_cast<int>(gi)));
    }
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    auto id_of_key = [&](std::uint32_t key) {
        return static_cast<ColourId>(std::lower_bound(keys.begin(), keys.end(), key) - keys.begin());
    };
    std::array<ColourId, kRgb333Colours> grid_id{};
    for (std::size_t gi = 0; gi < kRgb333Colours; ++gi) {
        if ((seen[gi / 64] >> (gi % 64)) & 1) grid_id[gi] = id_of_key(grid_key(static_cast<int>(gi)));
    }
    // Grid entries map through grid_id; off-grid entries are found by binary search on their key.
    for (std::uint32_t& entry : tiles.ids)
        entry = entry < kOffGridBase ? grid_id[entry] : id_of_key(entry - kOffGridBase);
    // Ids ascend with the colours; only tiles holding off-grid colours are out of order.
    std::vector<std::pair<ColourId, std::uint32_t>> pairs;
    // Off-grid entries come after a tile's grid entries, but their ids can fall between grid ids.
    // These tiles are therefore sorted by id, with each count carried along.
    for (std::size_t t : tiles_off_grid) {
        pairs.clear();
        for (std::size_t i = tiles.begin(t); i < tiles.end(t); ++i) pairs.emplace_back(tiles.ids[i], tiles.counts[i]);
        std::sort(pairs.begin(), pairs.end());
        for (std::size_t i = tiles.begin(t), j = 0; i < tiles.end(t); ++i, ++j) {
            tiles.ids[i] = pairs[j].first;
            tiles.counts[i] = pairs[j].second;
        }
    }

    census.colours.colour0 = id_of_key(colour0_key);
    census.colours.strings.reserve(keys.size());
    census.colours.hashes.reserve(keys.size());
    for (std::uint32_t key : keys) {
        census.colours.strings.push_back(colour_string_from_key(key));
        // Each id gets a hash of its colour string taken with the run's seed.
        census.colours.hashes.push_back(seeded_hash(seed, census.colours.strings.back()));
    }
    return census;
}

}  // namespace ombrilane
