// Saves and exports on a disk that fills up: whatever fails, the earlier files stay whole.
#include <gtest/gtest.h>

#include <string>

#include "app/dialog_commands.h"
#include "common/file_write.h"
#include "export/binary_export.h"
#include "export/html_report.h"
#include "support/scripted_shell.h"
#include "support/small_disk.h"
#include "support/test_pictures.h"

namespace ombrilane {
namespace {

namespace fs = std::filesystem;
using testing::read_bytes;
using testing::SmallDisk;
using Bytes = std::vector<std::uint8_t>;

// Counts all entries in a folder, so a failed write that left a temporary behind shows up as an
// extra entry.
std::size_t entries_in(const fs::path& folder) {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

TEST(FullDisk, BinaryExportLeavesTheEarlierSetWholeWhicheverFileDoesNotFit) {
    struct Case {
        int too_large;  // 0 BAT, 1 tiles, 2 palettes
        const char* prefix;
    };
    // The prefix names the file whose write failed, and the disk's own error text follows it.
    const Case cases[] = {{0, "Failed to write BAT file: "},
                          {1, "Failed to write tiles file: "},
                          {2, "Failed to write palette file: "}};
    // A fresh small disk is made on each pass, so leftovers from one case cannot fill the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.prefix);
        SmallDisk disk;
        const std::string base = (disk / "level1.bin").string();
        // The first export writes small files that fit; this is the set the failing export must
        // leave as it is.
        ASSERT_TRUE(save_binaries_to_disk({base, {1, 1}, {2, 2}, {3, 3}}));

        SaveBinariesRequest request{base, {7}, {8}, {9}};
        // Pointers into the request let the case index pick which part becomes too large for the
        // disk.
        Bytes* parts[] = {&request.bat_data, &request.tiles_data, &request.pal_data};
        *parts[c.too_large] = SmallDisk::too_much();
        const auto saved = save_binaries_to_disk(request);
        ASSERT_FALSE(saved);
        EXPECT_EQ(saved.error(), std::string(c.prefix) + disk.full_text());

        const fs::path folder = disk / "level1";
        // Whichever part fails, all three files keep their first-export bytes; the parts that did
        // fit are not put in place either.
        EXPECT_EQ(read_bytes(folder / "level1.bat"), (Bytes{1, 1}));
        EXPECT_EQ(read_bytes(folder / "level1.tiles"), (Bytes{2, 2}));
        EXPECT_EQ(read_bytes(folder / "level1.pal"), (Bytes{3, 3}));
        EXPECT_EQ(entries_in(folder), 3u) << "no temporary left";
    }
}

TEST(FullDisk, AFailedExportRemovesTheFoldersItCreatedAndOnlyThose) {
    SmallDisk disk;
    // new/deeper does not exist yet, and the oversized tiles data makes the export take back every
    // folder it created on the way.
    auto saved = save_binaries_to_disk({(disk / "new" / "deeper" / "level2.bin").string(), {1}, SmallDisk::too_much(), {3}});
    ASSERT_FALSE(saved);
    EXPECT_FALSE(fs::exists(disk / "new")) << "the export made new/deeper/level2 and takes all of it back";

    fs::create_directories(disk / "kept" / "x");
    // The base kept/x.bin maps to the export folder kept/x, which already exists.
    saved = save_binaries_to_disk({(disk / "kept" / "x.bin").string(), {1}, SmallDisk::too_much(), {3}});
    ASSERT_FALSE(saved);
    EXPECT_TRUE(fs::is_directory(disk / "kept" / "x")) << "a folder that was there before stays";
    EXPECT_EQ(entries_in(disk / "kept" / "x"), 0u);

    fs::create_directories(disk / "fresh");
    HtmlReportRequest report;
    report.base_path = (disk / "fresh" / "rapport").string();
    report.image_data = SmallDisk::too_much();
    const auto written = save_html_report(report);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), std::string("Failed to write image: ") + disk.full_text());
    EXPECT_FALSE(fs::exists(disk / "fresh" / "rapport"));
    EXPECT_TRUE(fs::is_directory(disk / "fresh")) << "only the export folder was the report's own";
    EXPECT_EQ(entries_in(disk / "fresh"), 0u);
}

TEST(FullDisk, ReportLeavesTheEarlierPageAndPictureWhole) {
    SmallDisk disk;
    HtmlReportRequest request;
    request.base_path = (disk / "rapport").string();
    request.image_data = {1, 2, 3};
    // The tile count also changes the page, so a replaced page would differ from the earlier one.
    request.tile_count = 4;
    ASSERT_TRUE(save_html_report(request));
    const fs::path folder = disk / "rapport";
    const std::string page = testing::read_text(folder / "rapport.html");

    request.image_data = SmallDisk::too_much();
    request.tile_count = 99;
    ASSERT_FALSE(save_html_report(request));
    EXPECT_EQ(read_bytes(folder / "rapport.png"), (Bytes{1, 2, 3}));
    EXPECT_EQ(testing::read_text(folder / "rapport.html"), page);
    // Only rapport.png and rapport.html remain.
    EXPECT_EQ(entries_in(folder), 2u);
}

TEST(FullDisk, ProjectSaveLeavesTheEarlierProjectWhole) {
    SmallDisk disk;
    const fs::path project = disk / "p.tsn";
    testing::write_bytes(project, Bytes{'{', '}'});
    testing::ScriptedShell shell;
    shell.answers = {project.string()};
    const Bytes big = SmallDisk::too_much();
    const auto saved = save_project(shell, std::string(big.begin(), big.end()), std::nullopt);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), std::string("Failed to write project file: ") + disk.full_text());
    EXPECT_EQ(testing::read_text(project), "{}");
    // Only p.tsn remains, so the failed save left no temporary.
    EXPECT_EQ(entries_in(disk.path()), 1u);
}

TEST(FullDisk, AFileWrittenInPlaceIsUntouchedWhenItsRoomCannotBeReserved) {
    SmallDisk disk;
    if (!disk.is_file_system()) GTEST_SKIP() << "a file-size limit cannot be seen before the write";
    const fs::path file = disk / "linked";
    testing::write_bytes(file, Bytes{'o', 'l', 'd'});
    // The hard link makes the write go in place, so its room has to be reserved before the old
    // content is overwritten.
    fs::create_hard_link(file, disk / "other name");
    const auto error = write_file_atomically(file, SmallDisk::too_much());
    ASSERT_TRUE(error);
    // This calls the write directly, so the error is the bare system text with no prefix.
    EXPECT_EQ(*error, "No space left on device");
    EXPECT_EQ(testing::read_text(file), "old");
    EXPECT_EQ(testing::read_text(disk / "other name"), "old");
}

}  // namespace
}  // namespace ombrilane
