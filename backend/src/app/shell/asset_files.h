#pragma once
// Local files shown by the page through "asset://localhost/" followed by the
// percent-encoded absolute path.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ombrilane {

inline constexpr std::string_view ASSET_URL_PREFIX = "asset://localhost/";

// The local path an asset URL names, or nothing when the URL is not of that form.
std::optional<std::filesystem::path> asset_url_to_path(std::string_view url);

struct AssetAnswer {
    int status = 200;  // 200, or 400, 403 or 404 with `error` set
    std::string content_type;
    std::vector<std::uint8_t> bytes;
    std::string error;
};

// Reads the file for an asset URL. Only regular files are served.
AssetAnswer answer_asset_request(std::string_view url);

}  // namespace ombrilane
