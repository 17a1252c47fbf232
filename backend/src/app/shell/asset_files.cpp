#include "app/shell/asset_files.h"

#include "app/shell/content_types.h"
#include "app/shell/page_files.h"
#include "common/file_read.h"

namespace ombrilane {

namespace fs = std::filesystem;

std::optional<fs::path> asset_url_to_path(std::string_view url) {
    if (!url.starts_with(kAssetUrlPrefix)) return std::nullopt;
    std::string_view encoded = url.substr(kAssetUrlPrefix.size());
    // The path is fully encoded, so a bare '?' or '#' starts the query or fragment.
    encoded = encoded.substr(0, encoded.find_first_of("?#"));
    auto decoded = percent_decode(encoded);
    if (!decoded || decoded->empty()) return std::nullopt;
    if (!decoded->starts_with('/')) decoded->insert(0, "/");
    return fs::path(*decoded);
}

AssetAnswer answer_asset_request(std::string_view url, const AssetScope& scope) {
    auto path = asset_url_to_path(url);
    if (!path) return {400, "text/plain", {}, "Invalid file URL: " + std::string(url)};
    const auto outside = [&path] {
        return AssetAnswer{403, "text/plain", {}, "Outside the file scope: " + path->string()};
    };
    if (!scope.admits(*path)) return outside();

    std::error_code ec;
    const auto status = fs::status(*path, ec);
    if (ec || !fs::exists(status)) return {404, "text/plain", {}, "File not found: " + path->string()};
    if (!fs::is_regular_file(status)) return {403, "text/plain", {}, "Not a regular file: " + path->string()};
    // A link inside the scope must not lead out of it.
    const fs::path target = fs::canonical(*path, ec);
    if (ec) return {404, "text/plain", {}, "File not found: " + path->string()};
    if (!scope.admits(target)) return outside();

    // The page shows the picture the user chose, whatever its size.
    auto bytes = read_whole_regular_file<std::vector<std::uint8_t>>(target);
    if (!bytes) return {403, "text/plain", {}, "Cannot read file " + path->string() + ": " + bytes.error()};
    return {200, std::string(content_type_for(path->string())), std::move(*bytes), {}};
}

}  // namespace ombrilane
