#pragma once
// The wildcards of the configuration's scope patterns: file paths for the file-URL scheme,
// addresses for the opener.
#include <string_view>

namespace ombrilane {

struct WildcardRules {
    // Paths: '*' and '?' stay inside one name, and only "**" crosses a '/'.
    bool star_stops_at_slash = true;
    // Addresses: a '*' stands for at least one character ("https://" alone names nothing).
    bool star_needs_a_character = false;
};

// '*' (or "**") matches a run of characters, '?' one character, anything else itself.
// There are no character classes and no escapes.
bool wildcard_match(std::string_view pattern, std::string_view text, WildcardRules rules);

}  // namespace ombrilane
