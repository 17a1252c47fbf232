#pragma once
// The export folder: named after the stem of the chosen path, inside that path's parent,
// created with every missing parent. The binary export and the report write into it.
#include <filesystem>
#include <string>

#include "common/result.h"

namespace ombrilane {

struct ExportFolder {
    std::string stem;              // last component without its last extension
    std::filesystem::path folder;  // parent of the chosen path / stem
    std::filesystem::path file(const std::string& extension) const { return folder / (stem + "." + extension); }
};

// Fails with "Invalid path" when the path names no file, or "Failed to create directory: "
// + the system's text.
Result<ExportFolder> prepare_export_folder(const std::string& base_path);

}  // namespace ombrilane
