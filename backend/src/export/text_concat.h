#pragma once
// Building lines from pieces: texts and numbers (decimal) joined in one call.
#include <concepts>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace ombrilane {

namespace text_detail {

template <class T>
void append_piece(std::string& out, const T& value) {
    if constexpr (std::same_as<T, bool>) {
        out += value ? "true" : "false";
    } else if constexpr (std::same_as<T, char>) {
        out += value;
    } else if constexpr (std::integral<T>) {
        out += std::to_string(value);
    } else {
        out += std::string_view(value);
    }
}

}  // namespace text_detail

template <class... Pieces>
std::string concat(const Pieces&... pieces) {
    std::string out;
    (text_detail::append_piece(out, pieces), ...);
    return out;
}

// "$" and upper-case hexadecimal digits, at least four.
inline std::string dollar_hex4(std::uint32_t value) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "$%04X", value);
    return buffer;
}

}  // namespace ombrilane
