/*
 * Checks base64_encode against known padded encodings. Also checks that its output has no line
 * breaks and holds only printable ASCII that a JSON string can carry unescaped.
 */
#include "engine/base64.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace ombrilane {
namespace {

TEST(Base64, StandardAlphabetWithPadding) {
    // The last case encodes to '+' and '/', the two non-alphanumeric characters of the standard
    // alphabet.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"foobar", "Zm9vYmFy"}, {"\xFB\xFF", "+/8="},
    };
    for (const auto& [plain, encoded] : cases) {
        auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(plain.data()), plain.size());
        EXPECT_EQ(base64_encode(bytes), encoded) << plain;
    }
    std::vector<std::uint8_t> long_input(200, 0xAB);
    EXPECT_EQ(base64_encode(long_input).find('\n'), std::string::npos);
}

TEST(Base64, NeedsNoEscapingInJson) {
    std::vector<std::uint8_t> every_byte(256 * 3);
    // Because 7 is odd, each 256-byte run holds every byte value once. Adding i/256 shifts each
    // run by one.
    for (std::size_t i = 0; i < every_byte.size(); ++i) every_byte[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
    for (char c : base64_encode(every_byte)) {
        const auto u = static_cast<unsigned char>(c);
        EXPECT_TRUE(u >= 0x20 && u < 0x7F && c != '"' && c != '\\') << static_cast<int>(u);
    }
}

}  // namespace
}  // namespace ombrilane
