#include "app/dialog_commands.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>

#include "app/dispatcher.h"
#include "app/json_write.h"
#include "support/test_pictures.h"

namespace ombrilane {
namespace {

using testing::read_text;
using testing::TempDir;

// Dialogs answered from a script; tasks run at once on the calling thread.
class ScriptedShell : public Shell {
public:
    std::deque<ChosenItem> answers;
    std::vector<std::string> filters_shown;
    std::vector<std::string> presets_shown;

    void send_event(std::string_view, std::string_view) override {}
    ChosenItem show_open_file_dialog(const DialogFilter& filter) override {
        filters_shown.push_back(filter.name);
        return next();
    }
    ChosenItem show_save_file_dialog(const DialogFilter& filter, std::string_view preset) override {
        filters_shown.push_back(filter.name);
        presets_shown.emplace_back(preset);
        return next();
    }
    void run_on_pool(std::function<void()> task) override { task(); }

private:
    ChosenItem next() {
        if (answers.empty()) return std::nullopt;
        ChosenItem item = answers.front();
        answers.pop_front();
        return item;
    }
};

DispatchAnswer call(ScriptedShell& shell, std::string_view command, std::string_view args) {
    Dispatcher dispatcher(shell);
    DispatchAnswer answer = failure("no answer");
    dispatcher.dispatch(command, args, [&](DispatchAnswer a) { answer = std::move(a); });
    return answer;
}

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
    for (const auto& [path, preset] : cases) EXPECT_EQ(preset_project_file_name(path), preset) << path.value_or("(none)");
}

TEST(DialogCommands, SaveProjectDefaultPathNullAbsentOrNumber) {
    ScriptedShell shell;
    EXPECT_EQ(call(shell, "save_project", R"({"content":"x","defaultPath":null})"), "null");
    EXPECT_EQ(call(shell, "save_project", R"({"content":"x"})"), "null");
    EXPECT_EQ(call(shell, "save_project", R"({"content":"x","defaultPath":"/p/demo.tsn"})"), "null");
    EXPECT_EQ(shell.presets_shown, (std::vector<std::string>{"project.tsn", "project.tsn", "demo.tsn"}));
    EXPECT_EQ(shell.filters_shown[0], "Ombrilane Project");

    const auto rejected = call(shell, "save_project", R"({"content":"x","defaultPath":5})");
    ASSERT_FALSE(rejected.has_value());
    EXPECT_EQ(rejected.error(),
              "invalid args `defaultPath` for command `save_project`: invalid type: integer `5`, expected a string or null");
    EXPECT_EQ(shell.presets_shown.size(), 3u);  // no dialog for a rejected call
}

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

TEST(DialogCommands, FailedSaveKeepsTheEarlierProject) {
    TempDir dir;
    ScriptedShell shell;
    const auto target = dir / "old.tsn";
    testing::write_bytes(target, std::vector<std::uint8_t>{'o', 'l', 'd'});
    std::filesystem::permissions(target, std::filesystem::perms::owner_read);
    shell.answers = {target.string(), (dir / "missing" / "x.tsn").string(), "https://example.com/x.tsn"};

    auto saved = call(shell, "save_project", R"({"content":"new"})");
    ASSERT_FALSE(saved.has_value());
    EXPECT_TRUE(saved.error().starts_with("Failed to write project file: ")) << saved.error();
    EXPECT_EQ(read_text(target), "old");

    saved = call(shell, "save_project", R"({"content":"new"})");
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error(), "Failed to write project file: No such file or directory");

    saved = call(shell, "save_project", R"({"content":"new"})");
    ASSERT_FALSE(saved.has_value());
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
    EXPECT_EQ(call(shell, "load_project", "{}"), json_string_pair(bom.string(), bom_text));

    auto loaded = call(shell, "load_project", "{}");
    ASSERT_FALSE(loaded.has_value());
    EXPECT_EQ(loaded.error(), "Failed to read project file: invalid UTF-8 data at byte 2");
    loaded = call(shell, "load_project", "{}");
    ASSERT_FALSE(loaded.has_value());
    EXPECT_EQ(loaded.error(), "Failed to read project file: No such file or directory");
    EXPECT_EQ(call(shell, "load_project", "{}"), "null");
    EXPECT_EQ(shell.filters_shown, std::vector<std::string>(5, "Ombrilane Project"));
}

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
    EXPECT_EQ(read_text(cut), "old");
    auto loaded = call(shell, "load_project", "{}");
    ASSERT_FALSE(loaded.has_value());
    EXPECT_TRUE(loaded.error().starts_with("Invalid path: NUL byte in ")) << loaded.error();
    EXPECT_EQ(call(shell, "open_image", "{}"), "null");
}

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
    EXPECT_EQ(call(shell, "open_image", "{}"), "\"/pictures/a\xC3\xA9.png\"");
    EXPECT_EQ(call(shell, "open_image", "{}"), "null");
    EXPECT_EQ(call(shell, "open_image", "{}"), "null");
    EXPECT_EQ(shell.filters_shown, std::vector<std::string>(4, "Images"));
    EXPECT_EQ(PICTURE_FILTER.extensions, (std::vector<std::string>{"png", "jpg", "jpeg", "webp", "gif", "bmp"}));
}

}  // namespace
}  // namespace ombrilane
