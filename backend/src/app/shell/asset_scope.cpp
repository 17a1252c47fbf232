/*
 * Turns the configured scope patterns into folder-and-wildcard pairs once, and answers whether a
 * path lies in the scope. The constructor replaces a leading variable with its folder from
 * user_scope_folders and drops patterns whose variable is unknown or unset. admits normalizes the
 * path, accepts an exact picked path first, then tries each pattern as a string prefix followed by
 * a wildcard match on what remains.
 */
#include "app/shell/asset_scope.h"

#include <glib.h>

#include "app/shell/wildcard_match.h"

namespace ombrilane {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> special_folder(GUserDirectory which) {
    const char* folder = g_get_user_special_dir(which);
    // A null or empty answer from GLib counts as no such folder.
    if (!folder || !*folder) return std::nullopt;
    return std::string(folder);
}

// A null pointer means the name is not a known variable, while a pointer to an empty optional
// means the folder is not set; the constructor skips both.
const std::optional<std::string>* folder_of(const ScopeFolders& folders, std::string_view variable) {
    if (variable == "$HOME") return &folders.home;
    if (variable == "$APPDATA") return &folders.app_data;
    if (variable == "$DESKTOP") return &folders.desktop;
    if (variable == "$DOCUMENT") return &folders.document;
    if (variable == "$DOWNLOAD") return &folders.download;
    if (variable == "$PICTURE") return &folders.picture;
    if (variable == "$PUBLIC") return &folders.public_share;
    return nullptr;
}

// The folder as the file requests will name it: symbolic links resolved where it exists
// (a home folder reached through a link), and never with a trailing '/'.
std::string folder_form(const std::string& folder) {
    std::error_code ec;
    fs::path resolved = fs::canonical(folder, ec);
    // canonical fails when the folder does not exist, so its written form is kept, only
    // normalized.
    if (ec) resolved = fs::path(folder).lexically_normal();
    std::string text = resolved.string();
    while (!text.empty() && text.back() == '/') text.pop_back();
    return text;
}

}  // namespace

ScopeFolders user_scope_folders(std::string_view identifier) {
    ScopeFolders folders;
    if (const char* home = g_get_home_dir(); home && *home) folders.home = home;
    // Unlike the other folders this one is always set, whether or not it exists yet.
    folders.app_data = std::string(g_get_user_data_dir()) + "/" + std::string(identifier);
    folders.desktop = special_folder(G_USER_DIRECTORY_DESKTOP);
    folders.document = special_folder(G_USER_DIRECTORY_DOCUMENTS);
    folders.download = special_folder(G_USER_DIRECTORY_DOWNLOAD);
    folders.picture = special_folder(G_USER_DIRECTORY_PICTURES);
    folders.public_share = special_folder(G_USER_DIRECTORY_PUBLIC_SHARE);
    return folders;
}

AssetScope::AssetScope(std::span<const std::string> patterns, const ScopeFolders& folders,
                       const SavedPathAllowList* picked)
    : picked_(picked) {
    for (const std::string& pattern : patterns) {
        // Without a variable, the whole pattern is the wildcard part and the empty folder prefixes
        // every path.
        if (!pattern.starts_with('$')) {
            patterns_.push_back({"", pattern});
            continue;
        }
        const std::size_t end = pattern.find('/');
        const auto* folder = folder_of(folders, std::string_view(pattern).substr(0, end));
        if (!folder || !*folder) continue;
        patterns_.push_back({folder_form(**folder), end == std::string::npos ? "" : pattern.substr(end)});
    }
}

bool AssetScope::admits(const fs::path& path) const {
    if (!path.is_absolute()) return false;
    const std::string text = path.lexically_normal().string();
    if (picked_ && picked_->is_allowed(text)) return true;
    for (const Pattern& pattern : patterns_) {
        if (!std::string_view(text).starts_with(pattern.folder)) continue;
        if (wildcard_match(pattern.rest, std::string_view(text).substr(pattern.folder.size()), {})) return true;
    }
    return false;
}

}  // namespace ombrilane
