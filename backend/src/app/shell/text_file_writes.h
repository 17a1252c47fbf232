#pragma once
// The page's text-file write: allowed only for paths that the shell's own save dialog
// returned during this run.
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace ombrilane {

class SavedPathAllowList {
public:
    void allow(std::string_view path);
    bool is_allowed(std::string_view path) const;

private:
    mutable std::mutex mutex_;
    std::set<std::string> paths_;
};

// Writes `contents` whole to `path` if the list allows it; answers the error text.
std::optional<std::string> write_allowed_text_file(const SavedPathAllowList& allowed, std::string_view path,
                                                   std::string_view contents);

}  // namespace ombrilane
