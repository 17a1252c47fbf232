/*
 * Turns the preview the page sends back into tile data for both exports. decode_export_picture
 * produces the picture, and run_export_tile_pass re-runs the tile pass over its whole 8-pixel
 * tiles. build_bat_words then lays the BAT out from the pass's tile-to-unique numbering.
 * check_bat_size must succeed before build_bat_words allocates width × height words.
 */
#include "export/export_pass.h"

#include <algorithm>
#include <string>

#include "engine/image_io.h"
#include "engine/pce_hardware.h"

namespace ombrilane {

Result<RgbaPicture> decode_export_picture(std::span<const std::uint8_t> image_data) {
    auto picture = decode_image_from_memory(image_data);
    if (!picture) return failure("Failed to decode image: " + picture.error());
    return std::move(*picture);
}

ExportTilePass run_export_tile_pass(const RgbaPicture& picture, std::span<const Palette> palettes,
                                    std::span<const std::uint64_t> tile_palette_map,
                                    const std::vector<bool>& empty_tiles, TilePassObserver* observer) {
    ExportTilePass result;
    // Integer division drops partial tiles: a 100×60 picture gives 12×7 tiles.
    result.tiles_x = picture.width / 8;
    result.tiles_y = picture.height / 8;
    result.pass = run_tile_pass(picture, palettes, tile_palette_map, empty_tiles, observer);
    const std::uint64_t tile_count = result.pass.tile_count;
    std::uint64_t empty = 0;
    // Only flags for tiles the pass counted are read, so empty ≤ tile_count and the subtraction
    // cannot wrap. Tiles without a flag count as encoded.
    const std::uint64_t flagged = std::min<std::uint64_t>(tile_count, empty_tiles.size());
    for (std::uint64_t t = 0; t < flagged; ++t) empty += empty_tiles[t] ? 1 : 0;
    result.encoded_tiles = tile_count - empty;
    // The first unique tile is the blank one, so only the rest count as appended. An empty list
    // gives 0 instead of wrapping.
    result.appended_tiles = result.pass.unique_tiles.empty() ? 0 : result.pass.unique_tiles.size() - 1;
    return result;
}

Result<void> check_bat_size(std::uint32_t bat_width, std::uint32_t bat_height) {
    // Zero sides count as 1, so a 0×N BAT still has its N rows checked. The product is 64-bit, so
    // even two 32-bit maxima cannot wrap.
    const std::uint64_t cells = std::uint64_t{std::max(bat_width, 1u)} * std::max(bat_height, 1u);
    if (cells > kMaxBatCells) {
        return failure("BAT too large: " + std::to_string(bat_width) + "x" + std::to_string(bat_height) +
                       " cells (at most " + std::to_string(kMaxBatCells) + ")");
    }
    return {};
}

std::vector<std::uint16_t> build_bat_words(const ExportTilePass& tiles, std::span<const std::uint64_t> tile_palette_map,
                                           const std::vector<bool>& empty_tiles, const BatPlacement& placement) {
    // Every cell starts as unique tile 0 with palette 0, relative to the base address. Only cells
    // the image covers are overwritten.
    const std::uint16_t blank = bat_entry(0, placement.vram_base_address, 0);
    std::vector<std::uint16_t> words(std::size_t{placement.bat_width} * placement.bat_height, blank);
    const auto& tile_to_unique = tiles.pass.tile_to_unique;
    std::size_t cell = 0;
    for (std::uint32_t r = 0; r < placement.bat_height; ++r) {
        // Offsets are subtracted with 32-bit wrap-around and read as signed values.
        const auto img_row = static_cast<std::int32_t>(r - placement.offset_y);
        // With offset_y = 3, row 0 gives 0 - 3, which is read as -3. Rows 0-2 are therefore
        // skipped and row 3 reads image row 0.
        const bool row_inside = img_row >= 0 && static_cast<std::uint32_t>(img_row) < tiles.tiles_y;
        for (std::uint32_t c = 0; c < placement.bat_width; ++c, ++cell) {
            // Skipped cells still advance `cell` through the loop increment, which keeps it equal
            // to r × bat_width + c.
            if (!row_inside) continue;
            const auto img_col = static_cast<std::int32_t>(c - placement.offset_x);
            if (img_col < 0 || static_cast<std::uint32_t>(img_col) >= tiles.tiles_x) continue;
            const std::uint64_t t = std::uint64_t(img_row) * tiles.tiles_x + std::uint64_t(img_col);
            // A tile beyond the pass's numbering falls back to unique tile 0.
            const std::uint64_t unique = t < tile_to_unique.size() ? tile_to_unique[t] : 0;
            // Empty tiles are forced to palette 0. Otherwise the map is read, giving 0 past its
            // end.
            const std::uint64_t palette = is_empty_tile(empty_tiles, t) ? 0 : tile_palette_number(tile_palette_map, t);
            words[cell] = bat_entry(palette, placement.vram_base_address, unique);
        }
    }
    return words;
}

}  // namespace ombrilane
