#include "export/export_folder.h"

#include <optional>
#include <system_error>
#include <unistd.h>

#include "common/file_write.h"

namespace ombrilane {

namespace fs = std::filesystem;

namespace {

// The folder and those of its parents that do not exist yet, the folder first.
std::vector<fs::path> missing_folders(const fs::path& folder) {
    std::vector<fs::path> missing;
    for (fs::path p = folder; !p.empty(); p = p.parent_path()) {
        std::error_code error;
        if (fs::symlink_status(p, error).type() != fs::file_type::not_found) break;
        missing.push_back(p);
        if (p == p.parent_path()) break;
    }
    return missing;
}

// Only empty folders go: whatever someone else put there meanwhile stays.
void remove_created_folders(const std::vector<fs::path>& created) {
    for (const fs::path& folder : created) ::rmdir(folder.c_str());
}

}  // namespace

Result<ExportFolder> prepare_export_folder(const std::string& base_path) {
    // The system would cut the path at a NUL byte and create some other folder.
    if (base_path.find('\0') != std::string::npos) return failure("Invalid path");
    // Trailing separators and "." components do not hide the last name ("out/level1/" and
    // "out/level1/." name level1).
    std::string trimmed = base_path;
    for (;;) {
        if (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
        else if (trimmed.size() > 2 && trimmed.ends_with("/.")) trimmed.resize(trimmed.size() - 2);
        else break;
    }
    fs::path path(trimmed);
    const fs::path name = path.filename();
    // An empty path, a root, a lone "." or ".." names no file to take a stem from.
    if (name.empty() || name == "." || name == "..") return failure("Invalid path");

    ExportFolder result;
    result.stem = name.stem().string();
    result.folder = path.parent_path() / result.stem;
    result.created = missing_folders(result.folder);

    std::error_code error;
    fs::create_directories(result.folder, error);
    if (error) {
        remove_created_folders(result.created);
        return failure("Failed to create directory: " + error.message());
    }
    // An existing file of that name is no folder to write into.
    if (!fs::is_directory(result.folder, error)) {
        return failure("Failed to create directory: " + std::make_error_code(std::errc::not_a_directory).message());
    }
    return result;
}

Result<void> write_export_files(const ExportFolder& folder, std::span<const ExportFile> files) {
    std::optional<std::string> failed;
    {
        FileSetWrite set;
        for (const ExportFile& file : files) {
            if (auto error = set.stage(folder.file(file.extension), file.bytes)) {
                failed = std::string(file.failure_prefix) + *error;
                break;
            }
        }
        if (!failed) {
            if (auto error = set.commit()) failed = std::string(files[error->file].failure_prefix) + error->error;
        }
    }  // the set's leftovers are gone before the folders are removed
    if (!failed) return {};
    remove_created_folders(folder.created);
    return failure(std::move(*failed));
}

}  // namespace ombrilane
