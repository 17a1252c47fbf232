#include "app/shell/asset_files.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "app/shell/content_types.h"
#include "app/shell/page_files.h"

namespace ombrilane {

namespace fs = std::filesystem;

std::optional<fs::path> asset_url_to_path(std::string_view url) {
    if (!url.starts_with(ASSET_URL_PREFIX)) return std::nullopt;
    std::string_view encoded = url.substr(ASSET_URL_PREFIX.size());
    // The path is fully encoded, so a bare '?' or '#' starts the query or fragment.
    encoded = encoded.substr(0, encoded.find_first_of("?#"));
    auto decoded = percent_decode(encoded);
    if (!decoded || decoded->empty()) return std::nullopt;
    if (!decoded->starts_with('/')) decoded->insert(0, "/");
    return fs::path(*decoded);
}

AssetAnswer answer_asset_request(std::string_view url) {
    auto path = asset_url_to_path(url);
    if (!path) return {400, "text/plain", {}, "Invalid file URL: " + std::string(url)};

    std::error_code ec;
    const auto status = fs::status(*path, ec);
    if (ec || !fs::exists(status)) return {404, "text/plain", {}, "File not found: " + path->string()};
    if (!fs::is_regular_file(status)) return {403, "text/plain", {}, "Not a regular file: " + path->string()};

    std::ifstream in(*path, std::ios::binary);
    if (!in) {
        return {403, "text/plain", {}, "Cannot read file " + path->string() + ": " + std::strerror(errno)};
    }
    std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) return {403, "text/plain", {}, "Cannot read file " + path->string()};
    return {200, std::string(content_type_for(path->string())), std::move(bytes), {}};
}

}  // namespace ombrilane
