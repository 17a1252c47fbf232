/*
 * Checks ArgTable, which binds named keys of one command to caller-owned variables through chained
 * typed binders and fills them all from a single JSON argument text when decode is called. A
 * decode yields either success or one error string. For an unfit or absent key it reads "invalid
 * args `key` for command `name`: reason", and for text that does not parse it reads "invalid args
 * for command `name`: not valid JSON...". The tests fix each type's accepted values and reason
 * wording, that values arrive unaltered, that the first unfit key in table order is reported, that
 * non-object arguments leave every key absent, and that long found values are shortened.
 */
#include "app/json_args.h"

#include <gtest/gtest.h>

namespace ombrilane {
namespace {

// One value of every declared type, decoded under the key "v" of command "cmd".
struct Values {
    // All fields start at fixed defaults; the table-driven test reads only whether decoding
    // succeeded, never these values.
    std::string text;
    std::optional<std::string> optional_text;
    bool boolean = false;
    std::uint8_t u8 = 0;
    std::uint32_t u32 = 0;
    std::uint64_t u64 = 0;
    std::vector<std::uint8_t> u8_list;
    std::vector<std::uint64_t> u64_list;
    std::vector<bool> boolean_list;
    std::vector<std::int32_t> i32_list;
    std::vector<std::vector<std::string>> text_lists;
    std::map<std::string, std::string> text_object;
};

// Binds only key "v", with the binder matching kind, then splices value_json unescaped into
// {"v":...}. So "[5]" decodes as {"v":[5]}, and text that breaks the wrapper fails as not valid
// JSON rather than with a per-key reason.
Result<void> decode_one(ArgKind kind, const std::string& value_json, Values& v) {
    ArgTable table("cmd");
    switch (kind) {
        case ArgKind::text: table.text("v", v.text); break;
        case ArgKind::optional_text: table.optional_text("v", v.optional_text); break;
        case ArgKind::boolean: table.boolean("v", v.boolean); break;
        case ArgKind::u8: table.u8("v", v.u8); break;
        case ArgKind::u32: table.u32("v", v.u32); break;
        case ArgKind::u64: table.u64("v", v.u64); break;
        case ArgKind::u8_list: table.u8_list("v", v.u8_list); break;
        case ArgKind::u64_list: table.u64_list("v", v.u64_list); break;
        case ArgKind::boolean_list: table.boolean_list("v", v.boolean_list); break;
        case ArgKind::i32_list: table.i32_list("v", v.i32_list); break;
        case ArgKind::text_lists: table.text_lists("v", v.text_lists); break;
        case ArgKind::text_object: table.text_object("v", v.text_object); break;
    }
    return table.decode("{\"v\":" + value_json + "}");
}

// Also the wording for each element of u8_list, since an element error names the element's range,
// not the list's.
constexpr const char* kU8Wanted = "an integer from 0 to 255";

TEST(JsonArgs, AcceptsOrRejectsEachTypeWithItsReason) {
    struct Case {
        ArgKind kind;
        std::string value;
        std::string reason;  // empty: accepted
    };
    // Reasons follow the shape "<found>, expected <wanted>", so the u8 wanted part is built once
    // with its prefix.
    const std::string u8_wanted = std::string(", expected ") + kU8Wanted;
    // Whole-valued numbers written with a fraction or exponent (3.0, 1e2) count as floats, and
    // quoted digits count as strings. Integers beyond every machine width are still echoed as
    // written. A list reports its first unfit element with that element's expectation, so [1, 300,
    // -1] never reaches -1. A non-array given for a list names the list's own expectation.
    const Case cases[] = {
        {ArgKind::u8, "255", ""},
        {ArgKind::u8, "0", ""},
        {ArgKind::u8, "256", "invalid value: integer `256`" + u8_wanted},
        {ArgKind::u8, "-1", "invalid value: integer `-1`" + u8_wanted},
        {ArgKind::u8, "16.5", "invalid type: floating point `16.5`" + u8_wanted},
        {ArgKind::u8, "3.0", "invalid type: floating point `3.0`" + u8_wanted},
        {ArgKind::u8, "1e2", "invalid type: floating point `1e2`" + u8_wanted},
        {ArgKind::u8, "null", "invalid type: null" + u8_wanted},
        {ArgKind::u8, "\"5\"", "invalid type: string \"5\"" + u8_wanted},
        {ArgKind::u8, "[5]", "invalid type: array" + u8_wanted},
        {ArgKind::u32, "4294967295", ""},
        {ArgKind::u32, "4294967296", "invalid value: integer `4294967296`, expected an integer from 0 to 4294967295"},
        {ArgKind::u64, "9007199254740991", ""},
        {ArgKind::u64, "18446744073709551615", ""},
        {ArgKind::u64, "18446744073709551616",
         "invalid value: integer `18446744073709551616`, expected an integer from 0 to 18446744073709551615"},
        {ArgKind::u64, "-9223372036854775809",
         "invalid value: integer `-9223372036854775809`, expected an integer from 0 to 18446744073709551615"},
        {ArgKind::boolean, "true", ""},
        {ArgKind::boolean, "1", "invalid type: integer `1`, expected a boolean"},
        {ArgKind::boolean, "\"true\"", "invalid type: string \"true\", expected a boolean"},
        {ArgKind::text, "\"\"", ""},
        {ArgKind::text, "12345678901234567890123", "invalid type: integer `12345678901234567890123`, expected a string"},
        {ArgKind::text, "{}", "invalid type: object, expected a string"},
        {ArgKind::optional_text, "null", ""},
        {ArgKind::optional_text, "7", "invalid type: integer `7`, expected a string or null"},
        {ArgKind::u8_list, "[]", ""},
        {ArgKind::u8_list, "[1, 300, -1]", "invalid value: integer `300`" + u8_wanted},
        {ArgKind::u8_list, "[1, [2]]", "invalid type: array" + u8_wanted},
        {ArgKind::u8_list, "\"abc\"", "invalid type: string \"abc\", expected an array of integers from 0 to 255"},
        {ArgKind::u64_list, "[0, 18446744073709551615]", ""},
        {ArgKind::u64_list, "[0.5]", "invalid type: floating point `0.5`, expected an integer from 0 to 18446744073709551615"},
        {ArgKind::boolean_list, "[true, null]", "invalid type: null, expected a boolean"},
        {ArgKind::i32_list, "[-2147483648, -1, 2147483647]", ""},
        {ArgKind::i32_list, "[2147483648]",
         "invalid value: integer `2147483648`, expected an integer from -2147483648 to 2147483647"},
        {ArgKind::i32_list, "[-2147483649]",
         "invalid value: integer `-2147483649`, expected an integer from -2147483648 to 2147483647"},
        {ArgKind::text_lists, "[]", ""},
        {ArgKind::text_lists, "[[], [\"#000000\"]]", ""},
        {ArgKind::text_lists, "[\"#000000\"]", "invalid type: string \"#000000\", expected an array of strings"},
        {ArgKind::text_lists, "[[1]]", "invalid type: integer `1`, expected a string"},
        {ArgKind::text_object, "{\"a\": \"b\"}", ""},
        {ArgKind::text_object, "{\"a\": false}", "invalid type: boolean `false`, expected a string"},
        {ArgKind::text_object, "[]", "invalid type: array, expected an object whose values are strings"},
    };
    for (const Case& c : cases) {
        Values values;
        const auto decoded = decode_one(c.kind, c.value, values);
        // An empty reason means the case must decode.
        if (c.reason.empty()) {
            // The streamed error is only evaluated when the check fails, that is only when decode
            // did fail.
            EXPECT_TRUE(decoded.has_value()) << c.value << ": " << decoded.error();
        } else {
            // ASSERT stops the test on a wrongly accepted case, so error() below is only ever read
            // from a failed decode.
            ASSERT_FALSE(decoded.has_value()) << c.value;
            // Every per-key reason carries the same prefix naming key `v` and command `cmd`.
            EXPECT_EQ(decoded.error(), "invalid args `v` for command `cmd`: " + c.reason) << c.value;
        }
    }
}

TEST(JsonArgs, DecodedValuesArriveIntact) {
    std::string path;
    // Starts non-empty to show that an absent optional key is written as nullopt, not left as it
    // was.
    std::optional<std::string> none = "stale";
    std::vector<std::uint8_t> bytes;
    std::vector<std::int32_t> groups;
    std::vector<std::vector<std::string>> palettes;
    std::map<std::string, std::string> settings;
    std::uint64_t seed = 0;
    // Keys are found by name whatever their order in the text. "maybe" is absent, and "extra" is
    // an unbound key holding a number too large for a double; it is parsed but ignored.
    const auto decoded = ArgTable("cmd")
                             .text("path", path)
                             .optional_text("maybe", none)
                             .u8_list("bytes", bytes)
                             .i32_list("groups", groups)
                             .text_lists("palettes", palettes)
                             .text_object("settings", settings)
                             .u64("seed", seed)
                             .decode(R"({"seed": 18446744073709551615, "path": "a\"\u00e9\n", "bytes": [0, 255, 7],
                                        "groups": [-1, 15], "palettes": [["#000000", "#FFFFFF"], []],
                                        "settings": {"width": "32", "width": "40"}, "extra": [[{"x": 1e999}]]})");
    ASSERT_TRUE(decoded.has_value()) << decoded.error();
    EXPECT_EQ(path, "a\"\xC3\xA9\n");
    EXPECT_EQ(none, std::nullopt);
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0, 255, 7}));
    EXPECT_EQ(groups, (std::vector<std::int32_t>{-1, 15}));
    EXPECT_EQ(palettes, (std::vector<std::vector<std::string>>{{"#000000", "#FFFFFF"}, {}}));
    // With a repeated key the later value wins.
    EXPECT_EQ(settings, (std::map<std::string, std::string>{{"width", "40"}}));
    // The largest uint64 arrives exactly, so integers are not passed through a double.
    EXPECT_EQ(seed, 18446744073709551615u);
}

TEST(JsonArgs, FirstUnfitKeyInTableOrderWins) {
    std::uint8_t count = 0;
    std::uint64_t seed = 0;
    std::string path;
    ArgTable table("run_conversion");
    // Table order is inputPath, paletteCount, seed. Both paletteCount 300 and seed -5 below are
    // unfit, but only paletteCount, the earlier binder, is reported.
    table.text("inputPath", path).u8("paletteCount", count).u64("seed", seed);
    // The text order does not matter, the table's does.
    auto decoded = table.decode(R"({"seed": -5, "paletteCount": 300, "inputPath": "x"})");
    ASSERT_FALSE(decoded.has_value());
    EXPECT_EQ(decoded.error(), "invalid args `paletteCount` for command `run_conversion`: invalid value: integer `300`, "
                               "expected an integer from 0 to 255");
    // The same table decodes again. Key matching is case-sensitive, so "InputPath" leaves
    // inputPath absent, and that absence is reported before anything else.
    decoded = table.decode(R"({"InputPath": "x", "paletteCount": 3, "seed": 1})");
    ASSERT_FALSE(decoded.has_value());
    EXPECT_EQ(decoded.error(),
              "invalid args `inputPath` for command `run_conversion`: command run_conversion missing required key inputPath");
}

TEST(JsonArgs, ArgumentsThatAreNotAnObjectLeaveEveryKeyAbsent) {
    // Arrays, null, numbers, strings and the empty text all count as arguments with no keys. So
    // even the empty text yields the missing-key error rather than a parse error.
    for (const char* args : {"[]", "null", "5", "\"inputPath\"", "[{\"inputPath\": \"x\"}]", ""}) {
        std::string path;
        std::optional<std::string> maybe = "stale";
        const auto decoded = ArgTable("c").optional_text("maybe", maybe).text("inputPath", path).decode(args);
        ASSERT_FALSE(decoded.has_value()) << args;
        EXPECT_EQ(decoded.error(), "invalid args `inputPath` for command `c`: command c missing required key inputPath");
        // The optional binder, earlier in the table, still resets its variable although the decode
        // fails.
        EXPECT_EQ(maybe, std::nullopt);
    }
}

TEST(JsonArgs, TextThatIsNotJsonIsRejectedWhole) {
    // A hundred nested arrays under a key no binder reads: nesting this deep fails the whole text
    // even though its value would be ignored.
    const std::string deep = "{\"ignored\":" + std::string(100, '[') + std::string(100, ']') + ",\"p\":\"x\"}";
    // The other texts hold a byte that is not UTF-8 inside a string, an unclosed object, a second
    // value after the first, and a number with a leading zero.
    for (const std::string& args : {std::string("{\"p\": \"a\xFF\"}"), std::string("{\"p\": \"x\""),
                                    std::string("{\"p\": \"x\"} {}"), std::string("{\"p\": 01}"), deep}) {
        std::string p;
        const auto decoded = ArgTable("c").text("p", p).decode(args);
        ASSERT_FALSE(decoded.has_value()) << args;
        // These errors name no key, and only their opening words are fixed.
        EXPECT_TRUE(decoded.error().starts_with("invalid args for command `c`: not valid JSON")) << decoded.error();
    }
}

TEST(JsonArgs, LongFoundValuesAreCutShort) {
    Values values;
    // A 10000-character string given for a u8 key must appear in the message only as a prefix.
    const auto decoded = decode_one(ArgKind::u8, "\"" + std::string(10000, 'x') + "\"", values);
    ASSERT_FALSE(decoded.has_value());
    EXPECT_LT(decoded.error().size(), 200u);
    // The cut keeps the opening of the value, marks it with "...", and still closes the quote.
    EXPECT_NE(decoded.error().find("xxx...\""), std::string::npos) << decoded.error();
}

}  // namespace
}  // namespace ombrilane
