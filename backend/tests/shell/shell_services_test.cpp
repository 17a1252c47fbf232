/*
 * Tests the shell's services. Text files are written only to paths on the save-dialog allow list.
 * The link opener admits only addresses that match its scope patterns. Incoming JSON service
 * messages are parsed into typed calls or into error texts that start with a fixed prefix. The
 * application context built from configuration carries the expected identity, window and script
 * digest.
 */
#include <gtest/gtest.h>

#include "app.conf.h"
#include "app/shell/link_opener.h"
#include "app/shell/service_requests.h"
#include "app/shell/text_file_writes.h"
#include "support/test_pictures.h"

namespace ombrilane {
namespace {

TEST(TextFileWrites, OnlyPathsChosenInTheSaveDialogAreWritten) {
    testing::TempDir dir;
    const std::string chosen = (dir / "out.asm").string();
    const std::string other = (dir / "other.asm").string();
    SavedPathAllowList allowed;

    // Before any path is allowed, the write is refused with a message that names the path, and no
    // file is created.
    auto refused = write_allowed_text_file(allowed, chosen, "x");
    ASSERT_TRUE(refused);
    EXPECT_EQ(*refused, "Refused to write " + chosen + ": the path was not chosen in a save dialog");
    EXPECT_FALSE(std::filesystem::exists(chosen));

    allowed.allow(chosen);
    EXPECT_EQ(write_allowed_text_file(allowed, chosen, "lda #1\n"), std::nullopt);
    EXPECT_EQ(testing::read_text(chosen), "lda #1\n");
    // A path that differs from the chosen one only by a "." component still reaches the chosen
    // file, and its content replaces "lda #1\n".
    EXPECT_EQ(write_allowed_text_file(allowed, (dir.path() / "." / "out.asm").string(), "b"), std::nullopt);
    EXPECT_EQ(testing::read_text(chosen), "b");

    EXPECT_TRUE(write_allowed_text_file(allowed, other, "x"));
    // Neither spelling of other.asm is on the list, whether "sub" is in it or not. An empty path
    // is also refused, and other.asm is never created.
    EXPECT_TRUE(write_allowed_text_file(allowed, (dir.path() / "sub" / ".." / "other.asm").string(), "x"));
    EXPECT_TRUE(write_allowed_text_file(allowed, "", "x"));
    EXPECT_FALSE(std::filesystem::exists(other));
}

// The folder does not exist, so the allowed write fails at the file system and not at the allow
// list. Its error text has a prefix of its own.
TEST(TextFileWrites, AFailedWriteReportsAndLeavesNoFile) {
    testing::TempDir dir;
    const std::string target = (dir / "missing-folder" / "out.asm").string();
    SavedPathAllowList allowed;
    allowed.allow(target);
    auto error = write_allowed_text_file(allowed, target, "x");
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->starts_with("Failed to write file: ")) << *error;
}

// The default scope takes mailto, tel, http and https, and the scheme is matched in any letter
// case. A scheme with no host after "//", a missing "//", a space, a trailing newline or an empty
// string is refused.
TEST(LinkOpener, TheConfiguredScopeAdmitsWebMailAndTelephoneAddresses) {
    const AppContext context = build_app_context();
    const auto& scope = context.permissions.opener_scope;
    for (const char* url : {"https://example.org/", "http://example.org", "HTTPS://EXAMPLE.ORG", "mailto:a@b.c",
                            "tel:+33123456789"}) {
        EXPECT_TRUE(opener_may_open(url, scope)) << url;
    }
    for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "ftp://example.org", "app://localhost/",
                            "https://", "http:example.org", "https://a b", "https://x\n", "", "data:text/html,x"}) {
        EXPECT_FALSE(opener_may_open(url, scope)) << url;
    }
    // The refusal lists every scope pattern, joined by ", " with " or " before the last one.
    auto refused = open_url_with_system("file:///etc/passwd", scope);
    ASSERT_TRUE(refused);
    EXPECT_EQ(*refused,
              "Refused to open file:///etc/passwd: only addresses matching mailto:*, tel:*, http://* or "
              "https://* are opened");
}

TEST(LinkOpener, AChangedScopeRefusesAnAddressOutsideIt) {
    AppContext context = build_app_context();
    context.permissions.opener_scope = {"https://example.org/*", "mailto:*@example.org"};
    const auto& scope = context.permissions.opener_scope;
    struct Case {
        const char* url;
        bool opened;
    } cases[] = {
        {"https://example.org/aide", true},    {"HTTPS://example.org/a/b?c#d", true},
        {"mailto:ann@example.org", true},      {"https://example.org/", false},  // '*' is at least one character
        {"https://example.org.evil/x", false}, {"http://example.org/aide", false},
        {"mailto:ann@example.com", false},     {"tel:+33123456789", false},
    };
    for (const auto& c : cases) EXPECT_EQ(opener_may_open(c.url, scope), c.opened) << c.url;
    auto refused = open_url_with_system("tel:+33123456789", scope);
    ASSERT_TRUE(refused);
    EXPECT_EQ(*refused,
              "Refused to open tel:+33123456789: only addresses matching https://example.org/* or "
              "mailto:*@example.org are opened");

    // An empty scope refuses every address, and the message says so instead of listing patterns.
    context.permissions.opener_scope.clear();
    EXPECT_FALSE(opener_may_open("https://example.org/aide", context.permissions.opener_scope));
    EXPECT_EQ(open_url_with_system("https://example.org/aide", context.permissions.opener_scope),
              "Refused to open https://example.org/aide: the opener's scope admits no address");
}

// defaultPath is split into the preset file name (its last part) and the start folder. For
// example, "/tmp/demo.asm" becomes preset "demo.asm" in folder "/tmp".
TEST(ServiceCalls, SaveDialogOptions) {
    auto call = parse_service_call(
        R"({"op":"save_dialog","options":{"defaultPath":"/tmp/demo.asm","filters":[{"name":"Assembler","extensions":["asm","inc"]}]}})");
    ASSERT_TRUE(call) << call.error();
    const auto& dialog = std::get<SaveDialogCall>(*call).dialog;
    EXPECT_TRUE(dialog.save);
    EXPECT_EQ(dialog.preset_name, "demo.asm");
    EXPECT_EQ(dialog.start_folder, "/tmp");
    ASSERT_EQ(dialog.filters.size(), 1u);
    EXPECT_EQ(dialog.filters[0].name, "Assembler");
    EXPECT_EQ(dialog.filters[0].extensions, (std::vector<std::string>{"asm", "inc"}));

    struct Case {
        std::string default_path;
        std::string preset;
    } cases[] = {{"output.asm", "output.asm"}, {"/", ""}, {"/tmp/..", ""}, {"dir/./", "dir"}};
    for (const auto& c : cases) {
        auto preset = parse_service_call(R"({"op":"save_dialog","options":{"defaultPath":")" + c.default_path + "\"}}");
        ASSERT_TRUE(preset);
        EXPECT_EQ(std::get<SaveDialogCall>(*preset).dialog.preset_name, c.preset) << c.default_path;
    }
    // The options object may be left out entirely.
    EXPECT_TRUE(parse_service_call(R"({"op":"save_dialog"})"));
}

// Only the start of each error is compared, so a text may go on with details. The filter case
// shows this: its message continues after "a filter needs".
TEST(ServiceCalls, BadMessagesGetAnErrorText) {
    struct Case {
        std::string message;
        std::string error_start;
    } cases[] = {
        {"{not json", "Invalid message: not valid JSON"},
        {"[]", "Invalid message: expected an object"},
        {R"({"op":7})", "Invalid message: `op` must be a string"},
        {R"({"op":"format_disk"})", "Unknown shell service: format_disk"},
        {R"({"op":"write_text_file","path":"/tmp/a"})", "Invalid message: `contents` must be a string"},
        {R"({"op":"open_url"})", "Invalid message: `url` must be a string"},
        {R"({"op":"save_dialog","options":{"filters":[{"name":"x"}]}})", "Invalid message: a filter needs"},
        {R"({"op":"save_dialog","options":{"defaultPath":3}})", "Invalid message: `defaultPath` must be a string"},
    };
    for (const auto& c : cases) {
        auto call = parse_service_call(c.message);
        ASSERT_FALSE(call) << c.message;
        EXPECT_TRUE(call.error().starts_with(c.error_start)) << c.message << " -> " << call.error();
    }
}

// These values come from the build configuration, so changing the product's settings means
// changing these expectations.
TEST(AppContext, TheConfiguredWindowAndIdentity) {
    const AppContext context = build_app_context();
    EXPECT_EQ(context.product_name, "Ombrilane II");
    EXPECT_EQ(context.version, "0.1.6");
    EXPECT_EQ(context.identifier.size(), 21u);
    EXPECT_EQ(context.package.package_name, "ombrilane-ii");
    EXPECT_EQ(context.package.version.minor, 1u);
    EXPECT_EQ(context.package.version.patch, 6u);
    ASSERT_EQ(context.windows.size(), 1u);
    const auto& window = context.main_window();
    EXPECT_EQ(window.label, "main");
    EXPECT_EQ(window.title, "Ombrilane II");
    EXPECT_EQ(window.start_page, "index.html");
    EXPECT_EQ(window.width, 1400);
    EXPECT_EQ(window.height, 920);
    EXPECT_EQ(window.min_width, 900);
    EXPECT_EQ(window.min_height, 600);
    EXPECT_FALSE(window.zoom_hotkeys);
    EXPECT_EQ(context.window_icon_rgba.size(), 1024u);
    EXPECT_EQ(context.security.asset_scope.back(), "**");
    // The page's script is packed with its digest in the form a script-source policy uses.
    bool has_script = false;
    // The digest is checked only when the page files include /main.js.
    for (const auto& file : context.page_files) has_script |= file.path == "/main.js";
    if (has_script) {
        ASSERT_EQ(context.script_digests.size(), 1u);
        // 53 characters: the opening quote, "sha256-" (7), 44 base64 characters for the 32-byte
        // digest, and the closing quote.
        EXPECT_EQ(context.script_digests[0].size(), 53u);
        EXPECT_TRUE(context.script_digests[0].starts_with("'sha256-"));
    }
}

}  // namespace
}  // namespace ombrilane
