/*
 * Decides whether an address may leave the program and hands admitted ones to the desktop's
 * default handler through GIO. open_url_with_system asks opener_may_open first; a refusal or a
 * failed launch comes back as a message, a successful launch as nothing.
 */
#include "app/shell/link_opener.h"

#include <gio/gio.h>

#include <algorithm>

#include "app/shell/wildcard_match.h"
#include "common/ascii_case.h"

namespace ombrilane {

bool opener_may_open(std::string_view url, std::span<const std::string> scope) {
    // Control characters and blanks have no place in an address handed to another program.
    if (std::ranges::any_of(url, [](unsigned char c) { return c <= 0x20 || c == 0x7F; })) return false;
    const std::size_t colon = url.find(':');
    if (colon == std::string_view::npos) return false;
    const std::string address = ascii_lowercase(url.substr(0, colon)) + std::string(url.substr(colon));
    constexpr WildcardRules kAddressRules{.star_stops_at_slash = false, .star_needs_a_character = true};
    return std::ranges::any_of(
        scope, [&address](const std::string& pattern) { return wildcard_match(pattern, address, kAddressRules); });
}

std::optional<std::string> open_url_with_system(std::string_view url, std::span<const std::string> scope) {
    const std::string text(url);
    if (!opener_may_open(url, scope)) {
        if (scope.empty()) return "Refused to open " + text + ": the opener's scope admits no address";
        std::string patterns;
        for (std::size_t i = 0; i < scope.size(); ++i) {
            // With the patterns a, b and c this builds "a, b or c"; with a single pattern it is
            // just "a".
            patterns += (i == 0 ? "" : i + 1 == scope.size() ? " or " : ", ") + scope[i];
        }
        return "Refused to open " + text + ": only addresses matching " + patterns + " are opened";
    }
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(text.c_str(), nullptr, &error)) {
        // The message is copied out of the GError here, before g_clear_error frees it and resets
        // the pointer.
        std::string message = "Failed to open " + text + ": " + (error ? error->message : "unknown error");
        g_clear_error(&error);
        return message;
    }
    return std::nullopt;
}

}  // namespace ombrilane
