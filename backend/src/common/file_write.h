#pragma once
// Whole-file writes that never destroy the earlier file: the bytes go to a temporary
// file beside the target, which is flushed and then renamed over it.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace ombrilane {

// Writes `bytes` to `target` atomically. Answers nothing on success, or the system's
// error text (for example "Permission denied") on failure; the target is then untouched.
std::optional<std::string> write_file_atomically(const std::filesystem::path& target,
                                                 std::span<const std::uint8_t> bytes);
std::optional<std::string> write_file_atomically(const std::filesystem::path& target,
                                                 std::string_view text);

}  // namespace ombrilane
