#pragma once
// What the binary and the assembler export share: decoding the preview the page sends
// back, re-running the tile pass over it, the BAT words and the palette words.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "common/result.h"
#include "engine/palette_build.h"
#include "engine/planar.h"

namespace ombrilane {

// Decodes the received image; the error is "Failed to decode image: " + the decoder's text.
Result<RgbaPicture> decode_export_picture(std::span<const std::uint8_t> image_data);

struct ExportTilePass {
    TilePassResult pass;               // unique tiles (blank first), number per tile
    std::uint32_t tiles_x = 0;         // whole tiles across
    std::uint32_t tiles_y = 0;         // whole tiles down
    std::uint64_t encoded_tiles = 0;   // non-empty tiles, the ones the pass encoded
    std::uint64_t appended_tiles = 0;  // tiles added to the list (unique count - 1)
};

// The conversion's tile pass over the decoded preview with the page's lists; short lists
// take the pass's defaults. `observer` sees every non-empty tile (may be null).
ExportTilePass run_export_tile_pass(const RgbaPicture& picture, std::span<const Palette> palettes,
                                    std::span<const std::uint64_t> tile_palette_map,
                                    const std::vector<bool>& empty_tiles, TilePassObserver* observer = nullptr);

// Where the image stands in the BAT and where unique tile 0 lies in video memory.
struct BatPlacement {
    std::uint32_t vram_base_address = 0;
    std::uint32_t bat_width = 0;
    std::uint32_t bat_height = 0;
    std::uint32_t offset_x = 0;
    std::uint32_t offset_y = 0;
};

// Largest BAT accepted, in cells: hundreds of times any real one, yet small enough to
// build in memory, as bytes and as text.
inline constexpr std::uint64_t kMaxBatCells = std::uint64_t{1} << 22;

// Fails with a clear text when the BAT could not be built in memory. A BAT 0 cells wide
// still counts its rows, which the text export writes one by one.
Result<void> check_bat_size(std::uint32_t bat_width, std::uint32_t bat_height);

// One BAT word per cell, rows top to bottom; cells outside the image hold the blank tile
// with palette 0. Call check_bat_size first.
std::vector<std::uint16_t> build_bat_words(const ExportTilePass& tiles, std::span<const std::uint64_t> tile_palette_map,
                                           const std::vector<bool>& empty_tiles, const BatPlacement& placement);

// True when tile `tile` lies within the flags and is flagged empty.
inline bool is_empty_tile(const std::vector<bool>& empty_tiles, std::uint64_t tile) {
    return tile < empty_tiles.size() && empty_tiles[tile];
}

// The tile's palette number, 0 beyond the end of the map.
inline std::uint64_t tile_palette_number(std::span<const std::uint64_t> tile_palette_map, std::uint64_t tile) {
    return tile < tile_palette_map.size() ? tile_palette_map[tile] : 0;
}

}  // namespace ombrilane
