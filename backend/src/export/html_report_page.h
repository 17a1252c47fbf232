#pragma once
// The report page itself: template, style sheet, palette cards and setting rows.
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/palette_build.h"
#include "engine/pce_hardware.h"

namespace ombrilane {

// The report's figures, computed from the counts the page sends. Byte figures are kept
// wider than 64 bits so that no count can wrap them.
struct ReportFigures {
    std::array<std::uint64_t, kPaletteCount> usage{};  // tiles per palette 0-15
    std::uint64_t tile_count = 0;
    std::uint64_t unique_tile_count = 0;
    std::uint64_t palette_count = 0;  // palettes received
    unsigned __int128 bat_bytes = 0;
    unsigned __int128 tile_bytes = 0;
    unsigned __int128 palette_bytes = kPaletteBlockBytes;
    unsigned __int128 total_bytes = 0;
    double deduplication = 0;  // percent
    double vram_share = 0;     // percent of video memory
    std::uint32_t vram_base_address = 0;
};

ReportFigures compute_report_figures(std::span<const std::uint64_t> tile_palette_map, std::uint64_t tile_count,
                                     std::uint64_t unique_tile_count, std::uint64_t palette_count,
                                     std::uint32_t vram_base_address);

// One card per palette below 16 that some tile uses, palette 0 always.
std::string palette_cards(const std::vector<Palette>& palettes, const std::array<std::uint64_t, kPaletteCount>& usage);

// One row per known setting, in the fixed order of the labels.
std::string setting_rows(const std::map<std::string, std::string>& settings);

// The whole document; `stem` is the raw stem, escaped here.
std::string render_report_page(const std::string& stem, const ReportFigures& figures, const std::string& cards,
                               const std::string& rows);

}  // namespace ombrilane
