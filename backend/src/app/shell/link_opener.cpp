#include "app/shell/link_opener.h"

#include <gio/gio.h>

#include <algorithm>
#include <cctype>

namespace ombrilane {

bool opener_may_open(std::string_view url) {
    std::string lower(url.substr(0, 8));
    std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return std::tolower(c); });
    // Control characters and blanks have no place in an address handed to another program.
    if (std::ranges::any_of(url, [](unsigned char c) { return c <= 0x20 || c == 0x7F; })) return false;
    for (std::string_view prefix : {"http://", "https://", "mailto:", "tel:"}) {
        if (lower.starts_with(prefix) && url.size() > prefix.size()) return true;
    }
    return false;
}

std::optional<std::string> open_url_with_system(std::string_view url) {
    const std::string text(url);
    if (!opener_may_open(url)) {
        return "Refused to open " + text + ": only http, https, mailto and tel addresses are opened";
    }
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(text.c_str(), nullptr, &error)) {
        std::string message = "Failed to open " + text + ": " + (error ? error->message : "unknown error");
        g_clear_error(&error);
        return message;
    }
    return std::nullopt;
}

}  // namespace ombrilane
