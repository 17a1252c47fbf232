#pragma once
// The three commands that wait for the user's choice in a native dialog: open_image,
// load_project and save_project. They run on a pool thread; the back end never looks
// inside a project: its text is read and written whole.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/shell.h"
#include "common/result.h"

namespace ombrilane {

extern const DialogFilter kPictureFilter;  // "Images": png jpg jpeg webp gif bmp
extern const DialogFilter kProjectFilter;  // "Ombrilane Project": tsn
inline constexpr std::string_view kDefaultProjectFileName = "project.tsn";

// The save dialog's preset name: the final component of `default_path` ("." components
// and trailing separators ignored) when it is a plain name, else "project.tsn".
std::string preset_project_file_name(const std::optional<std::string>& default_path);

// A dialog's chosen item as a local path: a path as it stands, or a file: URL naming a
// local file. The error text is the diagnostic that follows "Invalid path: ".
Result<std::filesystem::path> local_path_of(std::string_view chosen_item);

// The path as text for the page: invalid UTF-8 in a file name becomes U+FFFD. The file
// itself is always read or written under its real name.
std::string path_text(const std::filesystem::path& path);

// A project holds settings, a curve and at most a mask and a group grid as text: a larger
// file is no project, and is not read into memory.
inline constexpr std::uint64_t kMaxProjectFileBytes = std::uint64_t{256} << 20;  // 256 MiB

// The whole file as UTF-8 text, byte-order mark and line ends kept. Only a regular file of
// at most kMaxProjectFileBytes is read; a named pipe or a device is refused at once.
Result<std::string> read_utf8_file(const std::filesystem::path& path);

// Path text of the chosen picture, or nothing when cancelled or not a local file.
std::optional<std::string> open_image(Shell& shell);

struct LoadedProject {
    std::string path;
    std::string content;
};
// Nothing when cancelled.
Result<std::optional<LoadedProject>> load_project(Shell& shell);

// Writes `content` unchanged into the chosen file (the file behind a link, with its owner
// and mode), so that a failed save leaves an earlier project whole wherever a rename can
// replace it (see write_file_atomically). Answers the path text, or
// nothing when cancelled (then nothing is written).
Result<std::optional<std::string>> save_project(Shell& shell, std::string_view content,
                                                const std::optional<std::string>& default_path);

}  // namespace ombrilane
