/*
 * Fixes the exact text produced by the JSON writers: json_string's escaping and UTF-8 handling,
 * the small helpers, and to_json for each result struct, whose keys come out in a fixed order with
 * no spaces.
 */
#include "app/json_write.h"

#include <gtest/gtest.h>

namespace ombrilane {
namespace {

TEST(JsonWrite, StringEscaping) {
    struct Case {
        std::string text;
        std::string json;
    };
    const Case cases[] = {
        {"Chargement de l'image...", "\"Chargement de l'image...\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {"\b\t\n\f\r", "\"\\b\\t\\n\\f\\r\""},
        {std::string("\x00\x01\x1f", 3), "\"\\u0000\\u0001\\u001f\""},
        {"/\x7f", "\"/\x7f\""},
        {"Termin\xC3\xA9!\xF0\x9F\x98\x80", "\"Termin\xC3\xA9!\xF0\x9F\x98\x80\""},
        // Ill-formed UTF-8 never reaches the page as such.
        {"a\xFF" "b\xC3", "\"a\xEF\xBF\xBD" "b\xEF\xBF\xBD\""},
        {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
        {"", "\"\""},
    };
    for (const Case& c : cases) EXPECT_EQ(json_string(c.text), c.json) << c.text;
}

TEST(JsonWrite, ProgressEventAndSmallAnswers) {
    EXPECT_EQ(to_json(ProgressEvent{35, "Quantification RGB333..."}),
              R"({"percent":35,"stage":"Quantification RGB333..."})");
    EXPECT_EQ(json_null(), "null");
    EXPECT_EQ(json_optional_string(std::nullopt), "null");
    EXPECT_EQ(json_optional_string("/tmp/a.png"), R"("/tmp/a.png")");
    // The pair becomes a two-element array; the leading bytes of the second string pass through
    // unchanged while \r and \n are escaped.
    EXPECT_EQ(json_string_pair("/p.tsn", "\xEF\xBB\xBF{}\r\n"), "[\"/p.tsn\",\"\xEF\xBB\xBF{}\\r\\n\"]");
}

TEST(JsonWrite, ConversionResultKeysInOrder) {
    ConversionResult result;
    result.preview_base64 = "iVBORw==";
    result.palettes = {{"#000000", "#FFFFFF"}, {}};
    // The largest uint64 is written as its full integer digits.
    result.tile_palette_map = {0, 18446744073709551615u};
    result.empty_tiles = {true, false};
    result.tile_count = 2;
    result.unique_tile_count = 1;
    // An empty list is written as [].
    result.tile_to_unique = {};
    EXPECT_EQ(to_json(result),
              R"({"preview_base64":"iVBORw==","palettes":[["#000000","#FFFFFF"],[]],)"
              R"("tile_palette_map":[0,18446744073709551615],"empty_tiles":[true,false],"tile_count":2,)"
              R"("unique_tile_count":1,"tile_to_unique":[]})");
}

TEST(JsonWrite, ExportResultsKeepByteListsAsNumbers) {
    BinaryExportResult binary;
    binary.bat = {0, 4, 255};
    // tiles is left at its default and comes out as [] between bat and palettes.
    binary.palettes = {};
    binary.tile_count = 1;
    binary.unique_tile_count = 1;
    binary.image_width = 8;
    binary.image_height = 8;
    binary.bat_width = 32;
    binary.bat_height = 32;
    binary.palette_count = 16;
    binary.empty_tile_count = 0;
    binary.debug_info = "Processed 1 non-empty tiles, 0 unique patterns\nPalette 0: [\"#000000\"]\n";
    EXPECT_EQ(to_json(binary),
              R"({"bat":[0,4,255],"tiles":[],"palettes":[],"tile_count":1,"unique_tile_count":1,)"
              R"("image_width":8,"image_height":8,"bat_width":32,"bat_height":32,"palette_count":16,)"
              R"("empty_tile_count":0,"debug_info":"Processed 1 non-empty tiles, 0 unique patterns\nPalette 0: [\"#000000\"]\n"})");

    // Aggregate initialisation fills plain_text, tile_count, unique_tile_count and bat_size in the
    // same order as the keys written below.
    PlainTextExportResult text{"; PC-Engine Graphics Data\n\tdw $0400\n", 0, 1, 2048};
    EXPECT_EQ(to_json(text), R"({"plain_text":"; PC-Engine Graphics Data\n\tdw $0400\n","tile_count":0,)"
                             R"("unique_tile_count":1,"bat_size":2048})");
}

}  // namespace
}  // namespace ombrilane
