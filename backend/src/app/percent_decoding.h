#pragma once
// Percent-decoding of the paths in file and page URLs.
#include <optional>
#include <string>
#include <string_view>

namespace ombrilane {

// Every "%XX" (hex digits of either case) becomes its byte, everything else stays as it
// is; nothing when a '%' is not followed by two hex digits. Decoded NUL bytes are kept:
// each caller has its own rule and text for them.
std::optional<std::string> decode_percent_escapes(std::string_view text);

}  // namespace ombrilane
