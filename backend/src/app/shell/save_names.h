#pragma once
// File names in the shell's save dialog. The filter's extension goes onto a name that has
// none, both in the preset name and in the name the user chose, as the system dialogs of
// other platforms do: a project saved as "demo" is then found again under the "*.tsn"
// filter, and a preset "export" never names the folder of an earlier export.
#include <string>
#include <string_view>

#include "app/shell.h"

namespace ombrilane {

// Whether a file name has an extension: a dot after its first character.
bool has_extension(std::string_view file_name);

// The extension a save dialog adds: the filter's first extension, or nothing when the
// filter has none or it is not a plain extension (a pattern or a path).
std::string_view default_extension(const DialogFilter& filter);

// `name`, with "." and `extension` added when it has no extension of its own.
std::string name_with_extension(std::string_view name, std::string_view extension);

// `path`, with "." and `extension` added to its file name when that has no extension.
std::string path_with_extension(std::string_view path, std::string_view extension);

}  // namespace ombrilane
