#include "app/shell/wildcard_match.h"

#include <vector>

namespace ombrilane {

bool wildcard_match(std::string_view pattern, std::string_view text, WildcardRules rules) {
    // matched[j]: the pattern read so far matches the first j characters of the text.
    // One pass per pattern element keeps the work at pattern length times text length,
    // however many stars there are.
    std::vector<char> matched(text.size() + 1, 0), next(text.size() + 1, 0);
    matched[0] = 1;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char element = pattern[i];
        bool crosses_slash = !rules.star_stops_at_slash;
        if (element == '*' && i + 1 < pattern.size() && pattern[i + 1] == '*') {
            crosses_slash = true;
            ++i;
        }
        next[0] = element == '*' && !rules.star_needs_a_character && matched[0];
        for (std::size_t j = 1; j <= text.size(); ++j) {
            const char c = text[j - 1];
            if (element == '*') {
                const bool may_take = crosses_slash || c != '/';
                next[j] =
                    (may_take && (matched[j - 1] || next[j - 1])) || (!rules.star_needs_a_character && matched[j]);
            } else if (element == '?') {
                next[j] = matched[j - 1] && (!rules.star_stops_at_slash || c != '/');
            } else {
                next[j] = matched[j - 1] && c == element;
            }
        }
        matched.swap(next);
    }
    return matched[text.size()];
}

}  // namespace ombrilane
