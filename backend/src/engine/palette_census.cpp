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
    if (picture.width > 0) {
        const std::size_t rows = picture.pixels.size() / (std::size_t{4} * picture.width);
        if (rows < height) height = static_cast<std::uint32_t>(rows);
    }
    const std::size_t tiles_x = picture.width / 8, tiles_y = height / 8;
    const std::size_t tile_count = tiles_x * tiles_y;

    // First look: which colours occur at all, and the grid index of every pixel, so that
    // the second look need not work it out again.
    std::array<bool, kRgb333Colours> on_grid{};
    std::vector<std::uint32_t> off_grid;
    const std::size_t columns = tiles_x * 8;
    std::vector<std::uint16_t> grid(columns * tiles_y * 8);
    for (std::size_t y = 0; y < tiles_y * 8; ++y) {
        const std::uint8_t* px = picture.at(0, static_cast<std::uint32_t>(y));
        std::uint16_t* row = grid.data() + y * columns;
        grid_indices(px, row, columns);
        for (std::size_t x = 0; x < columns; ++x) {
            if (row[x] != kOffGridPixel) on_grid[row[x]] = true;
            else off_grid.push_back(key_of(px + 4 * x));
        }
    }
    std::vector<std::uint32_t>& keys = census.colours.keys;
    keys = std::move(off_grid);
    keys.push_back(colour0_key);
    for (int gi = 0; gi < static_cast<int>(kRgb333Colours); ++gi) {
        if (on_grid[gi]) keys.push_back(grid_key(gi));
    }
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());

    auto id_of_key = [&](std::uint32_t key) {
        return static_cast<ColourId>(std::lower_bound(keys.begin(), keys.end(), key) - keys.begin());
    };
    std::array<ColourId, kRgb333Colours> grid_id{};
    for (int gi = 0; gi < static_cast<int>(kRgb333Colours); ++gi) {
        if (on_grid[gi]) grid_id[gi] = id_of_key(grid_key(gi));
    }
    census.colours.colour0 = id_of_key(colour0_key);
    census.colours.strings.reserve(keys.size());
    census.colours.hashes.reserve(keys.size());
    for (std::uint32_t key : keys) {
        census.colours.strings.push_back(colour_string_from_key(key));
        census.colours.hashes.push_back(seeded_hash(seed, census.colours.strings.back()));
    }

    // Second look: each tile's distinct colours, ascending, with their pixel counts.
    TileCensus& tiles = census.tiles;
    tiles.tile_count = tile_count;
    tiles.offsets.reserve(tile_count + 1);
    tiles.ids.reserve(tile_count * 16);
    tiles.counts.reserve(tile_count * 16);
    tiles.empty.assign(tile_count, false);
    tiles.group.assign(tile_count, -1);
    // Grid colours are counted by grid index and read back in index order, which is
    // colour order, so only tiles holding off-grid colours need a sort.
    std::array<std::uint8_t, kRgb333Colours> grid_count{};
    std::vector<std::uint8_t> off_grid_count(keys.size(), 0);
    const ColourId colour0 = census.colours.colour0;
    for (std::size_t t = 0; t < tile_count; ++t) {
        const std::uint32_t x0 = static_cast<std::uint32_t>(t % tiles_x * 8);
        const std::uint32_t y0 = static_cast<std::uint32_t>(t / tiles_x * 8);
        std::uint64_t present[8] = {};
        ColourId off_ids[64];
        int off = 0;
        for (std::uint32_t dy = 0; dy < 8; ++dy) {
            const std::uint16_t* row = grid.data() + (y0 + dy) * columns + x0;
            for (int dx = 0; dx < 8; ++dx) {
                const std::uint16_t gi = row[dx];
                if (gi != kOffGridPixel) {
                    ++grid_count[gi];
                    present[gi >> 6] |= std::uint64_t{1} << (gi & 63);
                } else {
                    const ColourId id = id_of_key(key_of(picture.at(x0 + dx, y0 + dy)));
                    if (off_grid_count[id]++ == 0) off_ids[off++] = id;
                }
            }
        }
        std::pair<ColourId, std::uint32_t> distinct[64];
        int n = 0;
        for (int word = 0; word < 8; ++word) {
            for (std::uint64_t bits = present[word]; bits != 0; bits &= bits - 1) {
                const int gi = word * 64 + std::countr_zero(bits);
                distinct[n++] = {grid_id[gi], grid_count[gi]};
                grid_count[gi] = 0;
            }
        }
        for (int i = 0; i < off; ++i) {
            distinct[n++] = {off_ids[i], off_grid_count[off_ids[i]]};
            off_grid_count[off_ids[i]] = 0;
        }
        if (off > 0) std::sort(distinct, distinct + n);
        for (int i = 0; i < n; ++i) {
            tiles.ids.push_back(distinct[i].first);
            tiles.counts.push_back(distinct[i].second);
        }
        tiles.offsets.push_back(tiles.ids.size());

        const bool empty = n == 1 && distinct[0].first == colour0;
        tiles.empty[t] = empty;
        if (!empty && t < constraints.size() && constraints[t] >= 0 &&
            static_cast<std::uint32_t>(constraints[t]) < k) {
            tiles.group[t] = constraints[t];
        }
    }
    return census;
}

}  // namespace ombrilane
