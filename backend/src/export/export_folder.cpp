#include "export/export_folder.h"

#include <system_error>

namespace ombrilane {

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
    std::filesystem::path path(trimmed);
    const std::filesystem::path name = path.filename();
    // An empty path, a root, a lone "." or ".." names no file to take a stem from.
    if (name.empty() || name == "." || name == "..") return failure("Invalid path");

    ExportFolder result;
    result.stem = name.stem().string();
    result.folder = path.parent_path() / result.stem;

    std::error_code error;
    std::filesystem::create_directories(result.folder, error);
    if (error) return failure("Failed to create directory: " + error.message());
    // An existing file of that name is no folder to write into.
    if (!std::filesystem::is_directory(result.folder, error)) {
        return failure("Failed to create directory: " + std::make_error_code(std::errc::not_a_directory).message());
    }
    return result;
}

}  // namespace ombrilane
