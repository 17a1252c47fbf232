/*
 * Builds the page's policy by copying the configured directives, split at semicolons and trimmed
 * of spaces and tabs, and appending every script digest to each directive named script-src,
 * matched regardless of ASCII case.
 */
#include "app/shell/content_security_policy.h"

#include "common/ascii_case.h"

namespace ombrilane {

namespace {

std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    // A part made only of blanks gives an empty view, which the loop skips.
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

std::optional<std::string> page_security_policy(const std::optional<std::string>& configured,
                                                std::span<const std::string> script_digests) {
    if (!configured) return std::nullopt;
    std::string digests;
    for (const std::string& digest : script_digests) digests += " " + digest;

    std::string policy;
    bool has_script_source = false;
    std::string_view rest = *configured;
    while (!rest.empty()) {
        const std::size_t end = rest.find(';');
        const std::string_view directive = trimmed(rest.substr(0, end));
        // With no semicolon left, this directive was the rest of the text and the loop ends.
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        if (directive.empty()) continue;
        if (!policy.empty()) policy += "; ";
        policy += directive;
        const std::string_view name = directive.substr(0, directive.find_first_of(" \t"));
        if (equals_ignoring_ascii_case(name, "script-src")) {
            has_script_source = true;
            policy += digests;
        }
    }
    // Without digests the policy is only re-joined: "default-src 'self' ;; img-src *" becomes
    // "default-src 'self'; img-src *".
    if (!has_script_source && !digests.empty()) {
        if (!policy.empty()) policy += "; ";
        policy += "script-src 'self'" + digests;
    }
    return policy;
}

}  // namespace ombrilane
