#pragma once
// The content-security policy of the page's documents, when the configuration sets one.
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace ombrilane {

// The configured policy with the script digests added to its script-src directive (one
// "script-src 'self'" is made for them when the policy has none); nothing without a policy.
std::optional<std::string> page_security_policy(const std::optional<std::string>& configured,
                                                std::span<const std::string> script_digests);

}  // namespace ombrilane
