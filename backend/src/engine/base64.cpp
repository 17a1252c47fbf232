/*
 * Encodes bytes as Base64 three at a time: each group becomes a 24-bit value cut into four 6-bit
 * indices into the alphabet.
 */
#include "engine/base64.h"

namespace ombrilane {

std::string base64_encode(std::span<const std::uint8_t> bytes) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // Presized with '=': 5 bytes give 8 characters, and the short last group leaves its final one
    // as padding.
    std::string text((bytes.size() + 2) / 3 * 4, '=');
    std::size_t in = 0, out = 0;
    for (; in + 3 <= bytes.size(); in += 3, out += 4) {
        const std::uint32_t v = (std::uint32_t{bytes[in]} << 16) | (std::uint32_t{bytes[in + 1]} << 8) | bytes[in + 2];
        text[out] = kAlphabet[v >> 18];
        text[out + 1] = kAlphabet[(v >> 12) & 63];
        text[out + 2] = kAlphabet[(v >> 6) & 63];
        text[out + 3] = kAlphabet[v & 63];
    }
    // One leftover byte fills two characters, two fill three.
    if (const std::size_t rest = bytes.size() - in; rest > 0) {
        const std::uint32_t v = (std::uint32_t{bytes[in]} << 16) | (rest > 1 ? std::uint32_t{bytes[in + 1]} << 8 : 0);
        text[out] = kAlphabet[v >> 18];
        text[out + 1] = kAlphabet[(v >> 12) & 63];
        if (rest > 1) text[out + 2] = kAlphabet[(v >> 6) & 63];
    }
    return text;
}

}  // namespace ombrilane
