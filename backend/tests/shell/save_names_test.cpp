/*
 * Tests the helpers that give a chosen save name the extension of the selected file filter:
 * deciding whether a name already has one, picking a filter's default, and adding it to a bare
 * name or to the last part of a path.
 */
#include "app/shell/save_names.h"

#include <gtest/gtest.h>

namespace ombrilane {
namespace {

// A dot counts only from index 1 on, so "demo." has an extension and ".hidden" has none.
TEST(SaveNames, AnExtensionIsADotAfterTheFirstCharacter) {
    const std::pair<const char*, bool> cases[] = {
        {"demo.tsn", true}, {"export.bin", true}, {"archive.tar.gz", true}, {"demo.", true},
        {"demo", false},    {".hidden", false},   {"", false},              {"rapport", false},
    };
    for (const auto& [name, expected] : cases) EXPECT_EQ(has_extension(name), expected) << name;
}

// Only the first pattern is considered. When it is not plain (empty, a wildcard, a slash or a
// dot), the result is empty even though "txt" follows.
TEST(SaveNames, TheDefaultExtensionIsTheFiltersFirstPlainOne) {
    EXPECT_EQ(default_extension({"Export name", {"bin"}}), "bin");
    EXPECT_EQ(default_extension({"Assembly", {"asm", "inc", "s"}}), "asm");
    EXPECT_EQ(default_extension({"Nothing", {}}), "");
    for (const char* odd : {"", "*", "t?n", "[ab]", "a/b", "tar.gz"}) {
        EXPECT_EQ(default_extension({"Odd", {odd, "txt"}}), "") << odd;
    }
}

// "." plus the extension is added only when the name has none. An empty extension, an empty name,
// "." and ".." leave the name unchanged, while ".hidden" gains one.
TEST(SaveNames, ANameWithoutExtensionTakesTheFilters) {
    const struct {
        const char* name;
        const char* extension;
        const char* expected;
    } cases[] = {
        {"export", "bin", "export.bin"},   {"rapport", "html", "rapport.html"}, {"demo", "tsn", "demo.tsn"},
        {"export.bin", "bin", "export.bin"}, {"demo.txt", "tsn", "demo.txt"},    {"demo.", "tsn", "demo."},
        {".hidden", "tsn", ".hidden.tsn"}, {"demo", "", "demo"},               {"", "tsn", ""},
        {".", "tsn", "."},                 {"..", "tsn", ".."},
    };
    for (const auto& c : cases) EXPECT_EQ(name_with_extension(c.name, c.extension), c.expected) << c.name;
}

// Only the last path component is checked, so dots in folder names are ignored. A trailing slash
// leaves an empty file name, and the path is not changed.
TEST(SaveNames, AChosenPathGainsTheExtensionOnItsFileNameOnly) {
    EXPECT_EQ(path_with_extension("/home/anne/Projets/demo", "tsn"), "/home/anne/Projets/demo.tsn");
    EXPECT_EQ(path_with_extension("/home/anne/Projets/demo.tsn", "tsn"), "/home/anne/Projets/demo.tsn");
    EXPECT_EQ(path_with_extension("/home/anne/v1.2/export", "bin"), "/home/anne/v1.2/export.bin");
    EXPECT_EQ(path_with_extension("/home/anne/export.old/rapport", "html"), "/home/anne/export.old/rapport.html");
    EXPECT_EQ(path_with_extension("/home/anne/", "bin"), "/home/anne/");
    EXPECT_EQ(path_with_extension("demo", "tsn"), "demo.tsn");
    EXPECT_EQ(path_with_extension("/tmp/demo", ""), "/tmp/demo");
}

}  // namespace
}  // namespace ombrilane
