#pragma once
// The export folder: named after the stem of the chosen path, inside that path's parent,
// created with every missing parent. The binary export and the report write their files
// into it as one set.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace ombrilane {

struct ExportFolder {
    std::string stem;              // last component without its last extension
    std::filesystem::path folder;  // parent of the chosen path / stem
    // The folders that did not exist before, the export folder first, then its parents.
    std::vector<std::filesystem::path> created;
    std::filesystem::path file(const std::string& extension) const { return folder / (stem + "." + extension); }
};

// Fails with "Invalid path" when the path names no file, or "Failed to create directory: "
// + the system's text.
Result<ExportFolder> prepare_export_folder(const std::string& base_path);

struct ExportFile {
    std::string extension;  // the file is {stem}.{extension}
    std::span<const std::uint8_t> bytes;
    std::string_view failure_prefix;  // e.g. "Failed to write BAT file: "
};

// Writes the files into the folder as one set: all of them are written before any is put
// in place, so a failure leaves every earlier file as it was, and a folder that this export
// created is removed again. The error is the failed file's prefix + the system's text.
Result<void> write_export_files(const ExportFolder& folder, std::span<const ExportFile> files);

}  // namespace ombrilane
