/*
 * Runs one conversion from the input file to a preview PNG, palettes and tile tables, reporting
 * progress at fixed percentages. The picture is loaded, fitted to the target size with colour 0,
 * put through the curve, quantised to build the tile palettes, then mapped through those palettes,
 * optionally blending dithered and plain results through a mask. Scoped blocks and moves release
 * the decoded and quantised copies once the next stage has its own. The mapping step's planar
 * tiles are handed to the tile pass.
 */
#include "engine/conversion.h"

#include "engine/base64.h"
#include "engine/colour.h"
#include "engine/dither_mask.h"
#include "engine/image_io.h"
#include "engine/image_prep.h"
#include "engine/palette_apply.h"
#include "engine/palette_build.h"
#include "engine/planar.h"
#include "engine/resample.h"

namespace ombrilane {

namespace {

// A null sink is allowed: progress is then not reported.
void send(const ProgressSink& progress, std::uint8_t percent, const char* stage) {
    if (progress) progress(ProgressEvent{percent, stage});
}

// The page never asks for more than 1024 x 512; anything beyond the decoding limit would
// only exhaust memory in the copies the pipeline makes.
std::optional<std::string> target_size_error(std::uint32_t width, std::uint32_t height) {
    if (width == 0 || height == 0)
        return "Invalid target size " + std::to_string(width) + "x" + std::to_string(height) +
               ": width and height must be at least 1";
    // Widened to 64 bits before multiplying, so 100000 x 100000 gives 40000000000 rather than a
    // wrapped 32-bit value; 1024 x 512 needs 2 MiB.
    if (std::uint64_t{width} * height * 4 > kMaxDecodedBytes)
        return "Invalid target size " + std::to_string(width) + "x" + std::to_string(height) +
               ": the picture would need more than 512 MiB";
    return std::nullopt;
}

// Also gives the planar tiles of the final picture, which the tile pass takes over. The
// curved picture is handed over: the last application maps it where it stands.
RgbaPicture apply_palettes(RgbaPicture&& curved, const PaletteBuildResult& palettes, const ConversionRequest& request,
                           MappedTiles& mapped) {
    // The mask is used only when asked for, present, and there is a dither to blend; otherwise one
    // dithered application fills `mapped` directly.
    const bool masked = request.use_dither_mask && !request.dither_mask.empty() && request.dither_mode != "none";
    if (!masked) return apply_tile_palettes_with_dither(std::move(curved), palettes, request.dither_mode, &mapped);
    MappedTiles dithered_tiles, plain_tiles;
    const std::uint32_t width = curved.width;
    // The dithered pass works on a copy of `curved`, since the plain pass must still read it; only
    // the second takes it over.
    RgbaPicture dithered = apply_tile_palettes_with_dither(curved, palettes, request.dither_mode, &dithered_tiles);
    RgbaPicture plain = apply_tile_palettes_with_dither(std::move(curved), palettes, "none", &plain_tiles);
    // Scaled to the target size so its values line up pixel for pixel with both pictures before
    // they and their tiles are blended.
    std::vector<std::uint8_t> scaled = resize_mask(request.dither_mask, request.mask_width, request.mask_height,
                                                   request.target_width, request.target_height, request.keep_ratio);
    mapped = combine_tiles_with_mask(dithered_tiles, plain_tiles, scaled, width);
    return combine_with_mask(dithered, plain, scaled);
}

}  // namespace

Result<ConversionResult> run_conversion(const ConversionRequest& request, const ProgressSink& progress) {
    send(progress, 5, "Chargement de l'image...");
    if (auto error = target_size_error(request.target_width, request.target_height)) return failure(*error);
    // Colour 0 is handed to both the fit and the quantisation.
    const Rgba colour0 = colour0_pixel(request.background_color);

    RgbaPicture curved;
    {
        auto decoded = load_image(request.input_path);
        if (!decoded) return failure(decoded.error());

        send(progress, 15, "Redimensionnement...");
        // Handed over, so the decoded picture is released as soon as the fitted one exists.
        curved = fit_to_rgba8(std::move(*decoded), request.target_width, request.target_height,
                              resize_filter_from_name(request.resize_method), request.keep_ratio, colour0);
    }
    send(progress, 25, "Application de la courbe...");
    apply_curve(curved, request.curve_lut);

    send(progress, 35, "Quantification RGB333...");
    PaletteBuildResult palettes;
    {
        // Quantised in its own block, so the copy is freed once the palettes are built; `curved`
        // itself stays unquantised for the mapping.
        RgbaPicture quantised = quantise_for_palettes(curved, colour0);

        send(progress, 50, "Construction des palettes...");
        palettes = build_palettes_for_tiles(quantised, request.palette_count, request.background_color,
                                            request.palette_group_constraints, request.seed);
    }

    send(progress, 70, "Application des palettes...");
    MappedTiles mapped;
    RgbaPicture final_picture = apply_palettes(std::move(curved), palettes, request, mapped);

    send(progress, 90, "Encodage PNG...");
    // A failed PNG encoding ends the conversion before the tile pass runs.
    auto png = encode_png(final_picture);
    if (!png) return failure(png.error());

    TilePassResult tiles =
        run_tile_pass(final_picture, palettes.padded_palettes, palettes.tile_palette_map, palettes.empty_tiles,
                      nullptr, &mapped);

    send(progress, 100, "Terminé!");
    ConversionResult result;
    result.preview_base64 = base64_encode(*png);
    result.palettes = std::move(palettes.padded_palettes);
    result.tile_palette_map = std::move(palettes.tile_palette_map);
    result.empty_tiles = std::move(palettes.empty_tiles);
    result.tile_count = tiles.tile_count;
    result.unique_tile_count = tiles.unique_tiles.size();
    result.tile_to_unique = std::move(tiles.tile_to_unique);
    return result;
}

}  // namespace ombrilane
