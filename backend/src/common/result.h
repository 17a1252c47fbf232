#pragma once
// Every fallible operation answers its value or one error text, as the commands do.
#include <expected>
#include <string>

namespace ombrilane {

template <class T>
using Result = std::expected<T, std::string>;

inline std::unexpected<std::string> failure(std::string text) {
    return std::unexpected<std::string>(std::move(text));
}

}  // namespace ombrilane
