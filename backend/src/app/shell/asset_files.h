#pragma once
// Local files shown by the page through "asset://localhost/" followed by the
// percent-encoded absolute path, within the configured file scope.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/shell/asset_scope.h"

namespace ombrilane {

inline constexpr std::string_view kAssetUrlPrefix = "asset://localhost/";

// The local path an asset URL names, or nothing when the URL is not of that form.
std::optional<std::filesystem::path> asset_url_to_path(std::string_view url);

struct AssetAnswer {
    int status = 200;  // 200, or 400, 403 or 404 with `error` set
    std::string content_type;
    std::vector<std::uint8_t> bytes;
    std::string error;
};

// Reads the file for an asset URL. Only regular files that `scope` admits are served, both
// as named and with symbolic links resolved; outside the scope nothing is told of the file.
AssetAnswer answer_asset_request(std::string_view url, const AssetScope& scope);

}  // namespace ombrilane
