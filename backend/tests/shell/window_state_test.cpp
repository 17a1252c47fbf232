/*
 * Tests the window-state file. Every field survives a save and a load, and unreadable files or
 * entries are dropped instead of failing. A save that cannot write leaves the earlier file alone.
 * restored_placement decides, from the monitor areas, whether a saved size and position may be
 * applied.
 */
#include "app/shell/window_state.h"

#include <gtest/gtest.h>

#include "support/test_pictures.h"

namespace ombrilane {
namespace {

TEST(WindowState, RoundTripsThroughTheFileWithEveryField) {
    testing::TempDir dir;
    // The parent folder does not exist yet; save_window_states must create it.
    const auto file = dir / "org.ombrilane.desktop/.window-state.json";  // folder made on save
    WindowStates states;
    // Field order, as the key check below confirms: width, height, x, y, prev_x, prev_y,
    // maximized, visible, decorated, fullscreen.
    states["main"] = WindowState{1024, 700, -20, 35, 10, 12, true, true, false, false};
    ASSERT_EQ(save_window_states(file, states), std::nullopt);
    EXPECT_EQ(load_window_states(file), states);

    const std::string text = testing::read_text(file);
    // Keys and values are written with no space around the colon, which is what these substring
    // searches rely on.
    for (const char* key : {"\"width\":1024", "\"height\":700", "\"x\":-20", "\"y\":35", "\"prev_x\":10",
                            "\"prev_y\":12", "\"maximized\":true", "\"visible\":true", "\"decorated\":false",
                            "\"fullscreen\":false"}) {
        EXPECT_NE(text.find(key), std::string::npos) << key;
    }
}

// Entries are judged one by one. A valid "main" survives next to an "other" whose width is a
// string. An entry missing fields, with a zero width, or with a width too large for an int is
// dropped.
TEST(WindowState, BadFilesAndBadEntriesAreIgnored) {
    const std::string good =
        R"({"width":900,"height":600,"x":1,"y":2,"prev_x":1,"prev_y":2,"maximized":false,"visible":true,"decorated":true,"fullscreen":false})";
    struct Case {
        std::string text;
        std::size_t entries;
    } cases[] = {
        {"", 0},
        {"not json", 0},
        {"[1,2]", 0},
        {R"({"main":)" + good + "}", 1},
        {R"({"main":)" + good + R"(,"other":{"width":"wide"}})", 1},
        {R"({"main":{"width":900}})", 0},
        {R"({"main":{"width":0,"height":600,"x":1,"y":2,"prev_x":1,"prev_y":2,"maximized":false,"visible":true,"decorated":true,"fullscreen":false}})",
         0},
        {R"({"main":{"width":1e300,"height":600,"x":1,"y":2,"prev_x":1,"prev_y":2,"maximized":false,"visible":true,"decorated":true,"fullscreen":false}})",
         0},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_window_states(c.text).size(), c.entries) << c.text;

    testing::TempDir dir;
    // A missing file loads as no states instead of an error.
    EXPECT_TRUE(load_window_states(dir / "absent.json").empty());
}

TEST(WindowState, AFailedWriteKeepsTheEarlierFile) {
    testing::TempDir dir;
    // A plain file stands where the folder should be, so the file inside it can never be created.
    const auto blocker = dir / "not-a-folder";
    testing::write_bytes(blocker, std::vector<std::uint8_t>{'x'});
    WindowStates states;
    states["main"] = WindowState{1000, 700, 0, 0, 0, 0, false, true, true, false};
    EXPECT_NE(save_window_states(blocker / ".window-state.json", states), std::nullopt);
    // The blocking file keeps its one byte, so the failed save wrote nothing over it.
    EXPECT_EQ(testing::read_text(blocker), "x");
}

TEST(WindowState, FileLivesInTheConfigFolderNamedAfterTheIdentifier) {
    const auto path = window_state_file_path("org.ombrilane.desktop");
    EXPECT_EQ(path.filename(), ".window-state.json");
    EXPECT_EQ(path.parent_path().filename(), "org.ombrilane.desktop");
}

// The monitors are {x, y, width, height}. A saved size is used only if it fits some monitor. A
// position is used only if the window overlaps a monitor by at least 64 by 32 pixels.
TEST(WindowState, ASavedSizeBeyondEveryMonitorAndAPositionOffThemAreNotApplied) {
    const std::vector<ScreenArea> one{{0, 0, 1600, 1000}};
    const std::vector<ScreenArea> two{{0, 0, 1600, 1000}, {1600, 0, 2560, 1440}};
    const auto saved = [](int width, int height, int x, int y) {
        return WindowState{width, height, x, y, x, y, false, true, true, false};
    };
    const struct {
        WindowState state;
        std::vector<ScreenArea> monitors;
        bool size;
        bool position;
    } cases[] = {
        {saved(1000, 700, 40, 30), one, true, true},
        {saved(1600, 1000, 0, 0), one, true, true},
        // 1e9 as written by hand, or left by another program.
        {saved(1000000000, 1000000000, 40, 30), one, false, true},
        {saved(1000000000, 700, 40, 30), one, false, true},
        {saved(1000, 1000000000, 40, 30), one, false, true},
        {saved(1601, 700, 40, 30), one, false, true},
        // Fits the larger monitor only.
        {saved(2400, 1300, 1700, 50), two, true, true},
        // Off every monitor, or barely on one (less than 64 by 32 pixels).
        {saved(1000, 700, 5000, 30), two, true, false},
        {saved(1000, 700, -970, 30), one, true, false},
        {saved(1000, 700, -936, -668), one, true, true},
        {saved(1000, 700, -937, 30), one, true, false},
        // The position is judged with the size the window will have: the configured one.
        {saved(100000, 100000, -5000, -5000), one, false, false},
        {saved(1000, 700, 40, 30), {}, false, false},
    };
    for (const auto& c : cases) {
        // 1400x920 is the configured size, used to judge the position when the saved size is
        // refused. At -5000 that window ends at -3600, off the monitor.
        const RestoredPlacement placement = restored_placement(c.state, 1400, 920, c.monitors);
        EXPECT_EQ(placement.size, c.size) << c.state.width << "x" << c.state.height << "+" << c.state.x;
        EXPECT_EQ(placement.position, c.position) << c.state.width << "x" << c.state.height << "+" << c.state.x;
    }
}

}  // namespace
}  // namespace ombrilane
