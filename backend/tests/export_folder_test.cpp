/*
 * Tests prepare_export_folder and save_binaries_to_disk. prepare_export_folder turns an output
 * path into a folder beside it, named after the path's stem. save_binaries_to_disk writes the
 * .bat, .tiles and .pal files into that folder. TempDir gives each test its own scratch directory.
 * The tests pin how the stem is taken from the last usable component, which paths are refused,
 * which directories get created and which errors are reported. They also check that a save either
 * replaces all three files or leaves the earlier ones in place, with no temporary file left behind
 * either way.
 */
#include "export/export_folder.h"

#include <gtest/gtest.h>

#include "export/binary_export.h"
#include "support/test_pictures.h"

namespace ombrilane {
namespace {

namespace fs = std::filesystem;
using testing::read_bytes;
using testing::TempDir;

// 'trail.bin/' and 'dot.bin/./.' show that trailing separators and '.' components are dropped
// before the extension is cut. A name that starts with a dot, such as '.hidden', keeps it.
TEST(ExportFolder, StemNamesTheFolderInsideTheParent) {
    TempDir dir;
    struct Case {
        std::string name, stem;
    };
    const Case cases[] = {
        {"export.bin", "export"}, {"a.b.bin", "a.b"},      {".hidden", ".hidden"},
        {"plain", "plain"},       {"trail.bin/", "trail"}, {"dot.bin/./.", "dot"},
    };
    for (const Case& c : cases) {
        auto folder = prepare_export_folder((dir.path() / c.name).string());
        ASSERT_TRUE(folder) << c.name << ": " << folder.error();
        EXPECT_EQ(folder->stem, c.stem);
        EXPECT_EQ(folder->folder, dir.path() / c.stem);
        EXPECT_TRUE(fs::is_directory(dir.path() / c.stem)) << c.name;
        // file() joins the folder with the stem, a dot and the given extension.
        EXPECT_EQ(folder->file("bat"), dir.path() / c.stem / (c.stem + ".bat"));
    }
}

// Each of these paths lacks a usable final name, or carries an embedded NUL, and each fails with
// the bare text "Invalid path" and no system detail.
TEST(ExportFolder, PathsWithoutAFileNameAreInvalid) {
    TempDir dir;
    for (const std::string& path :
         {std::string(), std::string("/"), std::string("."), std::string("/."), (dir.path() / "..").string(),
          (dir.path() / "a").string() + std::string(1, '\0') + "b/x.bin"}) {
        auto folder = prepare_export_folder(path);
        ASSERT_FALSE(folder) << path;
        EXPECT_EQ(folder.error(), "Invalid path") << path;
    }
}

TEST(ExportFolder, CreatesMissingParentsAndReportsWhatCannotBeCreated) {
    TempDir dir;
    // Missing parents x and y are created along with the folder itself.
    auto nested = prepare_export_folder((dir.path() / "x" / "y" / "level1.bin").string());
    ASSERT_TRUE(nested) << nested.error();
    EXPECT_TRUE(fs::is_directory(dir.path() / "x" / "y" / "level1"));

    testing::write_bytes(dir.path() / "file", std::vector<std::uint8_t>{1});
    // A regular file in the middle of the path cannot hold a directory, so creation fails with the
    // system reason appended.
    auto under_file = prepare_export_folder((dir.path() / "file" / "sub" / "a.bin").string());
    ASSERT_FALSE(under_file);
    EXPECT_TRUE(under_file.error().starts_with("Failed to create directory: ")) << under_file.error();

    // A plain file where the folder itself should be.
    auto onto_file = prepare_export_folder((dir.path() / "file.bin").string());
    ASSERT_FALSE(onto_file);
    EXPECT_TRUE(onto_file.error().starts_with("Failed to create directory: ")) << onto_file.error();
    // The existing file is left untouched by the failed attempt.
    EXPECT_EQ(read_bytes(dir.path() / "file"), std::vector<std::uint8_t>{1});
}

TEST(SaveBinaries, WritesThreeFilesAndOverwritesThemNextTime) {
    TempDir dir;
    // Fields in order: base path, then BAT, tiles and palette bytes.
    SaveBinariesRequest request{(dir.path() / "out" / "level1.bin").string(), {1, 2}, {3, 4, 5}, {6}};
    ASSERT_TRUE(save_binaries_to_disk(request));
    request.bat_data = {9};
    // An empty tiles list still produces a file, of zero bytes.
    request.tiles_data = {};
    request.pal_data = {8, 7};
    auto again = save_binaries_to_disk(request);
    ASSERT_TRUE(again) << again.error();
    const fs::path folder = dir.path() / "out" / "level1";
    EXPECT_EQ(read_bytes(folder / "level1.bat"), std::vector<std::uint8_t>{9});
    EXPECT_EQ(read_bytes(folder / "level1.tiles"), std::vector<std::uint8_t>{});
    EXPECT_EQ(read_bytes(folder / "level1.pal"), (std::vector<std::uint8_t>{8, 7}));
    // Exactly three entries: the second save replaced the files and left no temporary beside them.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 3) << "no temporary left";
}

TEST(SaveBinaries, FailureLeavesEveryEarlierFileAsItWas) {
    TempDir dir;
    const fs::path folder = dir.path() / "level1";
    SaveBinariesRequest request{(dir.path() / "level1.bin").string(), {1}, {2}, {3}};
    ASSERT_TRUE(save_binaries_to_disk(request));
    // A read-only tiles file makes the next save fail on that file.
    fs::permissions(folder / "level1.tiles", fs::perms::owner_read);

    request = {(dir.path() / "level1.bin").string(), {10}, {20}, {30}};
    auto result = save_binaries_to_disk(request);
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().starts_with("Failed to write tiles file: ")) << result.error();
    // The new BAT was written first but is not put in place without the rest of the set.
    EXPECT_EQ(read_bytes(folder / "level1.bat"), std::vector<std::uint8_t>{1});
    EXPECT_EQ(read_bytes(folder / "level1.tiles"), std::vector<std::uint8_t>{2});
    EXPECT_EQ(read_bytes(folder / "level1.pal"), std::vector<std::uint8_t>{3});
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 3) << "no temporary left";

    // An empty base path is refused before anything is written.
    auto invalid = save_binaries_to_disk({"", {}, {}, {}});
    ASSERT_FALSE(invalid);
    EXPECT_EQ(invalid.error(), "Invalid path");
}

}  // namespace
}  // namespace ombrilane
