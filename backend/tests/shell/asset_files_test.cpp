#include "app/shell/asset_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/test_pictures.h"

namespace ombrilane {
namespace {

std::string encode(const std::string& path) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '!' || c == '~' || c == '*' || c == '\'' ||
            c == '(' || c == ')') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

TEST(AssetFiles, ServesARegularFileByItsEncodedPath) {
    testing::TempDir dir;
    const auto file = dir / "été 50% #1.png";
    const std::vector<std::uint8_t> bytes{0x89, 'P', 'N', 'G', 0, 1, 2};
    testing::write_bytes(file, bytes);

    const std::string url = std::string(ASSET_URL_PREFIX) + encode(file.string());
    EXPECT_EQ(asset_url_to_path(url), file);
    AssetAnswer answer = answer_asset_request(url);
    EXPECT_EQ(answer.status, 200) << answer.error;
    EXPECT_EQ(answer.content_type, "image/png");
    EXPECT_EQ(answer.bytes, bytes);
}

TEST(AssetFiles, RefusesWhatIsNotAReadableRegularFile) {
    testing::TempDir dir;
    const std::string prefix(ASSET_URL_PREFIX);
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
    for (const auto& c : cases) {
        AssetAnswer answer = answer_asset_request(c.url);
        EXPECT_EQ(answer.status, c.status) << c.url;
        EXPECT_TRUE(answer.error.starts_with(c.error_start)) << c.url << " -> " << answer.error;
        EXPECT_TRUE(answer.bytes.empty());
    }
}

TEST(AssetFiles, QueryAndFragmentAreNotPartOfThePath) {
    EXPECT_EQ(asset_url_to_path("asset://localhost/%2Ftmp%2Fa.png?v=2#top"), std::filesystem::path("/tmp/a.png"));
    EXPECT_EQ(asset_url_to_path("asset://localhost/tmp/b%3F.png"), std::filesystem::path("/tmp/b?.png"));
}

}  // namespace
}  // namespace ombrilane
