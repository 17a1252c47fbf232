#pragma once
// run_conversion: one picture file and the user's settings in, palettes, per-tile tables
// and a PNG preview out. A plain function over plain values; it keeps nothing.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/result.h"

namespace ombrilane {

// The fifteen request values, in the order the command interface decodes them.
struct ConversionRequest {
    std::string input_path;
    std::string resize_method;
    std::uint8_t palette_count = 16;
    std::string dither_mode;
    std::string background_color;
    bool keep_ratio = false;
    std::vector<std::uint8_t> curve_lut;
    std::uint32_t target_width = 0;
    std::uint32_t target_height = 0;
    bool use_dither_mask = false;
    std::vector<std::uint8_t> dither_mask;
    std::uint32_t mask_width = 0;
    std::uint32_t mask_height = 0;
    std::vector<std::int32_t> palette_group_constraints;
    std::uint64_t seed = 0;
};

struct ProgressEvent {
    std::uint8_t percent = 0;
    std::string stage;
};

struct ConversionResult {
    std::string preview_base64;
    std::vector<std::vector<std::string>> palettes;
    std::vector<std::uint64_t> tile_palette_map;
    std::vector<bool> empty_tiles;
    std::uint64_t tile_count = 0;
    std::uint64_t unique_tile_count = 0;
    std::vector<std::uint64_t> tile_to_unique;
};

using ProgressSink = std::function<void(const ProgressEvent&)>;

// Sends the eight progress events through `progress` (which may be empty) and answers the
// result or one error text.
Result<ConversionResult> run_conversion(const ConversionRequest& request, const ProgressSink& progress);

}  // namespace ombrilane
