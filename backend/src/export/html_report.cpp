#include "export/html_report.h"

#include "common/file_write.h"
#include "export/export_folder.h"
#include "export/html_report_page.h"

namespace ombrilane {

Result<void> save_html_report(const HtmlReportRequest& request) {
    auto target = prepare_export_folder(request.base_path);
    if (!target) return failure(target.error());
    if (auto error = write_file_atomically(target->file("png"), request.image_data)) {
        return failure("Failed to write image: " + *error);
    }
    const ReportFigures figures =
        compute_report_figures(request.tile_palette_map, request.tile_count, request.unique_tile_count,
                               request.palettes.size(), request.vram_base_address);
    const std::string page = render_report_page(target->stem, figures, palette_cards(request.palettes, figures.usage),
                                                setting_rows(request.settings));
    if (auto error = write_file_atomically(target->file("html"), page)) {
        return failure("Failed to write HTML file: " + *error);
    }
    return {};
}

}  // namespace ombrilane
