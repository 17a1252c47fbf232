/*
 * Saves the HTML report. It prepares the export folder from the base path and computes figures
 * from the page's counts. It then renders the page with palette cards and setting rows, and writes
 * the received image and the page together as {stem}.png and {stem}.html.
 */
#include "export/html_report.h"

#include "export/export_folder.h"
#include "export/html_report_page.h"

namespace ombrilane {

Result<void> save_html_report(const HtmlReportRequest& request) {
    auto target = prepare_export_folder(request.base_path);
    if (!target) return failure(target.error());
    const ReportFigures figures =
        compute_report_figures(request.tile_palette_map, request.tile_count, request.unique_tile_count,
                               request.palettes.size(), request.vram_base_address);
    const std::string page = render_report_page(target->stem, figures, palette_cards(request.palettes, figures.usage),
                                                setting_rows(request.settings));
    const ExportFile files[] = {
        {"png", request.image_data, "Failed to write image: "},
        {"html", std::span(reinterpret_cast<const std::uint8_t*>(page.data()), page.size()),
         "Failed to write HTML file: "},
    };
    return write_export_files(*target, files);
}

}  // namespace ombrilane
