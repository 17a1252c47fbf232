/*
 * Decodes escapes in one left-to-right pass into a string reserved at the input's size, which is
 * enough because decoding never lengthens text.
 */
#include "app/percent_decoding.h"

#include "common/hex_digit.h"

namespace ombrilane {

std::optional<std::string> decode_percent_escapes(std::string_view text) {
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            decoded += text[i];
            continue;
        }
        // Two characters must follow the '%': for "a%4" (size 3, '%' at 1), 1 + 2 >= 3 rejects it.
        if (i + 2 >= text.size()) return std::nullopt;
        const int high = hex_digit_value(text[i + 1]);
        const int low = hex_digit_value(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        decoded += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return decoded;
}

}  // namespace ombrilane
