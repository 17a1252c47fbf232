#pragma once
// The assembler text export: the binary export's data as commented word and byte
// directives.
#include <cstdint>
#include <string>
#include <vector>

#include "common/result.h"
#include "engine/palette_build.h"

namespace ombrilane {

struct PlainTextExportRequest {
    std::vector<std::uint8_t> image_data;
    std::vector<Palette> palettes;
    std::vector<std::uint64_t> tile_palette_map;
    std::vector<bool> empty_tiles;
    std::uint32_t vram_base_address = 0;
    std::uint32_t bat_width = 0;
    std::uint32_t bat_height = 0;
    std::uint32_t offset_x = 0;
    std::uint32_t offset_y = 0;
};

struct PlainTextExportResult {
    std::string plain_text;
    std::uint64_t tile_count = 0;
    std::uint64_t unique_tile_count = 0;
    std::uint64_t bat_size = 0;  // bat_width * bat_height * 2
};

Result<PlainTextExportResult> export_plain_text(const PlainTextExportRequest& request);

}  // namespace ombrilane
