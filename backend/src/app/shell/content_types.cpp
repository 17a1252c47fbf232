/*
 * Maps a path's last extension, lowercased, to a content type by a linear scan of a fixed table,
 * falling back to the generic binary type.
 */
#include "app/shell/content_types.h"

#include <string>

#include "common/ascii_case.h"

namespace ombrilane {

std::string_view content_type_for(std::string_view path) {
    const auto slash = path.find_last_of('/');
    const auto dot = path.find_last_of('.');
    // A dot before the last slash belongs to a folder name, so "dir.v2/file" has no extension and
    // gets the binary type.
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
        return "application/octet-stream";
    }
    // "Page.HTML" gives "html" and so "text/html"; a trailing dot gives an empty extension, which
    // no entry matches.
    const std::string extension = ascii_lowercase(path.substr(dot + 1));

    struct Entry {
        std::string_view extension;
        std::string_view type;
    };
    // A module script is refused by the web view under any type but a script type.
    static constexpr Entry kContentTypes[] = {
        {"html", "text/html"},        {"htm", "text/html"},         {"css", "text/css"},
        {"js", "text/javascript"},    {"mjs", "text/javascript"},   {"json", "application/json"},
        {"svg", "image/svg+xml"},     {"png", "image/png"},         {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},       {"gif", "image/gif"},         {"webp", "image/webp"},
        {"bmp", "image/bmp"},         {"ico", "image/x-icon"},      {"woff2", "font/woff2"},
        {"woff", "font/woff"},        {"txt", "text/plain"},        {"wasm", "application/wasm"},
    };
    for (const auto& entry : kContentTypes) {
        if (entry.extension == extension) return entry.type;
    }
    return "application/octet-stream";
}

}  // namespace ombrilane
