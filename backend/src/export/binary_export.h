#pragma once
// The binary export: BAT, tile and palette blocks from the preview the page sends back,
// and their three files in the export folder.
#include <cstdint>
#include <string>
#include <vector>

#include "common/result.h"
#include "engine/palette_build.h"

namespace ombrilane {

struct BinaryExportRequest {
    std::vector<std::uint8_t> image_data;         // encoded image (the preview PNG)
    std::vector<Palette> palettes;                // any number, any length
    std::vector<std::uint64_t> tile_palette_map;  // palette number per tile
    std::vector<bool> empty_tiles;                // empty flag per tile
    std::uint32_t vram_base_address = 0;          // word address of unique tile 0
    bool bat_big_endian = false;
    bool pal_big_endian = false;
    bool tiles_big_endian = false;  // false swaps each byte pair of the tiles
    std::uint32_t bat_width = 0;
    std::uint32_t bat_height = 0;
    std::uint32_t offset_x = 0;
    std::uint32_t offset_y = 0;
};

struct BinaryExportResult {
    std::vector<std::uint8_t> bat;
    std::vector<std::uint8_t> tiles;
    std::vector<std::uint8_t> palettes;  // always 512 bytes
    std::uint64_t tile_count = 0;
    std::uint64_t unique_tile_count = 0;
    std::uint32_t image_width = 0;
    std::uint32_t image_height = 0;
    std::uint32_t bat_width = 0;
    std::uint32_t bat_height = 0;
    std::uint64_t palette_count = 0;
    std::uint64_t empty_tile_count = 0;
    std::string debug_info;
};

// Also clears DEBUG_TILE_LOGGED after decoding and writes developer traces to stderr.
Result<BinaryExportResult> export_binaries(const BinaryExportRequest& request);

struct SaveBinariesRequest {
    std::string base_path;
    std::vector<std::uint8_t> bat_data;
    std::vector<std::uint8_t> tiles_data;
    std::vector<std::uint8_t> pal_data;
};

// Writes {stem}.bat, {stem}.tiles and {stem}.pal into the export folder as one set: a
// failure leaves the three earlier files as they were.
Result<void> save_binaries_to_disk(const SaveBinariesRequest& request);

}  // namespace ombrilane
