/*
 * Tests how asset URLs are served. The URL is kAssetUrlPrefix followed by a percent-encoded
 * absolute path. It is decoded to a file path, checked against an AssetScope, and answered with a
 * status, a content type and the file's bytes, or with an error text. The scope comes either from
 * the app's configured patterns with the current user's folders filled in, or from patterns built
 * in the test. Patterns start with an absolute path or a $-named folder, and a SavedPathAllowList
 * can admit single extra paths. Every refusal carries empty bytes and an error whose first words
 * give the reason.
 */
#include "app/shell/asset_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app.conf.h"

#include "support/test_pictures.h"

namespace ombrilane {
namespace {

// Percent-encodes every byte except letters, digits and -_.!~*'(). Each byte of a multibyte UTF-8
// character gets its own escape, so 'é' becomes %C3%A9 and '/' becomes %2F.
std::string encode(const std::string& path) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '!' || c == '~' || c == '*' || c == '\'' ||
            c == '(' || c == ')') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            // High nibble first, then low nibble, both as upper-case hex digits.
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string url_of(const std::filesystem::path& path) { return std::string(kAssetUrlPrefix) + encode(path.string()); }

// The scope the running app would use: the configuration's patterns and the current user's
// folders.
AssetScope configured_scope() {
    const AppContext context = build_app_context();
    return AssetScope(context.security.asset_scope, user_scope_folders(context.identifier));
}

TEST(AssetFiles, ServesARegularFileByItsEncodedPath) {
    testing::TempDir dir;
    // The name holds a space, a '%', a '#' and a non-ASCII letter, and all of them must travel
    // escaped.
    const auto file = dir / "été 50% #1.png";
    const std::vector<std::uint8_t> bytes{0x89, 'P', 'N', 'G', 0, 1, 2};
    testing::write_bytes(file, bytes);

    // Decoding must give back the exact path. The configured scope must admit a file in the test's
    // temporary folder.
    const std::string url = std::string(kAssetUrlPrefix) + encode(file.string());
    EXPECT_EQ(asset_url_to_path(url), file);
    AssetAnswer answer = answer_asset_request(url, configured_scope());
    EXPECT_EQ(answer.status, 200) << answer.error;
    EXPECT_EQ(answer.content_type, "image/png");
    EXPECT_EQ(answer.bytes, bytes);
}

TEST(AssetFiles, RefusesWhatIsNotAReadableRegularFile) {
    testing::TempDir dir;
    const std::string prefix(kAssetUrlPrefix);
    // Each case gives a URL, its status and the start of its error. A missing file gets 404 with
    // its full path in the message. A folder and a device get 403. An encoded NUL, an empty path
    // and a URL of another scheme get 400.
    struct Case {
        std::string url;
        int status;
        std::string error_start;
    } cases[] = {
        {prefix + encode((dir / "missing.png").string()), 404, "File not found: " + (dir / "missing.png").string()},
        {prefix + encode(dir.path().string()), 403, "Not a regular file: "},
        {prefix + encode("/dev/null"), 403, "Not a regular file: "},
        {prefix + "%2Ftmp%00x", 400, "Invalid file URL: "},
        {prefix, 400, "Invalid file URL: "},
        {"file:///etc/hostname", 400, "Invalid file URL: "},
    };
    const AssetScope scope = configured_scope();
    for (const auto& c : cases) {
        AssetAnswer answer = answer_asset_request(c.url, scope);
        EXPECT_EQ(answer.status, c.status) << c.url;
        // Only the start of the error is compared, so the text after it may vary.
        EXPECT_TRUE(answer.error.starts_with(c.error_start)) << c.url << " -> " << answer.error;
        EXPECT_TRUE(answer.bytes.empty());
    }
}

// The configuration's scope decides: with only the pictures folder in it, a file beside
// that folder is refused however it is named, and nothing is told of files outside.
TEST(AssetFiles, AChangedScopeRefusesAPathOutsideIt) {
    testing::TempDir dir;
    std::filesystem::create_directory(dir / "Images");
    const auto inside = dir / "Images" / "chat.png";
    const auto outside = dir / "secret.png";
    testing::write_bytes(inside, std::vector<std::uint8_t>{1, 2, 3});
    testing::write_bytes(outside, std::vector<std::uint8_t>{4, 5, 6});
    // A link that sits inside the pictures folder but points outside it must be refused as well.
    std::filesystem::create_symlink(outside, dir / "Images" / "lien.png");

    AppContext context = build_app_context();
    // Only the pictures folder is in scope: $PICTURE stands for folders.picture, and ** admits
    // anything below it.
    context.security.asset_scope = {"$PICTURE/**"};
    ScopeFolders folders;
    folders.picture = (dir / "Images").string();
    const AssetScope scope(context.security.asset_scope, folders);

    EXPECT_EQ(answer_asset_request(url_of(inside), scope).status, 200);
    // These are refused: the file beside the folder, the same file reached through '..', a link to
    // it, a missing file, and a folder whose name only begins like the pictures folder. Each gets
    // the same 403, so a missing file is not told apart by a 404.
    for (const auto& refused : {outside, dir / "Images" / ".." / "secret.png", dir / "Images" / "lien.png",
                                dir / "missing.png", dir / "Images2" / "chat.png"}) {
        AssetAnswer answer = answer_asset_request(url_of(refused), scope);
        EXPECT_EQ(answer.status, 403) << refused;
        EXPECT_TRUE(answer.error.starts_with("Outside the file scope: ")) << refused << " -> " << answer.error;
        EXPECT_TRUE(answer.bytes.empty());
    }
    // The default scope serves the same file.
    EXPECT_EQ(answer_asset_request(url_of(outside), configured_scope()).status, 200);
}

TEST(AssetScope, PatternsStartWithAUserFolderAndEndInWildcards) {
    ScopeFolders folders;
    folders.home = "/home/ann/";
    folders.app_data = "/home/ann/.local/share/org.example.app";
    // No desktop folder is set in folders, so the $DESKTOP pattern must admit nothing.
    const std::vector<std::string> patterns{"$HOME/*.png", "$APPDATA/**", "/srv/**/shots/?.jpg", "$DESKTOP/**",
                                            "$NOWHERE/**"};
    SavedPathAllowList picked;
    // The scope is given the address of picked, so a path allowed later takes effect without
    // building the scope again.
    AssetScope scope(patterns, folders, &picked);
    struct Case {
        const char* path;
        bool admitted;
    } cases[] = {
        {"/home/ann/a.png", true},
        {"/home/ann/sub/a.png", false},  // '*' stays inside one name
        {"/home/anne/a.png", false},
        {"/home/ann/a.jpg", false},
        {"/home/ann/.local/share/org.example.app/x/y.bin", true},
        {"/srv/2024/may/shots/1.jpg", true},
        {"/srv/2024/shots/12.jpg", false},  // '?' is one character
        {"/home/ann/sub/../b.png", true},   // judged in its normal form
        {"/home/ann/../bob/b.png", false},
        {"/Desktop/a.png", false},  // no desktop folder: its pattern admits nothing
        {"relative/a.png", false},
        {"/tmp/picked.png", false},
    };
    for (const auto& c : cases) EXPECT_EQ(scope.admits(c.path), c.admitted) << c.path;
    // A path picked in the save dialog is admitted, and only that path.
    picked.allow("/tmp/./picked.png");
    EXPECT_TRUE(scope.admits("/tmp/picked.png"));
    EXPECT_FALSE(scope.admits("/tmp/other.png"));
}

TEST(AssetScope, TheUserFoldersComeFromTheEnvironmentsFolders) {
    // This reads the real environment, so only the presence of the home and app-data folders and
    // the app-data folder's ending are checked.
    const ScopeFolders folders = user_scope_folders("org.example.app");
    ASSERT_TRUE(folders.home);
    EXPECT_FALSE(folders.home->empty());
    ASSERT_TRUE(folders.app_data);
    EXPECT_TRUE(folders.app_data->ends_with("/org.example.app")) << *folders.app_data;
}

TEST(AssetFiles, QueryAndFragmentAreNotPartOfThePath) {
    // An unescaped '?' and '#' start a query and a fragment, which are dropped; an escaped %3F
    // stays in the file name.
    EXPECT_EQ(asset_url_to_path("asset://localhost/%2Ftmp%2Fa.png?v=2#top"), std::filesystem::path("/tmp/a.png"));
    EXPECT_EQ(asset_url_to_path("asset://localhost/tmp/b%3F.png"), std::filesystem::path("/tmp/b?.png"));
}

}  // namespace
}  // namespace ombrilane
