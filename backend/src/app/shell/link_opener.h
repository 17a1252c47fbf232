#pragma once
// Opening web, mail and telephone addresses with the system's handler; nothing else.
#include <optional>
#include <string>
#include <string_view>

namespace ombrilane {

// True for http://, https://, mailto: and tel: addresses (scheme in any case).
bool opener_may_open(std::string_view url);

// Hands an allowed address to the system; answers the error text.
std::optional<std::string> open_url_with_system(std::string_view url);

}  // namespace ombrilane
