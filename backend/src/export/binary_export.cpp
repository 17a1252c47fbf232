/*
 * Builds the binary export, consisting of BAT words, planar tile bytes and palette colour words,
 * each in its requested byte order, from a picture and its palettes. export_binaries decodes the
 * picture and checks the BAT size before anything is built. It then runs the tile pass with an
 * observer that writes traces to stderr, and serialises the pass's results. A summary for
 * debug_info is also produced. save_binaries_to_disk writes three prepared byte buffers into an
 * export folder.
 */
#include "export/binary_export.h"

#include <algorithm>

#include "engine/colour.h"
#include "engine/pce_hardware.h"
#include "export/debug_text.h"
#include "export/export_folder.h"
#include "export/export_pass.h"
#include "export/text_concat.h"

namespace ombrilane {

namespace {

// Alpha is ignored; only the pixel's RGB goes into the colour string.
std::string pixel_colour(const RgbaPicture& picture, std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* p = picture.at(x, y);
    return colour_string(p[0], p[1], p[2]);
}

const char* byte_order(bool big_endian) { return big_endian ? "big" : "little"; }

// For example, 0x1234 is written as 12 34 big-endian and 34 12 little-endian.
void append_word(std::vector<std::uint8_t>& out, std::uint16_t word, bool big_endian) {
    const auto high = static_cast<std::uint8_t>(word >> 8);
    const auto low = static_cast<std::uint8_t>(word & 0xFF);
    if (big_endian) {
        out.push_back(high);
        out.push_back(low);
    } else {
        out.push_back(low);
        out.push_back(high);
    }
}

// Reads the first `count` bytes of the tile; the traces use 8.
std::span<const std::uint8_t> first_bytes(const PlanarTile& tile, std::size_t count = 8) {
    return std::span<const std::uint8_t>(tile.data(), count);
}

// Prints the traces of the pass: the first few non-empty tiles, every tile with an empty
// palette, every new unique tile and the first duplicates.
class ExportTraceObserver final : public TilePassObserver {
public:
    ExportTraceObserver(StderrTrace& trace, std::size_t palette_total) : trace_(trace), palette_total_(palette_total) {}

    // non_empty_seen_ counts every tile passed to the encoder. Details are printed for the first
    // three only, but an empty palette is reported as an error for every tile.
    void before_encode(std::uint64_t tile, std::uint32_t tx, std::uint32_t ty, std::uint64_t palette_number,
                       std::span<const std::string> palette) override {
        ++non_empty_seen_;
        if (non_empty_seen_ <= 3) {
            trace_.line(
                concat("DEBUG: Non-empty tile ", tile, " at (", tx, ",", ty, ") uses palette index ", palette_number));
            trace_.line(concat("  palette has ", palette.size(),
                               " colors: ", quoted_list(palette.first(std::min<std::size_t>(4, palette.size())))));
            if (palette.empty()) trace_.line("  WARNING: Empty palette! All pixels will map to index 0");
        }
        if (palette.empty()) {
            trace_.line(concat("ERROR: Tile ", tile, " has empty palette (palette_idx=", palette_number,
                               "), palettes.len()=", palette_total_));
        }
        // The encoder's own one-time trace follows right after this, for the first tile.
        if (non_empty_seen_ == 1) trace_.flush();
    }

    // Duplicates are traced only while at most five non-empty tiles have been seen; new unique
    // tiles are always traced.
    void after_search(std::uint64_t, std::uint32_t tx, std::uint32_t ty, std::uint64_t unique_number, bool appended,
                      const PlanarTile& bytes) override {
        if (appended) {
            trace_.line(concat("DEBUG: New unique tile ", unique_number, " at (", tx, ",", ty,
                               "): ", decimal_byte_list(first_bytes(bytes)), "..."));
        } else if (non_empty_seen_ <= 5) {
            trace_.line(concat("  -> duplicate of unique tile ", unique_number,
                               " (data: ", decimal_byte_list(first_bytes(bytes)), "...)"));
        }
    }

private:
    StderrTrace& trace_;
    std::size_t palette_total_;
    std::uint64_t non_empty_seen_ = 0;
};

void trace_palette_matching(StderrTrace& trace, const RgbaPicture& picture, const Palette& palette0) {
    trace.line("DEBUG: Palette 0 contents: " + quoted_list(palette0));
    // Sampling reads pixels (0,0) to (1,1). The guard keeps it to pictures holding at least one
    // whole 8×8 tile.
    if (picture.width < 8 || picture.height < 8) return;
    trace.line("DEBUG: Sample pixels from tile (0,0) and palette matching:");
    static constexpr std::uint32_t kSample[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    for (const auto& [x, y] : kSample) {
        const std::string colour = pixel_colour(picture, x, y);
        // Exact matching compares colour strings, so it depends on the palette using the same
        // spelling as colour_string.
        auto exact = std::find(palette0.begin(), palette0.end(), colour);
        const std::string match =
            exact == palette0.end() ? std::string("none") : std::to_string(exact - palette0.begin());
        trace.line(concat("  pixel(", x, ",", y, ") = ", colour, " -> exact match in pal0: ", match));

        const std::uint8_t* p = picture.at(x, y);
        // Squared RGB distance, where strict < keeps the earlier index on ties. For example,
        // (10,20,30) against (12,20,27) gives 4+0+9 = 13. If no entry parses, the trace shows
        // index 0 with the starting maximum.
        std::uint32_t best = 4294967295u;
        std::size_t best_index = 0;
        for (std::size_t i = 0; i < palette0.size(); ++i) {
            auto c = parse_hex_color(palette0[i]);
            if (!c) continue;
            const int dr = int(p[0]) - c->r, dg = int(p[1]) - c->g, db = int(p[2]) - c->b;
            const auto d = static_cast<std::uint32_t>(dr * dr + dg * dg + db * db);
            if (d < best) {
                best = d;
                best_index = i;
            }
        }
        trace.line(concat("    nearest: idx ", best_index, " (dist=", best, ")"));
    }
}

std::string build_debug_info(const BinaryExportRequest& request, const RgbaPicture& picture,
                             const ExportTilePass& tiles) {
    std::string text =
        concat("Processed ", tiles.encoded_tiles, " non-empty tiles, ", tiles.appended_tiles, " unique patterns\n");
    if (!request.palettes.empty()) {
        const Palette& first = request.palettes[0];
        text += "Palette 0: " + quoted_list(std::span(first).first(std::min<std::size_t>(6, first.size()))) + "\n";
    }
    const auto& flags = request.empty_tiles;
    // The first tile not flagged empty. When every flag is true, or there are no flags, only the
    // counts and palette 0 are reported.
    const auto first_false = std::find(flags.begin(), flags.end(), false);
    if (first_false == flags.end()) return text;
    const auto k = static_cast<std::uint64_t>(first_false - flags.begin());
    // Flags beyond the picture's tiles point at no pixels: nothing more to show.
    if (k >= tiles.pass.tile_count) return text;
    // Row-major tile position. For example, with 40 tiles per row, tile 85 is at (5,2), and its
    // pixels start at (40,16).
    const std::uint64_t tx = k % tiles.tiles_x, ty = k / tiles.tiles_x;
    text += concat("First non-empty tile ", k, " at (", tx, ",", ty, ")\n");
    static constexpr std::uint32_t kSample[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    for (const auto& [dx, dy] : kSample) {
        text += concat(
            "  pixel(", dx, ",", dy, ")=",
            pixel_colour(picture, static_cast<std::uint32_t>(8 * tx + dx), static_cast<std::uint32_t>(8 * ty + dy)),
            "\n");
    }
    const std::uint64_t p = tile_palette_number(request.tile_palette_map, k);
    // A palette number past the received palettes is reported as having 0 colours, without
    // indexing.
    const std::size_t colours = p < request.palettes.size() ? request.palettes[p].size() : 0;
    text += concat("Using palette ", p, " with ", colours, " colors\n");
    return text;
}

}  // namespace

Result<BinaryExportResult> export_binaries(const BinaryExportRequest& request) {
    auto decoded = decode_export_picture(request.image_data);
    if (!decoded) return failure(decoded.error());
    const RgbaPicture& picture = *decoded;
    // Let the encoder's one-time trace show the first tile of this export.
    DEBUG_TILE_LOGGED.exchange(false);

    StderrTrace trace;
    trace.line(concat("DEBUG export_binaries: ", request.palettes.size(), " palettes received"));
    if (!request.palettes.empty()) trace_palette_matching(trace, picture, request.palettes[0]);

    // The BAT size is checked only after the palette trace, so that trace is printed even for a
    // request that fails here.
    if (auto fits = check_bat_size(request.bat_width, request.bat_height); !fits) return failure(fits.error());

    ExportTraceObserver observer(trace, request.palettes.size());
    const ExportTilePass tiles =
        run_export_tile_pass(picture, request.palettes, request.tile_palette_map, request.empty_tiles, &observer);
    const auto& unique_tiles = tiles.pass.unique_tiles;
    trace.line(concat("DEBUG: Processed ", tiles.encoded_tiles, " non-empty tiles, found ", tiles.appended_tiles,
                      " new unique patterns"));
    trace.line(concat("DEBUG: Endianness - BAT: ", byte_order(request.bat_big_endian), ", PAL: ",
                      byte_order(request.pal_big_endian), ", TILES: ", byte_order(request.tiles_big_endian)));

    BinaryExportResult result;
    const BatPlacement placement{request.vram_base_address, request.bat_width, request.bat_height, request.offset_x,
                                 request.offset_y};
    const std::vector<std::uint16_t> bat_words =
        build_bat_words(tiles, request.tile_palette_map, request.empty_tiles, placement);
    result.bat.reserve(bat_words.size() * 2);
    for (std::uint16_t word : bat_words) append_word(result.bat, word, request.bat_big_endian);

    // The tile traces show entry 1, so they need at least two unique tiles. Entry 0 is still
    // written out.
    const bool has_tiles = unique_tiles.size() > 1;
    if (has_tiles) {
        trace.line(concat("DEBUG TILES: tiles_big_endian = ", request.tiles_big_endian));
        trace.line("DEBUG TILES: First tile (raw): " + hex_byte_run(first_bytes(unique_tiles[1])));
    }
    result.tiles.resize(unique_tiles.size() * kPlanarTileBytes);
    std::uint8_t* out = result.tiles.data();
    for (const PlanarTile& tile : unique_tiles) {
        put_tile_bytes(tile, request.tiles_big_endian, out);
        out += kPlanarTileBytes;
    }
    if (has_tiles) {
        trace.line("DEBUG TILES: First tile (output): " +
                   hex_byte_run(std::span<const std::uint8_t>(result.tiles).subspan(kPlanarTileBytes, 8)));
    }

    result.palettes.reserve(kPaletteBlockBytes);
    static const Palette kNoPalette;
    // Every one of the kPaletteCount slots is written. Slots beyond the received palettes use an
    // empty palette, so the block has the same length however many palettes arrive.
    for (std::size_t slot = 0; slot < kPaletteCount; ++slot) {
        const Palette& palette = slot < request.palettes.size() ? request.palettes[slot] : kNoPalette;
        for (std::uint16_t word : palette_colour_words(palette))
            append_word(result.palettes, word, request.pal_big_endian);
    }

    result.tile_count = tiles.pass.tile_count;
    result.unique_tile_count = unique_tiles.size();
    result.image_width = picture.width;
    result.image_height = picture.height;
    result.bat_width = request.bat_width;
    result.bat_height = request.bat_height;
    result.palette_count = request.palettes.size();
    result.empty_tile_count =
        static_cast<std::uint64_t>(std::count(request.empty_tiles.begin(), request.empty_tiles.end(), true));
    result.debug_info = build_debug_info(request, picture, tiles);

    trace.line("DEBUG export_binaries RESULT:");
    trace.line(concat("  total_tiles: ", result.tile_count));
    trace.line(concat("  empty_tiles: ", result.empty_tile_count));
    trace.line(concat("  unique_tiles: ", result.unique_tile_count));
    trace.line(concat("  tiles_data size: ", result.tiles.size(), " bytes"));
    return result;
}

Result<void> save_binaries_to_disk(const SaveBinariesRequest& request) {
    auto target = prepare_export_folder(request.base_path);
    if (!target) return failure(target.error());
    // Files are written in this order: bat, tiles, pal. Each failure message has its prefix
    // attached.
    const ExportFile files[] = {
        {"bat", request.bat_data, "Failed to write BAT file: "},
        {"tiles", request.tiles_data, "Failed to write tiles file: "},
        {"pal", request.pal_data, "Failed to write palette file: "},
    };
    return write_export_files(*target, files);
}

}  // namespace ombrilane
