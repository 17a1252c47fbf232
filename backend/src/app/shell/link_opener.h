#pragma once
// Opening addresses with the system's handler: only those that the opener's scope admits.
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace ombrilane {

// True when the address holds no blank or control character and matches a pattern of
// `scope` ("https://*", "mailto:*"), its scheme taken in any case; in these patterns a
// '*' stands for one or more characters of any kind.
bool opener_may_open(std::string_view url, std::span<const std::string> scope);

// Hands an admitted address to the system; answers the error text.
std::optional<std::string> open_url_with_system(std::string_view url, std::span<const std::string> scope);

}  // namespace ombrilane
