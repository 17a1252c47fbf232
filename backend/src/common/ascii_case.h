#pragma once
// Case folding of ASCII letters only: file extensions, address schemes and colour strings
// compare the same whatever the user's locale (the toolkit sets it from the environment).
#include <algorithm>
#include <string>
#include <string_view>

namespace ombrilane {

constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

inline std::string ascii_lowercase(std::string_view text) {
    std::string lower(text);
    std::ranges::transform(lower, lower.begin(), ascii_lower);
    return lower;
}

constexpr bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

}  // namespace ombrilane
