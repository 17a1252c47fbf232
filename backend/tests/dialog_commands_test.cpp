/*
 * Checks the dialog-backed commands save_project, load_project and open_image end to end through a
 * ScriptedShell. The shell's queued answers are what each dialog returns, one per call in order,
 * with std::nullopt meaning the dialog was cancelled. presets_shown and filters_shown record the
 * file name and filter each dialog was opened with. call runs one command and gives either its
 * JSON answer text or an error string. The tests pin exact error texts, show that failed or
 * cancelled saves leave earlier files unchanged, and list which paths and file kinds the loader
 * refuses before reading anything.
 */
#include "app/dialog_commands.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "app/json_write.h"
#include "support/scripted_shell.h"
#include "support/test_pictures.h"

namespace ombrilane {
namespace {

using testing::call;
using testing::read_text;
using testing::ScriptedShell;
using testing::TempDir;

// The preset is the last path component once trailing separators and '.' components are dropped.
// An absent, empty or root-only path, or one ending in '..', falls back to project.tsn. For
// example '/…/Projets/./.' loses both dots and yields 'Projets'.
TEST(DialogCommands, PresetNameIsTheFinalPlainComponent) {
    const std::pair<std::optional<std::string>, std::string> cases[] = {
        {"/home/anne/Projets/demo.tsn", "demo.tsn"},
        {"demo.tsn", "demo.tsn"},
        {"/home/anne/Projets/demo.tsn/", "demo.tsn"},
        {"/home/anne/Projets/./.", "Projets"},
        {std::nullopt, "project.tsn"},
        {"", "project.tsn"},
        {"/", "project.tsn"},
        {"/home/anne/..", "project.tsn"},
        {"..", "project.tsn"},
    };
    // The path is streamed into the failure message so a failing case names itself; value_or
    // covers the nullopt entry.
    for (const auto& [path, preset] : cases) EXPECT_EQ(preset_project_file_name(path), preset) << path.value_or("(none)");
}

// defaultPath may be a string, null or absent. The shell answers nothing here, so each call
// returns null.
TEST(DialogCommands, SaveProjectDefaultPathNullAbsentOrNumber) {
    ScriptedShell shell;
    EXPECT_EQ(call(shell, "save_project", R"({"content":"x","defaultPath":null})"), "null");
    EXPECT_EQ(call(shell, "save_project", R"({"content":"x"})"), "null");
    EXPECT_EQ(call(shell, "save_project", R"({"content":"x","defaultPath":"/p/demo.tsn"})"), "null");
    // Null and absent give the fallback preset; a string path gives its last component.
    EXPECT_EQ(shell.presets_shown, (std::vector<std::string>{"project.tsn", "project.tsn", "demo.tsn"}));
    EXPECT_EQ(shell.filters_shown[0], "Ombrilane Project");

    // A number is rejected while the arguments are parsed. The text names the field, the command,
    // the JSON type and value found, and what was expected.
    const auto rejected = call(shell, "save_project", R"({"content":"x","defaultPath":5})");
    ASSERT_FALSE(rejected.has_value());
    EXPECT_EQ(rejected.error(),
              "invalid args `defaultPath` for command `save_project`: invalid type: integer `5`, expected a string or null");
    EXPECT_EQ(shell.presets_shown.size(), 3u);  // no dialog for a rejected call
}

// The content is written byte for byte: "{}\n" is exactly three bytes, so nothing is added or
// re-encoded. The answer is the chosen path as a JSON string.
TEST(DialogCommands, SaveProjectWritesExactlyTheText) {
    TempDir dir;
    ScriptedShell shell;
    const auto target = dir / "demo.tsn";
    shell.answers = {target.string()};
    EXPECT_EQ(call(shell, "save_project", R"({"content":"{}\n"})"), json_string(target.string()));
    EXPECT_EQ(read_text(target), "{}\n");
    EXPECT_EQ(std::filesystem::file_size(target), 3u);

    // Cancelled: nothing written, the earlier file untouched.
    EXPECT_EQ(call(shell, "save_project", R"({"content":"new"})"), "null");
    EXPECT_EQ(read_text(target), "{}\n");
}

// Three failing saves, one per queued answer: a read-only existing file, a path under a missing
// directory, and a URL that is not a file path.
TEST(DialogCommands, FailedSaveKeepsTheEarlierProject) {
    TempDir dir;
    ScriptedShell shell;
    const auto target = dir / "old.tsn";
    testing::write_bytes(target, std::vector<std::uint8_t>{'o', 'l', 'd'});
    // Leaving only owner read makes the write fail, and the file must still read "old" afterwards.
    std::filesystem::permissions(target, std::filesystem::perms::owner_read);
    shell.answers = {target.string(), (dir / "missing" / "x.tsn").string(), "https://example.com/x.tsn"};

    auto saved = call(shell, "save_project", R"({"content":"new"})");
    ASSERT_FALSE(saved.has_value());
    EXPECT_TRUE(saved.error().starts_with("Failed to write project file: ")) << saved.error();
    EXPECT_EQ(read_text(target), "old");

    saved = call(shell, "save_project", R"({"content":"new"})");
    ASSERT_FALSE(saved.has_value());
    // The system's message for the missing parent directory follows the fixed prefix.
    EXPECT_EQ(saved.error(), "Failed to write project file: No such file or directory");

    saved = call(shell, "save_project", R"({"content":"new"})");
    ASSERT_FALSE(saved.has_value());
    // A non-file URL is refused as an invalid path instead of being written anywhere.
    EXPECT_TRUE(saved.error().starts_with("Invalid path: ")) << saved.error();
}

TEST(DialogCommands, LoadProjectReturnsPathAndContentUnchanged) {
    TempDir dir;
    ScriptedShell shell;
    const auto empty = dir / "empty.tsn";
    const auto bom = dir / "bom project.txt";
    const auto latin1 = dir / "latin1.tsn";
    testing::write_bytes(empty, std::vector<std::uint8_t>{});
    const std::string bom_text = "\xEF\xBB\xBF{\"a\":1}\r\n";
    testing::write_bytes(bom, std::vector<std::uint8_t>(bom_text.begin(), bom_text.end()));
    testing::write_bytes(latin1, std::vector<std::uint8_t>{'{', '"', 0xE9, '"', '}'});

    shell.answers = {empty.string(), "file://" + dir.path().string() + "/bom%20project.txt", latin1.string(),
                     (dir / "gone.tsn").string(), std::nullopt};
    EXPECT_EQ(call(shell, "load_project", "{}"), json_string_pair(empty.string(), ""));
    // The content comes back unchanged, including its leading bytes and the CRLF ending.
    EXPECT_EQ(call(shell, "load_project", "{}"), json_string_pair(bom.string(), bom_text));

    auto loaded = call(shell, "load_project", "{}");
    ASSERT_FALSE(loaded.has_value());
    // Offsets count from zero: '{' and '"' are bytes 0 and 1, so the bad byte is byte 2.
    EXPECT_EQ(loaded.error(), "Failed to read project file: invalid UTF-8 data at byte 2");
    loaded = call(shell, "load_project", "{}");
    ASSERT_FALSE(loaded.has_value());
    EXPECT_EQ(loaded.error(), "Failed to read project file: No such file or directory");
    EXPECT_EQ(call(shell, "load_project", "{}"), "null");
    // Every load, whether it failed or was cancelled, still opened its dialog with the project
    // filter.
    EXPECT_EQ(shell.filters_shown, std::vector<std::string>(5, "Ombrilane Project"));
}

// Each path is refused before its content is read, with its own reason after the common prefix.
TEST(DialogCommands, LoadProjectReadsOnlyRegularFilesOfAProjectsSize) {
    TempDir dir;
    ScriptedShell shell;
    ASSERT_EQ(::mkfifo((dir / "pipe.tsn").c_str(), 0644), 0);
    std::filesystem::create_directories(dir / "folder.tsn");
    // A sparse file just past the cap: nothing of it is read.
    const auto huge = dir / "huge.tsn";
    testing::write_bytes(huge, std::vector<std::uint8_t>{'{'});
    // Going by the expected message, the cap is 268435456 bytes and this file is one byte over it.
    std::filesystem::resize_file(huge, kMaxProjectFileBytes + 1);
    const std::pair<std::string, std::string> cases[] = {
        {"/dev/zero", "Not a regular file"},  // would grow without end
        {(dir / "pipe.tsn").string(), "Not a regular file"},  // would wait for a writer forever
        {(dir / "folder.tsn").string(), "Is a directory"},
        {huge.string(), "File too large: 268435457 bytes, more than 268435456"},
    };
    for (const auto& [path, reason] : cases) {
        shell.answers = {path};
        // The answers are refilled for each case so each load sees only its own path.
        const auto loaded = call(shell, "load_project", "{}");
        ASSERT_FALSE(loaded.has_value()) << path;
        EXPECT_EQ(loaded.error(), "Failed to read project file: " + reason) << path;
    }
}

// A path with an embedded NUL must be refused as a whole. Cut at the NUL, it would name the
// existing file 'a'.
TEST(DialogCommands, PathWithANulByteIsRefusedNotCutShort) {
    TempDir dir;
    ScriptedShell shell;
    const auto cut = dir / "a";
    testing::write_bytes(cut, std::vector<std::uint8_t>{'o', 'l', 'd'});
    const std::string with_nul = cut.string() + std::string(1, '\0') + "b.tsn";
    shell.answers = {with_nul, with_nul, with_nul};

    auto saved = call(shell, "save_project", R"({"content":"new"})");
    ASSERT_FALSE(saved.has_value());
    EXPECT_TRUE(saved.error().starts_with("Invalid path: NUL byte in ")) << saved.error();
    // The file named by the part before the NUL still holds "old".
    EXPECT_EQ(read_text(cut), "old");
    auto loaded = call(shell, "load_project", "{}");
    ASSERT_FALSE(loaded.has_value());
    EXPECT_TRUE(loaded.error().starts_with("Invalid path: NUL byte in ")) << loaded.error();
    // open_image does not report an error for this path; it answers null, as for a cancel.
    EXPECT_EQ(call(shell, "open_image", "{}"), "null");
}

// The file name holds a byte that is not valid UTF-8. The returned path differs from the name on
// disk at that byte, yet the content "ok" shows the file was opened under its real name.
TEST(DialogCommands, FileNamesThatAreNotUtf8AreReadUnderTheirRealName) {
    TempDir dir;
    ScriptedShell shell;
    const auto odd = dir / "caf\xE9.tsn";
    testing::write_bytes(odd, std::vector<std::uint8_t>{'o', 'k'});
    shell.answers = {odd.string()};
    EXPECT_EQ(call(shell, "load_project", "{}"),
              json_string_pair(dir.path().string() + "/caf\xEF\xBF\xBD.tsn", "ok"));
}

TEST(DialogCommands, OpenImageAnswersThePathOrNull) {
    ScriptedShell shell;
    shell.answers = {"/pictures/not even a picture.txt", "file:///pictures/a%C3%A9.png", "https://example.com/a.png",
                     std::nullopt};
    EXPECT_EQ(call(shell, "open_image", "{}"), R"("/pictures/not even a picture.txt")");
    // %C3%A9 decodes to the two raw bytes C3 A9, which the JSON answer carries unescaped.
    EXPECT_EQ(call(shell, "open_image", "{}"), "\"/pictures/a\xC3\xA9.png\"");
    EXPECT_EQ(call(shell, "open_image", "{}"), "null");
    EXPECT_EQ(call(shell, "open_image", "{}"), "null");
    EXPECT_EQ(shell.filters_shown, std::vector<std::string>(4, "Images"));
    // The Images filter offers exactly these six extensions, in this order.
    EXPECT_EQ(kPictureFilter.extensions, (std::vector<std::string>{"png", "jpg", "jpeg", "webp", "gif", "bmp"}));
}

}  // namespace
}  // namespace ombrilane
