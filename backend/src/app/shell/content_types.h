#pragma once
// Content types by file extension, for the page files and for local files shown by URL.
#include <string_view>

namespace ombrilane {

// The extension's type, case-insensitive; "application/octet-stream" for anything unknown.
std::string_view content_type_for(std::string_view path);

}  // namespace ombrilane
