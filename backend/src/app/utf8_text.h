#pragma once
// UTF-8 checks shared by the JSON writer and the project-file commands.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace ombrilane {

// Length of the well-formed UTF-8 sequence that starts at `text[at]` (1 to 4), or 0 when
// the bytes there are not one (stray continuation, overlong form, surrogate, beyond
// U+10FFFF, cut short).
std::size_t utf8_sequence_length(std::string_view text, std::size_t at);

// Offset of the first byte that does not start a well-formed sequence, if any.
std::optional<std::size_t> first_invalid_utf8(std::string_view text);

// `text` with every ill-formed sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view text);

}  // namespace ombrilane
