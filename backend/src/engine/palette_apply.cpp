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

enum class DitherMode { none, floyd, ordered };

DitherMode dither_mode_from_text(std::string_view text) {
    if (text == "floyd") return DitherMode::floyd;
    if (text == "ordered") return DitherMode::ordered;
    return DitherMode::none;
}

// Floyd-Steinberg error of one tile: cell (y, x + 1) belongs to pixel (x, y); column 0,
// column 9 and row 8 are a margin the edge rules never write.
struct TileError {
    float cell[3][9][10];
};

}  // namespace

const std::array<std::array<std::uint8_t, 8>, 8> BAYER_8X8 = make_bayer();

RgbaPicture apply_tile_palettes_with_dither(const RgbaPicture& picture, std::span<const Palette> palettes,
                                            std::span<const std::uint64_t> tile_palette_map,
                                            const std::vector<bool>& empty_tiles, std::string_view dither_mode) {
    RgbaPicture out = picture;
    if (picture.width < 8 || picture.height < 8) return out;
    // A picture whose buffer is shorter than its size says is not ours to read.
    if (picture.pixels.size() / 4 < std::uint64_t{picture.width} * picture.height) return out;

    const DitherMode mode = dither_mode_from_text(dither_mode);
    std::vector<std::vector<PaletteEntry>> entries;
    entries.reserve(palettes.size());
    for (const Palette& palette : palettes) entries.push_back(readable_entries(palette));
    const std::vector<PaletteEntry> no_entries;

    const std::uint32_t tiles_across = picture.width / 8;
    const std::uint32_t tiles_down = picture.height / 8;
    TileError error;

    for (std::uint32_t ty = 0; ty < tiles_down; ++ty) {
        for (std::uint32_t tx = 0; tx < tiles_across; ++tx) {
            const std::uint64_t index = std::uint64_t{ty} * tiles_across + tx;
            if (index < empty_tiles.size() && empty_tiles[index]) continue;
            const std::uint64_t palette_number = index < tile_palette_map.size() ? tile_palette_map[index] : 0;
            const std::vector<PaletteEntry>& palette =
                palette_number < entries.size() ? entries[palette_number] : no_entries;
            if (mode == DitherMode::floyd) std::fill_n(&error.cell[0][0][0], 3 * 9 * 10, 0.0f);

            for (unsigned y = 0; y < 8; ++y) {
                for (unsigned x = 0; x < 8; ++x) {
                    const std::uint8_t* in = picture.at(8 * tx + x, 8 * ty + y);
                    std::uint8_t* dst = out.at(8 * tx + x, 8 * ty + y);
                    float v[3];
                    for (int c = 0; c < 3; ++c) {
                        v[c] = static_cast<float>(in[c]);
                        if (mode == DitherMode::floyd) {
                            v[c] = std::clamp(v[c] + error.cell[c][y][x + 1], 0.0f, 255.0f);
                        } else if (mode == DitherMode::ordered) {
                            const float offset = (BAYER_8X8[y][x] * 0.015625f - 0.5f) * 32.0f;
                            v[c] = std::clamp(v[c] + offset, 0.0f, 255.0f);
                        }
                    }
                    const NearestEntry nearest =
                        nearest_entry(palette, static_cast<std::int32_t>(v[0]), static_cast<std::int32_t>(v[1]),
                                      static_cast<std::int32_t>(v[2]));
                    if (nearest.entry) {
                        dst[0] = static_cast<std::uint8_t>(nearest.entry->r);
                        dst[1] = static_cast<std::uint8_t>(nearest.entry->g);
                        dst[2] = static_cast<std::uint8_t>(nearest.entry->b);
                    } else {
                        dst[0] = in[0];
                        dst[1] = in[1];
                        dst[2] = in[2];
                    }
                    dst[3] = 255;

                    if (mode != DitherMode::floyd) continue;
                    for (int c = 0; c < 3; ++c) {
                        const float e = v[c] - static_cast<float>(dst[c]);
                        auto& cell = error.cell[c];
                        if (x < 7) cell[y][x + 2] += e * 7.0f / 16.0f;
                        if (y < 7) {
                            if (x > 0) cell[y + 1][x] += e * 3.0f / 16.0f;
                            cell[y + 1][x + 1] += e * 5.0f / 16.0f;
                            if (x < 7) cell[y + 1][x + 2] += e * 1.0f / 16.0f;
                        }
                    }
                }
            }
        }
    }
    return out;
}

RgbaPicture apply_tile_palettes_with_dither(const RgbaPicture& picture, const PaletteBuildResult& palette_result,
                                            std::string_view dither_mode) {
    return apply_tile_palettes_with_dither(picture, palette_result.compact_palettes,
                                           palette_result.tile_palette_map, palette_result.empty_tiles,
                                           dither_mode);
}

}  // namespace ombrilane
