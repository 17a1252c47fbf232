#pragma once
// The scripts placed into the page before its own script: the global object
// window.__OMBRILANE__ (commands, file URLs, events, save dialog, text-file write, opener)
// and the opener's link handling; then what the security settings add.
#include <string_view>
#include <vector>

#include "app.conf.h"

namespace ombrilane {

// Names of the two script message handlers (with reply) the scripts post to.
inline constexpr std::string_view kCommandMessageHandler = "invoke";
inline constexpr std::string_view kServiceMessageHandler = "shell";

std::string_view bridge_script();

// Every script placed at the start of each page load, in order: the bridge, then, when
// the configuration asks for it, one that freezes Object.prototype.
std::vector<std::string_view> page_start_scripts(const SecuritySettings& security);

}  // namespace ombrilane
