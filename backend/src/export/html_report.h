#pragma once
// The HTML report: the converted image and a French page of figures, settings and
// palettes, written into the export folder.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "common/result.h"
#include "engine/palette_build.h"

namespace ombrilane {

struct HtmlReportRequest {
    std::string base_path;
    std::vector<std::uint8_t> image_data;  // written unchanged as {stem}.png
    std::vector<Palette> palettes;
    std::vector<std::uint64_t> tile_palette_map;
    std::uint64_t tile_count = 0;
    std::uint64_t unique_tile_count = 0;  // blank tile included
    std::uint32_t vram_base_address = 0;
    // Setting texts under resize, palettes, dithering, transparency, keepRatio, width,
    // height; other keys are ignored.
    std::map<std::string, std::string> settings;
};

// Writes {stem}.png and {stem}.html into the export folder as one set: a failure leaves
// the earlier image and page as they were.
Result<void> save_html_report(const HtmlReportRequest& request);

}  // namespace ombrilane
