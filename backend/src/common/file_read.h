#pragma once
// Whole-file reads of what comes from outside (pictures, projects): only regular files are
// read, the open never waits, and a size cap is checked before anything is read.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <string_view>

#include "common/result.h"
#include "common/system_errors.h"

namespace ombrilane {

// Refuses a path that holds a NUL byte, opens `path` without waiting (a named pipe cannot
// hold the caller), refuses anything but a regular file ("Is a directory", "Not a regular
// file": a device such as /dev/zero never ends) and a file larger than `max_bytes`, then
// reads it into `storage(size)`, the room for its size. Answers the number of bytes read,
// fewer when the file shrank meanwhile, or the system's error text.
Result<std::size_t> read_regular_file(const std::filesystem::path& path, std::uint64_t max_bytes,
                                      const std::function<std::uint8_t*(std::size_t size)>& storage);

inline constexpr std::uint64_t kAnyFileSize = std::numeric_limits<std::uint64_t>::max();

// The same read into a container of bytes or characters (std::string, a byte vector, a
// LargeBuffer), cut to what was read.
template <class Bytes>
Result<Bytes> read_whole_regular_file(const std::filesystem::path& path, std::uint64_t max_bytes = kAnyFileSize) {
    Bytes bytes;
    auto got = read_regular_file(path, max_bytes, [&bytes](std::size_t size) {
        bytes.resize(size);
        return reinterpret_cast<std::uint8_t*>(bytes.data());
    });
    if (!got) return failure(got.error());
    bytes.resize(*got);
    return bytes;
}

}  // namespace ombrilane
