/*
 * Keeps the set of paths the save dialog returned and writes a text file only to one of them.
 * Paths are compared after lexical normalisation, under a mutex, so several threads may add and
 * check.
 */
#include "app/shell/text_file_writes.h"

#include <filesystem>

#include "common/file_write.h"

namespace ombrilane {

namespace {

// "/a/./b" and "/a//b" name the file the dialog returned as "/a/b".
std::string normal_form(std::string_view path) {
    return std::filesystem::path(path).lexically_normal().string();
}

}  // namespace

void SavedPathAllowList::allow(std::string_view path) {
    std::lock_guard lock(mutex_);
    paths_.insert(normal_form(path));
}

bool SavedPathAllowList::is_allowed(std::string_view path) const {
    // An empty path is refused before any normalising.
    if (path.empty()) return false;
    std::lock_guard lock(mutex_);
    return paths_.contains(normal_form(path));
}

std::optional<std::string> write_allowed_text_file(const SavedPathAllowList& allowed, std::string_view path,
                                                   std::string_view contents) {
    if (!allowed.is_allowed(path)) {
        return "Refused to write " + std::string(path) + ": the path was not chosen in a save dialog";
    }
    // The write itself goes through write_file_atomically; its error text is passed on behind a
    // prefix.
    if (auto error = write_file_atomically(std::filesystem::path(path), contents)) {
        return "Failed to write file: " + *error;
    }
    return std::nullopt;
}

}  // namespace ombrilane
