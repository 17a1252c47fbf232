/*
 * Checks UTF-8 against the well-formed byte ranges. utf8_sequence_length judges one sequence, and
 * first_invalid_utf8 steps through sequences until one fails. lossy_utf8 copies valid text as it
 * is and otherwise replaces each bad byte on its own with U+FFFD. So a three-byte sequence cut off
 * after two bytes gives two replacement characters.
 */
#include "app/utf8_text.h"

namespace ombrilane {

namespace {

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

// Precondition: at < text.size(), since byte(0) is read unchecked. Each later byte is read only
// after left shows it exists, because && short-circuits.
std::size_t utf8_sequence_length(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
    const std::size_t left = text.size() - at;
    const unsigned char lead = byte(0);
    if (lead < 0x80) return 1;
    if (lead < 0xC2) return 0;  // continuation byte, or overlong two-byte form
    if (lead < 0xE0) return left >= 2 && is_continuation(byte(1)) ? 2 : 0;
    if (lead < 0xF0) {
        if (left < 3 || !is_continuation(byte(1)) || !is_continuation(byte(2))) return 0;
        if (lead == 0xE0 && byte(1) < 0xA0) return 0;   // overlong
        if (lead == 0xED && byte(1) >= 0xA0) return 0;  // surrogate half
        return 3;
    }
    if (lead < 0xF5) {
        if (left < 4 || !is_continuation(byte(1)) || !is_continuation(byte(2)) || !is_continuation(byte(3)))
            return 0;
        if (lead == 0xF0 && byte(1) < 0x90) return 0;   // overlong
        if (lead == 0xF4 && byte(1) >= 0x90) return 0;  // beyond U+10FFFF
        return 4;
    }
    return 0;
}

std::optional<std::size_t> first_invalid_utf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        // ASCII bytes are stepped over here without the function call, which answers 1 for them
        // anyway.
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        const std::size_t length = utf8_sequence_length(text, i);
        if (length == 0) return i;
        i += length;
    }
    return std::nullopt;
}

std::string lossy_utf8(std::string_view text) {
    // The first scan lets valid text, the usual case, be returned as one copy without rebuilding.
    if (!first_invalid_utf8(text)) return std::string(text);
    std::string out;
    // A replaced byte grows by two bytes in the output, so the reserve may still fall short and
    // the string then grows on its own.
    out.reserve(text.size() + 8);
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = utf8_sequence_length(text, i);
        if (length == 0) {
            out += kReplacementCharacter;
            ++i;
        } else {
            out.append(text.substr(i, length));
            i += length;
        }
    }
    return out;
}

}  // namespace ombrilane
