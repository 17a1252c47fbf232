/*
 * Maps each command name to a runner that decodes its JSON arguments through an ArgTable, calls
 * the matching engine, export or dialog function and turns the outcome into JSON text. Every
 * runner decodes first and returns a decode error unchanged; a failure of the called function is
 * then passed on as the answer, and success is serialized with to_json or the json_ helpers. Only
 * the dialog commands use the shell for dialogs, and only run_conversion uses it for events.
 * find_command and command_table both read the one constant table.
 */
#include "app/commands.h"

#include <array>

#include "app/dialog_commands.h"
#include "app/json_args.h"
#include "app/json_write.h"
#include "engine/conversion.h"
#include "export/asm_export.h"
#include "export/binary_export.h"
#include "export/html_report.h"

namespace ombrilane {

// Each chained call binds one JSON key to the request field it fills, and decode runs the whole
// chain over the text. The fields are written in place, and the result carries only success or the
// decode error.
Result<void> decode_conversion_request(std::string_view args_json, ConversionRequest& request) {
    return ArgTable("run_conversion")
        .text("inputPath", request.input_path)
        .text("resizeMethod", request.resize_method)
        .u8("paletteCount", request.palette_count)
        .text("ditherMode", request.dither_mode)
        .text("backgroundColor", request.background_color)
        .boolean("keepRatio", request.keep_ratio)
        .u8_list("curveLut", request.curve_lut)
        .u32("targetWidth", request.target_width)
        .u32("targetHeight", request.target_height)
        .boolean("useDitherMask", request.use_dither_mask)
        .u8_list("ditherMask", request.dither_mask)
        .u32("maskWidth", request.mask_width)
        .u32("maskHeight", request.mask_height)
        .i32_list("paletteGroupConstraints", request.palette_group_constraints)
        .u64("seed", request.seed)
        .decode(args_json);
}

namespace {

constexpr std::string_view kProgressEvent = "conversion-progress";

// The empty ArgTable still decodes the text, so the arguments are checked even though the command
// takes none. The answer is the optional path text, empty when the dialog was cancelled or the
// item is not a local file.
Result<std::string> run_open_image(Shell& shell, std::string_view args_json) {
    if (auto decoded = ArgTable("open_image").decode(args_json); !decoded) return failure(decoded.error());
    return json_optional_string(open_image(shell));
}

Result<std::string> run_run_conversion(Shell& shell, std::string_view args_json) {
    ConversionRequest request;
    const auto decoded = decode_conversion_request(args_json, request);
    if (!decoded) return failure(decoded.error());
    // Each progress event the engine reports is forwarded at once as a conversion-progress event
    // with the event as JSON, before the final answer is returned.
    const auto result = run_conversion(request, [&shell](const ProgressEvent& event) {
        shell.send_event(kProgressEvent, to_json(event));
    });
    if (!result) return failure(result.error());
    return to_json(*result);
}

// The shell goes unnamed because this export only computes text. Its nine keys are those of
// export_binaries without the three byte-order flags.
Result<std::string> run_export_plain_text(Shell&, std::string_view args_json) {
    PlainTextExportRequest request;
    const auto decoded = ArgTable("export_plain_text")
                             .u8_list("imageData", request.image_data)
                             .text_lists("palettes", request.palettes)
                             .u64_list("tilePaletteMap", request.tile_palette_map)
                             .boolean_list("emptyTiles", request.empty_tiles)
                             .u32("vramBaseAddress", request.vram_base_address)
                             .u32("batWidth", request.bat_width)
                             .u32("batHeight", request.bat_height)
                             .u32("offsetX", request.offset_x)
                             .u32("offsetY", request.offset_y)
                             .decode(args_json);
    if (!decoded) return failure(decoded.error());
    const auto result = export_plain_text(request);
    if (!result) return failure(result.error());
    return to_json(*result);
}

// Three flags choose big-endian output separately for the BAT, the palette and the tiles; the
// remaining keys are shared with export_plain_text.
Result<std::string> run_export_binaries(Shell&, std::string_view args_json) {
    BinaryExportRequest request;
    const auto decoded = ArgTable("export_binaries")
                             .u8_list("imageData", request.image_data)
                             .text_lists("palettes", request.palettes)
                             .u64_list("tilePaletteMap", request.tile_palette_map)
                             .boolean_list("emptyTiles", request.empty_tiles)
                             .u32("vramBaseAddress", request.vram_base_address)
                             .boolean("batBigEndian", request.bat_big_endian)
                             .boolean("palBigEndian", request.pal_big_endian)
                             .boolean("tilesBigEndian", request.tiles_big_endian)
                             .u32("batWidth", request.bat_width)
                             .u32("batHeight", request.bat_height)
                             .u32("offsetX", request.offset_x)
                             .u32("offsetY", request.offset_y)
                             .decode(args_json);
    if (!decoded) return failure(decoded.error());
    const auto result = export_binaries(request);
    if (!result) return failure(result.error());
    return to_json(*result);
}

Result<std::string> run_save_binaries_to_disk(Shell&, std::string_view args_json) {
    SaveBinariesRequest request;
    const auto decoded = ArgTable("save_binaries_to_disk")
                             .text("basePath", request.base_path)
                             .u8_list("batData", request.bat_data)
                             .u8_list("tilesData", request.tiles_data)
                             .u8_list("palData", request.pal_data)
                             .decode(args_json);
    if (!decoded) return failure(decoded.error());
    // The three byte arrays are saved under basePath, and success answers JSON null rather than a
    // list of written files.
    if (const auto saved = save_binaries_to_disk(request); !saved) return failure(saved.error());
    return json_null();
}

// Besides the image, palettes and tile map, it takes the two tile counts and a text object of
// settings for the report; success answers JSON null.
Result<std::string> run_save_html_report(Shell&, std::string_view args_json) {
    HtmlReportRequest request;
    const auto decoded = ArgTable("save_html_report")
                             .text("basePath", request.base_path)
                             .u8_list("imageData", request.image_data)
                             .text_lists("palettes", request.palettes)
                             .u64_list("tilePaletteMap", request.tile_palette_map)
                             .u64("tileCount", request.tile_count)
                             .u64("uniqueTileCount", request.unique_tile_count)
                             .u32("vramBaseAddress", request.vram_base_address)
                             .text_object("settings", request.settings)
                             .decode(args_json);
    if (!decoded) return failure(decoded.error());
    if (const auto saved = save_html_report(request); !saved) return failure(saved.error());
    return json_null();
}

// defaultPath may be absent and only presets the dialog's file name. A cancelled dialog answers an
// empty optional path rather than an error.
Result<std::string> run_save_project(Shell& shell, std::string_view args_json) {
    std::string content;
    std::optional<std::string> default_path;
    const auto decoded =
        ArgTable("save_project").text("content", content).optional_text("defaultPath", default_path).decode(args_json);
    if (!decoded) return failure(decoded.error());
    const auto saved = save_project(shell, content, default_path);
    if (!saved) return failure(saved.error());
    return json_optional_string(*saved);
}

Result<std::string> run_load_project(Shell& shell, std::string_view args_json) {
    if (auto decoded = ArgTable("load_project").decode(args_json); !decoded) return failure(decoded.error());
    const auto loaded = load_project(shell);
    if (!loaded) return failure(loaded.error());
    // A cancelled dialog is not an error and answers JSON null, while a loaded project answers the
    // pair of path and content.
    if (!*loaded) return json_null();
    return json_string_pair((*loaded)->path, (*loaded)->content);
}

// The true flags fall on the three commands that wait for a dialog. The order here is the order
// command_table reports, and the array size must match the entry count.
constexpr std::array<Command, 8> kCommands{{
    {"open_image", true, run_open_image},
    {"run_conversion", false, run_run_conversion},
    {"export_plain_text", false, run_export_plain_text},
    {"export_binaries", false, run_export_binaries},
    {"save_binaries_to_disk", false, run_save_binaries_to_disk},
    {"save_html_report", false, run_save_html_report},
    {"save_project", true, run_save_project},
    {"load_project", true, run_load_project},
}};

}  // namespace

std::span<const Command> command_table() { return kCommands; }

// A linear scan over the entries with an exact, case-sensitive comparison. An unknown name gives
// nullptr, which the dispatcher turns into a not-found reply.
const Command* find_command(std::string_view name) {
    for (const Command& command : kCommands)
        if (command.name == name) return &command;
    return nullptr;
}

}  // namespace ombrilane
