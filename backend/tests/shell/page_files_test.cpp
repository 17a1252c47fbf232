#include "app/shell/page_files.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/shell/content_types.h"

namespace ombrilane {
namespace {

std::vector<std::uint8_t> pack(const std::string& text) {
    std::vector<std::uint8_t> packed(BrotliEncoderMaxCompressedSize(text.size()) + 16);
    std::size_t size = packed.size();
    BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, text.size(),
                          reinterpret_cast<const std::uint8_t*>(text.data()), &size, packed.data());
    packed.resize(size);
    return packed;
}

class PageFilesTest : public ::testing::Test {
protected:
    PageFilesTest() {
        add("/index.html", "<!doctype html><title>start</title>");
        add("/main.js", "export const x = 1;\n");
        add("/styles.css", "body{}");
        add("/help.html", "help");
        add("/docs/index.html", "docs");
        for (std::size_t i = 0; i < keys_.size(); ++i) files_.push_back({keys_[i], packed_[i], texts_[i].size()});
    }
    void add(std::string key, std::string text) {
        keys_.push_back(std::move(key));
        packed_.push_back(pack(text));
        texts_.push_back(std::move(text));
    }
    std::string served(std::string_view request) {
        auto answer = answer_page_request(files_, request);
        if (!answer) return "<nothing>";
        return answer->path + " " + answer->content_type + " " + std::string(answer->bytes.begin(), answer->bytes.end());
    }

    std::vector<std::string> keys_, texts_;
    std::vector<std::vector<std::uint8_t>> packed_;
    std::vector<PackedPageFile> files_;
};

TEST_F(PageFilesTest, LookupAndFallBacks) {
    const std::string index = "/index.html text/html <!doctype html><title>start</title>";
    struct Case {
        std::string request;
        std::string expected;
    } cases[] = {
        {"/", index},
        {"", index},
        {"/index.html", index},
        {"/main.js", "/main.js text/javascript export const x = 1;\n"},
        {"/styles.css", "/styles.css text/css body{}"},
        {"/%6Dain.js", "/main.js text/javascript export const x = 1;\n"},
        {"/help", "/help.html text/html help"},
        {"/docs", "/docs/index.html text/html docs"},
        {"/missing.png", index},
        // Nothing outside the packed files is ever reached, however the path is dressed.
        {"/../../etc/passwd", index},
        {"/%2e%2e/%2e%2e/etc/passwd", index},
        {"/..%2f..%2fetc%2fpasswd", index},
        {"/main.js%00.html", index},
        {"/%zz", index},
        {"//main.js", index},
    };
    for (const auto& c : cases) EXPECT_EQ(served(c.request), c.expected) << c.request;
}

TEST_F(PageFilesTest, UnpacksAfreshAndRefusesDamagedData) {
    auto first = unpack_page_file(files_, "/main.js");
    auto second = unpack_page_file(files_, "/main.js");
    ASSERT_TRUE(first && second);
    EXPECT_EQ(*first, *second);
    EXPECT_EQ(std::string(first->begin(), first->end()), "export const x = 1;\n");
    EXPECT_FALSE(unpack_page_file(files_, "main.js"));

    std::vector<std::uint8_t> damaged = packed_[1];
    damaged.resize(damaged.size() / 2);
    const PackedPageFile broken[] = {{"/main.js", damaged, texts_[1].size()}};
    EXPECT_FALSE(unpack_page_file(broken, "/main.js"));
    EXPECT_FALSE(answer_page_request({}, "/"));
}

TEST(ContentTypes, ByExtension) {
    EXPECT_EQ(content_type_for("/main.js"), "text/javascript");
    EXPECT_EQ(content_type_for("/A.PNG"), "image/png");
    EXPECT_EQ(content_type_for("/photo.jpeg"), "image/jpeg");
    EXPECT_EQ(content_type_for("/dir.v2/README"), "application/octet-stream");
    EXPECT_EQ(content_type_for("/x.unknown"), "application/octet-stream");
}

}  // namespace
}  // namespace ombrilane
