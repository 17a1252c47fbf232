#include "engine/palette_apply.h"

#include <algorithm>

#include "engine/nearest_colour.h"

namespace ombrilane {

namespace {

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

const std::array<std::array<std::uint8_t, 8>, 8> BAYER_8X8 = make_bayer();

namespace {

enum class DitherMode { none, floyd, ordered };

DitherMode dither_mode_from_text(std::string_view text) {
    if (text == "floyd") return DitherMode::floyd;
    if (text == "ordered") return DitherMode::ordered;
    return DitherMode::none;
}

struct TileJob {
    std::uint32_t tx, ty;
    const PaletteMatcher* palette;  // has at least one readable entry
    PlanarTile* encoded;            // where the chosen positions go, or null
};

// Maps `count` tiles side by side, pixel by pixel in step. Each tile's error chain is
// sequential, but the chains of different tiles are independent, so running several at
// once lets the processor overlap them.
template <DitherMode mode, int count>
void map_tiles(const RgbaPicture& picture, RgbaPicture& out, const TileJob* jobs) {
    // Floyd-Steinberg error, channels side by side: cell [y][x + 1] belongs to pixel (x, y);
    // column 0, column 9 and row 8 are a margin the edge rules never write. It starts at
    // zero in every tile, so no error crosses a tile's edge.
    float error[mode == DitherMode::floyd ? count : 1][9][10][4] = {};  // unused without diffusion
    std::uint32_t positions[count][8];
    for (unsigned y = 0; y < 8; ++y) {
        for (unsigned x = 0; x < 8; ++x) {
            for (int k = 0; k < count; ++k) {
                const std::uint32_t px = 8 * jobs[k].tx + x, py = 8 * jobs[k].ty + y;
                const std::uint8_t* in = picture.at(px, py);
                std::uint8_t* dst = out.at(px, py);
                float v[4];
                for (int c = 0; c < 4; ++c) {
                    v[c] = static_cast<float>(in[c]);
                    if constexpr (mode == DitherMode::floyd) {
                        v[c] = std::clamp(v[c] + error[k][y][x + 1][c], 0.0f, 255.0f);
                    } else if constexpr (mode == DitherMode::ordered) {
                        const float offset = (BAYER_8X8[y][x] * 0.015625f - 0.5f) * 32.0f;
                        v[c] = std::clamp(v[c] + offset, 0.0f, 255.0f);
                    }
                }
                const NearestEntry nearest = jobs[k].palette->nearest(
                    static_cast<std::int32_t>(v[0]), static_cast<std::int32_t>(v[1]), static_cast<std::int32_t>(v[2]));
                dst[0] = nearest.r;
                dst[1] = nearest.g;
                dst[2] = nearest.b;
                dst[3] = 255;
                positions[k][x] = nearest.position;
                if constexpr (mode == DitherMode::floyd) {
                    // Lane 3 carries alpha's share, which nothing reads.
                    const float written[4] = {float(nearest.r), float(nearest.g), float(nearest.b), 0.0f};
                    float e[4];
                    for (int c = 0; c < 4; ++c) e[c] = v[c] - written[c];
                    auto& cells = error[k];
                    if (x < 7)
                        for (int c = 0; c < 4; ++c) cells[y][x + 2][c] += e[c] * 7.0f / 16.0f;
                    if (y < 7) {
                        if (x > 0)
                            for (int c = 0; c < 4; ++c) cells[y + 1][x][c] += e[c] * 3.0f / 16.0f;
                        for (int c = 0; c < 4; ++c) cells[y + 1][x + 1][c] += e[c] * 5.0f / 16.0f;
                        if (x < 7)
                            for (int c = 0; c < 4; ++c) cells[y + 1][x + 2][c] += e[c] * 1.0f / 16.0f;
                    }
                }
            }
        }
        for (int k = 0; k < count; ++k)
            if (jobs[k].encoded) set_planar_row(*jobs[k].encoded, y, positions[k]);
    }
}

template <DitherMode mode>
void map_all(const RgbaPicture& picture, RgbaPicture& out, const std::vector<TileJob>& jobs) {
    constexpr int kTogether = 4;
    std::size_t i = 0;
    for (; i + kTogether <= jobs.size(); i += kTogether) map_tiles<mode, kTogether>(picture, out, &jobs[i]);
    for (; i < jobs.size(); ++i) map_tiles<mode, 1>(picture, out, &jobs[i]);
}

// Without a readable entry the tile keeps its colours, written opaque.
void keep_tile_colours(RgbaPicture& out, std::uint32_t tx, std::uint32_t ty) {
    for (unsigned y = 0; y < 8; ++y) {
        std::uint8_t* dst = out.at(8 * tx, 8 * ty + y);
        for (unsigned x = 0; x < 8; ++x) dst[4 * x + 3] = 255;
    }
}

}  // namespace

RgbaPicture apply_tile_palettes_with_dither(const RgbaPicture& picture, std::span<const Palette> palettes,
                                            std::span<const std::uint64_t> tile_palette_map,
                                            const std::vector<bool>& empty_tiles, std::string_view dither_mode,
                                            MappedTiles* mapped) {
    RgbaPicture out = picture;
    if (mapped) *mapped = MappedTiles{};
    if (picture.width < 8 || picture.height < 8) return out;
    // A picture whose buffer is shorter than its size says is not ours to read.
    if (picture.pixels.size() / 4 < std::uint64_t{picture.width} * picture.height) return out;

    const DitherMode mode = dither_mode_from_text(dither_mode);
    std::vector<PaletteMatcher> matchers;
    matchers.reserve(palettes.size());
    for (const Palette& palette : palettes) matchers.emplace_back(palette);

    const std::uint32_t tiles_across = picture.width / 8;
    const std::uint32_t tiles_down = picture.height / 8;
    const std::size_t tile_count = std::size_t{tiles_across} * tiles_down;
    if (mapped) {
        mapped->tiles.assign(tile_count, PlanarTile{});
        mapped->mapped.assign(tile_count, false);
    }
    std::vector<TileJob> jobs;
    jobs.reserve(tile_count);
    for (std::uint32_t ty = 0; ty < tiles_down; ++ty) {
        for (std::uint32_t tx = 0; tx < tiles_across; ++tx) {
            const std::uint64_t index = std::uint64_t{ty} * tiles_across + tx;
            if (index < empty_tiles.size() && empty_tiles[index]) continue;
            const std::uint64_t palette_number = index < tile_palette_map.size() ? tile_palette_map[index] : 0;
            if (palette_number >= matchers.size() || matchers[palette_number].empty()) {
                keep_tile_colours(out, tx, ty);
            } else {
                jobs.push_back({tx, ty, &matchers[palette_number], mapped ? &mapped->tiles[index] : nullptr});
                if (mapped) mapped->mapped[index] = true;
            }
        }
    }
    switch (mode) {
        case DitherMode::floyd: map_all<DitherMode::floyd>(picture, out, jobs); break;
        case DitherMode::ordered: map_all<DitherMode::ordered>(picture, out, jobs); break;
        case DitherMode::none: map_all<DitherMode::none>(picture, out, jobs); break;
    }
    return out;
}

RgbaPicture apply_tile_palettes_with_dither(const RgbaPicture& picture, const PaletteBuildResult& palette_result,
                                            std::string_view dither_mode, MappedTiles* mapped) {
    return apply_tile_palettes_with_dither(picture, palette_result.compact_palettes,
                                           palette_result.tile_palette_map, palette_result.empty_tiles,
                                           dither_mode, mapped);
}

}  // namespace ombrilane
