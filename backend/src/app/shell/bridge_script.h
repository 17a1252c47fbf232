#pragma once
// The scripts placed into the page before its own script: the global object
// window.__OMBRILANE__ (commands, file URLs, events, save dialog, text-file write, opener)
// and the opener's link handling.
#include <string_view>

namespace ombrilane {

// Names of the two script message handlers (with reply) the scripts post to.
inline constexpr std::string_view COMMAND_MESSAGE_HANDLER = "invoke";
inline constexpr std::string_view SERVICE_MESSAGE_HANDLER = "shell";

std::string_view bridge_script();

}  // namespace ombrilane
