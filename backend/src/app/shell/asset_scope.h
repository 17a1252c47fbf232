#pragma once
// Which local files the page may show through the file-URL scheme: the configuration's
// patterns ("$HOME/**", …, "**"), whose leading folder variables are resolved once, plus
// the paths picked in the shell's own save dialog during the run.
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/shell/text_file_writes.h"

namespace ombrilane {

// The folders a pattern may start with. A folder that is not known (no such user folder
// is set up) leaves its patterns matching nothing.
struct ScopeFolders {
    std::optional<std::string> home;          // $HOME
    std::optional<std::string> app_data;      // $APPDATA: the program's own data folder
    std::optional<std::string> desktop;       // $DESKTOP
    std::optional<std::string> document;      // $DOCUMENT
    std::optional<std::string> download;      // $DOWNLOAD
    std::optional<std::string> picture;       // $PICTURE
    std::optional<std::string> public_share;  // $PUBLIC
};

// The user's folders as GLib knows them (XDG user folders); $APPDATA is the data folder
// named after `identifier`, where the web view keeps its local storage.
ScopeFolders user_scope_folders(std::string_view identifier);

class AssetScope {
public:
    // A pattern is an optional leading variable (above) and wildcards as in
    // wildcard_match.h; an unknown variable makes it match nothing. `picked`, when given,
    // are the paths picked in the save dialog, each admitted exactly; it outlives the scope.
    AssetScope(std::span<const std::string> patterns, const ScopeFolders& folders,
               const SavedPathAllowList* picked = nullptr);

    // `path` is absolute; it is judged in its lexically normal form ("/a/b/../c" is "/a/c").
    bool admits(const std::filesystem::path& path) const;

private:
    struct Pattern {
        std::string folder;  // literal start, without a trailing '/'
        std::string rest;    // wildcards after it
    };
    std::vector<Pattern> patterns_;
    const SavedPathAllowList* picked_;
};

}  // namespace ombrilane
