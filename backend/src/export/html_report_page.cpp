/*
 * Builds the French report page as one string. compute_report_figures turns the page's counts into
 * byte sizes and percentages. palette_cards and setting_rows turn palettes and settings into HTML
 * fragments. render_report_page splices those fragments verbatim into a fixed template along with
 * the style sheet. Outside text (the stem, colour strings and setting values) passes through
 * escape_html before reaching the markup, while fixed labels do not.
 */
#include "export/html_report_page.h"

#include <string_view>

#include "export/html_text.h"
#include "export/text_concat.h"

namespace ombrilane {

namespace {

// Inserted verbatim between the style tags. Each line carries its own eight-blank indent, and the
// text ends with a line feed so the closing tag starts a new line.
constexpr std::string_view kStyleSheet = R"(        * { box-sizing: border-box; margin: 0; padding: 0; }
        body { font-family: -apple-system, BlinkMacSystemFont, 'Segoe UI', Roboto, sans-serif; background: #0f1116; color: #e7e9ee; padding: 24px; line-height: 1.6; }
        .container { max-width: 1200px; margin: 0 auto; }
        h1 { font-size: 24px; margin-bottom: 8px; }
        h2 { font-size: 18px; margin: 24px 0 12px; color: #aab3c2; }
        .subtitle { color: #9aa4b2; font-size: 14px; margin-bottom: 24px; }
        .grid { display: grid; grid-template-columns: 1fr 1fr; gap: 24px; }
        @media (max-width: 800px) { .grid { grid-template-columns: 1fr; } }
        .card { background: #151924; border: 1px solid #1f2432; border-radius: 12px; padding: 16px; }
        .image-preview { text-align: center; background: #0d1016; border-radius: 8px; padding: 16px; }
        .image-preview img { max-width: 100%; image-rendering: pixelated; border: 1px solid #2a3142; }
        table { width: 100%; border-collapse: collapse; }
        td { padding: 8px 12px; border-bottom: 1px solid #2a3142; }
        td:first-child { color: #aab3c2; }
        td:last-child { text-align: right; font-family: monospace; }
        .palettes-grid { display: grid; grid-template-columns: repeat(auto-fill, minmax(200px, 1fr)); gap: 12px; }
        .palette-card { background: #0d1016; border: 1px solid #2a3142; border-radius: 8px; padding: 10px; }
        .palette-header { font-size: 12px; color: #9aa4b2; margin-bottom: 8px; }
        .palette-header .usage { color: #6a7a9a; }
        .palette-colors { display: grid; grid-template-columns: repeat(8, 1fr); gap: 3px; }
        .color-swatch { aspect-ratio: 1; border-radius: 3px; border: 1px solid #2a3142; }
        .stat-value { font-size: 24px; font-weight: 600; color: #4f76ff; }
        .stat-label { font-size: 12px; color: #9aa4b2; }
        .stats-grid { display: grid; grid-template-columns: repeat(4, 1fr); gap: 16px; text-align: center; }
        .vram-bar { height: 8px; background: #2a3142; border-radius: 4px; overflow: hidden; margin-top: 8px; }
        .vram-fill { height: 100%; background: linear-gradient(90deg, #4f76ff, #6a4bff); border-radius: 4px; }
        .warning { color: #ff6b6b; }
        footer { text-align: center; margin-top: 32px; padding-top: 16px; border-top: 1px solid #2a3142; color: #6a7a9a; font-size: 12px; }
)";

struct SettingLabel {
    std::string_view key;
    std::string_view label;
};

// The fixed display order and French label for each setting key. setting_rows walks this table
// rather than the map, so unknown keys are dropped and the map's order does not matter.
constexpr SettingLabel kSettingLabels[] = {
    {"resize", "Redimensionnement"},  {"palettes", "Nombre de palettes"}, {"dithering", "Dithering"},
    {"transparency", "Transparence"}, {"keepRatio", "Conserver ratio"},   {"width", "Largeur (tuiles)"},
    {"height", "Hauteur (tuiles)"},
};

// Indents that line the generated cards and rows up with the template's nesting.
constexpr std::string_view kCardIndent = "            ";
constexpr std::string_view kRowIndent = "                    ";

// One statistics cell, with the value above its label, indented to sit inside the stats grid.
std::string stat_block(std::string_view value, std::string_view label) {
    return concat("                    <div>\n", "                        <div class=\"stat-value\">", value,
                  "</div>\n", "                        <div class=\"stat-label\">", label, "</div>\n",
                  "                    </div>\n");
}

}  // namespace

ReportFigures compute_report_figures(std::span<const std::uint64_t> tile_palette_map, std::uint64_t tile_count,
                                     std::uint64_t unique_tile_count, std::uint64_t palette_count,
                                     std::uint32_t vram_base_address) {
    ReportFigures f;
    // Only palette numbers 0-15 are counted and larger ones are ignored. For example, the map {0,
    // 3, 3, 20} gives usage[0] = 1 and usage[3] = 2.
    for (std::uint64_t p : tile_palette_map) {
        if (p < f.usage.size()) ++f.usage[p];
    }
    f.tile_count = tile_count;
    f.unique_tile_count = unique_tile_count;
    f.palette_count = palette_count;
    // The products are 128-bit, so even a tile count near 2^64 times the entry size cannot wrap.
    f.bat_bytes = static_cast<unsigned __int128>(tile_count) * kBatEntryBytes;
    f.tile_bytes = static_cast<unsigned __int128>(unique_tile_count) * kPlanarTileBytes;
    // palette_bytes keeps its fixed default, so the total is BAT plus unique tiles plus the
    // palette block.
    f.total_bytes = f.bat_bytes + f.tile_bytes + f.palette_bytes;
    // Percent of tiles saved by sharing: 100 tiles with 25 unique gives (1 - 0.25) × 100 = 75. A
    // tile count of 0 gives 0 instead of dividing by zero.
    f.deduplication = tile_count == 0
                          ? 0.0
                          : (1.0 - static_cast<double>(unique_tile_count) / static_cast<double>(tile_count)) * 100.0;
    // This can exceed 100 when the total passes video memory; render_report_page then adds the
    // overflow warning.
    f.vram_share = static_cast<double>(f.total_bytes) / static_cast<double>(kVramBytes) * 100.0;
    f.vram_base_address = vram_base_address;
    return f;
}

std::string palette_cards(const std::vector<Palette>& palettes, const std::array<std::uint64_t, kPaletteCount>& usage) {
    std::string out;
    // Cards stop at the shorter of the palette list and the 16 usage slots.
    for (std::size_t i = 0; i < palettes.size() && i < usage.size(); ++i) {
        // Unused palettes are skipped, but palette 0 always gets a card, even when no tile uses
        // it.
        if (usage[i] == 0 && i != 0) continue;
        out += kCardIndent;
        out += "<div class=\"palette-card\">\n                ";
        out += concat("<div class=\"palette-header\">Palette ", i, " <span class=\"usage\">(", usage[i],
                      " tuiles)</span></div>");
        out += "\n                <div class=\"palette-colors\">";
        for (std::size_t j = 0; j < palettes[i].size(); ++j) {
            // Each colour string is escaped once and used both as the CSS value and in the
            // tooltip, which also shows its index j.
            const std::string colour = escape_html(palettes[i][j]);
            out += concat("<div class=\"color-swatch\" style=\"background-color: ", colour, ";\" title=\"#", j, ": ",
                          colour, "\"></div>");
        }
        out += "</div></div>\n";
    }
    return out;
}

std::string setting_rows(const std::map<std::string, std::string>& settings) {
    std::string out;
    for (const auto& [key, label] : kSettingLabels) {
        // The key is copied into a std::string because the map's default comparator cannot look up
        // a string_view.
        auto it = settings.find(std::string(key));
        if (it == settings.end()) continue;
        out += kRowIndent;
        // Only the setting's value is escaped; the labels are fixed text from the table.
        out += concat("<tr><td>", label, "</td><td>", escape_html(it->second), "</td></tr>\n");
    }
    return out;
}

std::string render_report_page(const std::string& stem, const ReportFigures& figures, const std::string& cards,
                               const std::string& rows) {
    const std::string name = escape_html(stem);
    // Formatted once and used for both the bar's width and the caption under it.
    const std::string share = one_decimal(figures.vram_share);
    // The warning appears only when the total is strictly greater than video memory; a total
    // exactly equal shows none.
    const std::string warning =
        figures.total_bytes > kVramBytes ? "<span class=\"warning\">(Dépassement!)</span>" : std::string();

    std::string page;
    // The reservation covers the fixed template plus both fragments, so appending rarely has to
    // regrow the string.
    page.reserve(8192 + cards.size() + rows.size());
    page += "<!DOCTYPE html>\n<html lang=\"fr\">\n<head>\n";
    page += "    <meta charset=\"UTF-8\">\n";
    page += "    <meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\">\n";
    page += concat("    <title>Ombrilane II - Rapport: ", name, "</title>\n");
    page += "    <style>\n";
    page += kStyleSheet;
    page += "    </style>\n</head>\n<body>\n";
    page += "    <div class=\"container\">\n";
    page += "        <h1>Ombrilane II - Rapport de conversion</h1>\n";
    page += concat("        <p class=\"subtitle\">", name, "</p>\n");
    page += "        <div class=\"grid\">\n";
    page += "            <div class=\"card\">\n";
    page += "                <h2>Image convertie</h2>\n";
    page += "                <div class=\"image-preview\">\n";
    // The link must find the file whatever its name holds ("#", "%", "?", blanks).
    const std::string link = escape_html(percent_encode_path_segment(stem + ".png"));
    page += concat("                    <img src=\"", link, "\" alt=\"Image convertie\">\n");
    page += "                </div>\n";
    page += "            </div>\n";
    page += "            <div class=\"card\">\n";
    page += "                <h2>Statistiques</h2>\n";
    page += "                <div class=\"stats-grid\">\n";
    // Tile counts are shown as the page sent them, not recomputed from the palette map.
    page += stat_block(std::to_string(figures.tile_count), "Tuiles totales");
    page += stat_block(std::to_string(figures.unique_tile_count), "Tuiles uniques");
    page += stat_block(std::to_string(figures.palette_count), "Palettes");
    page += stat_block(one_decimal(figures.deduplication) + "%", "Déduplication");
    page += "                </div>\n";
    page += "                <h2>Mémoire VRAM</h2>\n";
    page += "                <table>\n";
    page += concat("                    <tr><td>BAT</td><td>", decimal_text(figures.bat_bytes), " octets</td></tr>\n");
    // The label shows the unique count times 32, and the cell beside it shows tile_bytes from
    // compute_report_figures.
    page += concat("                    <tr><td>Tuiles (", figures.unique_tile_count, " × 32)</td><td>",
                   decimal_text(figures.tile_bytes), " octets</td></tr>\n");
    page += concat("                    <tr><td>Palettes (16 × 32)</td><td>", decimal_text(figures.palette_bytes),
                   " octets</td></tr>\n");
    page += concat("                    <tr><td><strong>Total</strong></td><td><strong>",
                   decimal_text(figures.total_bytes), " octets</strong></td></tr>\n");
    page += "                </table>\n";
    page += "                <div class=\"vram-bar\">\n";
    page += concat("                    <div class=\"vram-fill\" style=\"width: ", share, "%\"></div>\n");
    page += "                </div>\n";
    page += concat("                <p style=\"font-size: 12px; color: #9aa4b2; margin-top: 4px;\">", share,
                   "% de 64 Ko ", warning, "</p>\n");
    page += "                <h2>Paramètres</h2>\n";
    page += "                <table>\n";
    // The VRAM address row always comes first; setting rows follow only for the known keys the
    // page sent.
    page += concat("                    <tr><td>Adresse VRAM</td><td>", dollar_hex4(figures.vram_base_address),
                   "</td></tr>\n");
    page += rows;
    page += "                </table>\n";
    page += "            </div>\n";
    page += "        </div>\n";
    page += "        <h2>Palettes générées</h2>\n";
    page += "        <div class=\"palettes-grid\">\n";
    // The cards go in unchanged, with their colours already escaped by palette_cards.
    page += cards;
    page += "        </div>\n";
    page += "        <footer>Généré par Ombrilane II - Convertisseur d'images PC-Engine</footer>\n";
    page += "    </div>\n";
    page += "</body>\n";
    // The document ends without a final line feed.
    page += "</html>";
    return page;
}

}  // namespace ombrilane
