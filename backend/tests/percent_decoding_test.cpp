/*
 * Checks that decode_percent_escapes turns each %XX, with hex digits in either case, into one
 * byte, and returns no value when a % lacks two hex digits.
 */
#include "app/percent_decoding.h"

#include <gtest/gtest.h>

namespace ombrilane {
namespace {

TEST(PercentDecoding, EscapesOfEitherCaseAndMalformedOnes) {
    using namespace std::string_literals;
    // "%%41" fails because its first % is followed by % and 4, which are not two hex digits.
    const std::pair<std::string_view, std::optional<std::string>> cases[] = {
        {"/a%20b%2Fc%2fd", "/a b/c/d"},
        {"%C3%A9t%c3%a9", "\xC3\xA9t\xC3\xA9"},
        {"100%25", "100%"},
        {"%00x", "\0x"s},  // kept: callers decide about NUL bytes
        {"", ""},
        {"a%", std::nullopt},
        {"a%4", std::nullopt},
        {"%4g", std::nullopt},
        {"%g4", std::nullopt},
        {"%%41", std::nullopt},
        {"%+1", std::nullopt},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(decode_percent_escapes(text), expected) << text;
}

}  // namespace
}  // namespace ombrilane
