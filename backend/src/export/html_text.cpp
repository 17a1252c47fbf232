/*
 * Turns outside text and figures into the forms the HTML report prints: character references for
 * markup characters, percent-escapes for path segments, one-decimal numbers and the decimal digits
 * of 128-bit figures. Each function builds and returns a fresh string and keeps no state.
 */
#include "export/html_text.h"

#include <algorithm>
#include <cstdio>

#include "common/hex_digit.h"

namespace ombrilane {

std::string escape_html(std::string_view text) {
    std::string out;
    // The output is never shorter than the input, so this reserve covers text with nothing to
    // escape.
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string percent_encode_path_segment(std::string_view text) {
    static constexpr std::string_view kKept = "-._~!$&'()*+,;=@";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        // The byte is taken as unsigned so that bytes above 0x7F index the hex table with nibbles
        // 8-15. For example, '#' (0x23) becomes "%23".
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
            kKept.find(c) != std::string_view::npos) {
            out += c;
        } else {
            out += '%';
            out += kUpperHexDigits[byte >> 4];
            out += kUpperHexDigits[byte & 15];
        }
    }
    return out;
}

std::string one_decimal(double value) {
    // printf rounds the exact binary value, ties to even, and keeps the sign of -0.0.
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, "%.1f", value);
    return buffer;
}

std::string decimal_text(unsigned __int128 value) {
    std::string digits;
    // A do-while is used so that zero still gives "0". Digits come least significant first, so 120
    // builds "021" before the reverse.
    do {
        digits += static_cast<char>('0' + static_cast<int>(value % 10));
        value /= 10;
    } while (value != 0);
    std::reverse(digits.begin(), digits.end());
    return digits;
}

}  // namespace ombrilane
