#pragma once
// The texts the file reader and writer answer when a path or the system refuses.
#include <string>
#include <string_view>
#include <system_error>

namespace ombrilane {

// The system's own text for an errno value, for example "Permission denied".
inline std::string errno_text(int error) { return std::error_code(error, std::generic_category()).message(); }

// The answer for a path that holds a NUL byte: the system would stop the name there and
// use another file than the one named.
inline constexpr std::string_view kNulBytePathError = "Invalid path: the path holds a NUL byte";

// A named pipe, a device or a socket where a file was expected: reading one may never end,
// and writing one is not saving.
inline constexpr std::string_view kNotRegularFileError = "Not a regular file";

}  // namespace ombrilane
