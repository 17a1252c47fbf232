/*
 * Tests how the page's brotli-packed files are served and unpacked, and how the packer program
 * builds them. A fixture packs five small texts into PackedPageFile entries and turns each
 * answer_page_request result into one comparable string. Further tests compare the build's
 * packed_page_files with the page folder on disk and check the script digest against a SHA-256
 * computed with GLib. The packer runs as a child process on temporary folders, to check its key
 * order and its refusal of incomplete folders.
 */
#include "app/shell/page_files.h"

#include <brotli/encode.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/shell/content_types.h"
#include "support/test_pictures.h"

namespace ombrilane {
namespace {

// Compresses with brotli at quality 5 in text mode into a buffer sized to the encoder's worst-case
// bound plus 16 bytes, then keeps only the length the encoder reports back through size.
std::vector<std::uint8_t> pack(const std::string& text) {
    std::vector<std::uint8_t> packed(BrotliEncoderMaxCompressedSize(text.size()) + 16);
    std::size_t size = packed.size();
    BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, text.size(),
                          reinterpret_cast<const std::uint8_t*>(text.data()), &size, packed.data());
    // Cutting the buffer to the written length makes the stream end exactly at the last byte,
    // which the damaged-data test relies on when it halves it.
    packed.resize(size);
    return packed;
}

class PageFilesTest : public ::testing::Test {
protected:
    // Each entry pairs a key with its packed bytes and its unpacked length, texts_[i].size().
    // files_ is filled only after every add, by indexing the three vectors together.
    PageFilesTest() {
        add("/index.html", "<!doctype html><title>start</title>");
        add("/main.js", "export const x = 1;\n");
        add("/styles.css", "body{}");
        add("/help.html", "help");
        add("/docs/index.html", "docs");
        for (std::size_t i = 0; i < keys_.size(); ++i) files_.push_back({keys_[i], packed_[i], texts_[i].size()});
    }
    // Keeps keys_, packed_ and texts_ aligned by index; the text is packed before it is moved into
    // texts_.
    void add(std::string key, std::string text) {
        keys_.push_back(std::move(key));
        packed_.push_back(pack(text));
        texts_.push_back(std::move(text));
    }
    // Flattens an answer to "path content_type body", so one string comparison checks all three,
    // and gives "<nothing>" when there is no answer.
    std::string served(std::string_view request) {
        auto answer = answer_page_request(files_, request);
        if (!answer) return "<nothing>";
        return answer->path + " " + answer->content_type + " " + std::string(answer->bytes.begin(), answer->bytes.end());
    }

    std::vector<std::string> keys_, texts_;
    std::vector<std::vector<std::uint8_t>> packed_;
    std::vector<PackedPageFile> files_;
};

// Empty and "/" requests give the index, percent escapes are decoded (%6D is m), "/help" finds
// /help.html, "/docs" finds /docs/index.html, and an unknown path falls back to the index rather
// than to no answer.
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
    // Streaming the request after the check names the failing case in the output.
    for (const auto& c : cases) EXPECT_EQ(served(c.request), c.expected) << c.request;
}

// Unpacking twice gives equal bytes. A key without its leading slash is not found. A stream cut to
// half its length fails to unpack. An empty file list answers nothing, even for "/".
TEST_F(PageFilesTest, UnpacksAfreshAndRefusesDamagedData) {
    auto first = unpack_page_file(files_, "/main.js");
    auto second = unpack_page_file(files_, "/main.js");
    ASSERT_TRUE(first && second);
    EXPECT_EQ(*first, *second);
    EXPECT_EQ(std::string(first->begin(), first->end()), "export const x = 1;\n");
    EXPECT_FALSE(unpack_page_file(files_, "main.js"));

    // Index 1 is /main.js, by the order of the add calls in the fixture.
    std::vector<std::uint8_t> damaged = packed_[1];
    damaged.resize(damaged.size() / 2);
    // The unpacked length stays the true one, so only the stream itself is damaged.
    const PackedPageFile broken[] = {{"/main.js", damaged, texts_[1].size()}};
    EXPECT_FALSE(unpack_page_file(broken, "/main.js"));
    EXPECT_FALSE(answer_page_request({}, "/"));
}

// Extensions match regardless of case (/A.PNG). A dot in a folder name is not an extension, so
// /dir.v2/README gets the fallback type.
TEST(ContentTypes, ByExtension) {
    EXPECT_EQ(content_type_for("/main.js"), "text/javascript");
    EXPECT_EQ(content_type_for("/A.PNG"), "image/png");
    EXPECT_EQ(content_type_for("/photo.jpeg"), "image/jpeg");
    EXPECT_EQ(content_type_for("/dir.v2/README"), "application/octet-stream");
    EXPECT_EQ(content_type_for("/x.unknown"), "application/octet-stream");
}

namespace fs = std::filesystem;
using testing::read_bytes;
using testing::read_text;
using testing::TempDir;

// The page files as the build finds them: every file of the folder but hidden ones, by path.
std::vector<std::string> page_folder_listing(const fs::path& folder) {
    std::vector<std::string> keys;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
        // A name starting with a dot is skipped. For a folder, disable_recursion_pending also
        // keeps the iterator out of it, so none of its files are listed.
        if (it->path().filename().string().starts_with('.')) {
            if (it->is_directory()) it.disable_recursion_pending();
            continue;
        }
        // Keys are "/" plus the path relative to the folder, with forward slashes, the same form
        // as the packed keys.
        if (it->is_regular_file()) keys.push_back("/" + it->path().lexically_relative(folder).generic_string());
    }
    // The listing is sorted because the test compares it with the packed keys as a whole vector,
    // which also requires the packed files to come in sorted order.
    std::ranges::sort(keys);
    return keys;
}

// Copies each packed path in the order packed_page_files yields it.
std::vector<std::string> packed_keys() {
    std::vector<std::string> keys;
    for (const auto& file : packed_page_files()) keys.emplace_back(file.path);
    return keys;
}

TEST(PackedPageFiles, AreTheFilesOfThePageFolderByteForByte) {
    const fs::path folder = OMBRILANE_PAGE_DIR;
    const auto keys = packed_keys();
    EXPECT_EQ(keys, page_folder_listing(folder));
    for (const char* required : {"/index.html", "/styles.css", "/main.js"}) {
        EXPECT_NE(std::ranges::find(keys, required), keys.end()) << required;
    }
    // Searching for a slash from index 1 skips the leading slash, so a match means a key inside a
    // subfolder.
    EXPECT_TRUE(std::ranges::any_of(keys, [](const std::string& key) { return key.find('/', 1) != std::string::npos; }))
        << "the page's modules live in subfolders too";
    for (const auto& key : keys) {
        auto bytes = unpack_page_file(packed_page_files(), key);
        ASSERT_TRUE(bytes) << key;
        // substr(1) drops the leading slash, so the key joins the folder as a relative path
        // instead of replacing it as an absolute one.
        EXPECT_EQ(*bytes, read_bytes(folder / key.substr(1))) << key;
    }
}

TEST(PackedPageFiles, EveryScriptIsServedUnderItsOwnPathAsAScript) {
    int scripts = 0;
    for (const auto& key : packed_keys()) {
        if (!key.ends_with(".js")) continue;
        ++scripts;
        auto answer = answer_page_request(packed_page_files(), key);
        ASSERT_TRUE(answer) << key;
        EXPECT_EQ(answer->path, key);
        EXPECT_EQ(answer->content_type, "text/javascript") << key;
    }
    // At least two scripts must exist, main.js and at least one module.
    EXPECT_GT(scripts, 1);
}

// The expected value is the policy source form: 'sha256- followed by the base64 of the digest and
// a closing quote.
TEST(PackedPageFiles, ScriptDigestIsTheSha256OfMainJs) {
    const auto script = read_bytes(fs::path(OMBRILANE_PAGE_DIR) / "main.js");
    GChecksum* checksum = g_checksum_new(G_CHECKSUM_SHA256);
    g_checksum_update(checksum, script.data(), static_cast<gssize>(script.size()));
    std::uint8_t digest[32];
    gsize length = sizeof digest;
    g_checksum_get_digest(checksum, digest, &length);
    g_checksum_free(checksum);
    gchar* base64 = g_base64_encode(digest, length);
    const std::string expected = "'sha256-" + std::string(base64) + "'";
    g_free(base64);
    EXPECT_EQ(packed_main_script_digest(), expected);
    // 32 digest bytes take 44 base64 characters; adding the 8 characters of 'sha256- and the
    // closing quote gives 53.
    EXPECT_EQ(expected.size(), 53u);
}

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// exit_code stays -1 when the packer did not exit normally.
struct PackerRun {
    int exit_code = -1;
    std::string errors;
    std::string source;  // the generated file, empty when none was written
};

// The old output is removed first, so a file left by an earlier run cannot pass for this run's
// output. The packer takes the output path, the window icon and the page folder, and its stderr
// goes to errors.txt.
PackerRun run_packer(const TempDir& dir, const fs::path& page_folder) {
    const fs::path output = dir / "packed.cpp";
    const fs::path errors = dir / "errors.txt";
    fs::remove(output);
    const std::string command = quoted(OMBRILANE_PAGE_PACKER) + " " + quoted(output) + " " +
                                quoted(OMBRILANE_WINDOW_ICON) + " " + quoted(page_folder) + " 2> " + quoted(errors);
    const int status = std::system(command.c_str());
    PackerRun run;
    // std::system returns a wait status; WEXITSTATUS is read only when WIFEXITED holds, so a
    // process ended by a signal gives -1.
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.errors = read_text(errors);
    if (fs::exists(output)) run.source = read_text(output);
    return run;
}

void write_page_file(const fs::path& folder, const std::string& name, const std::string& text) {
    // Parent folders are created first, so nested names such as editors/tile.js can be written.
    fs::create_directories((folder / name).parent_path());
    testing::write_bytes(folder / name, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// The hidden file .main.js.swp and the hidden folder .cache are written so that the packer's
// output must leave them out.
TEST(PagePacker, PacksEveryFileByItsPathInKeyOrder) {
    TempDir dir;
    const fs::path page = dir / "page";
    for (const char* name : {"main.js", "index.html", "styles.css", "editors/tile.js", "lib/dom.js", ".main.js.swp",
                             ".cache/old.js"}) {
        write_page_file(page, name, std::string("// ") + name + "\n");
    }
    const auto run = run_packer(dir, page);
    ASSERT_EQ(run.exit_code, 0) << run.errors;
    std::vector<std::string> keys;
    // Finds each entry line of the generated source by its four-space indent followed by {"/.
    for (std::size_t at = run.source.find("    {\"/"); at != std::string::npos; at = run.source.find("    {\"/", at + 1)) {
        // The offset 6 skips the four spaces, the brace and the opening quote, landing on the
        // key's leading slash.
        const auto start = at + 6;
        keys.push_back(run.source.substr(start, run.source.find('"', start) - start));
    }
    // Sorting is by full path, so /editors/tile.js comes before /index.html and /lib/dom.js before
    // /main.js.
    EXPECT_EQ(keys, (std::vector<std::string>{"/editors/tile.js", "/index.html", "/lib/dom.js", "/main.js", "/styles.css"}));
}

// Missing start files are named in the order index.html, styles.css, main.js. A main.js inside a
// subfolder does not count as the start script.
TEST(PagePacker, RefusesAPageFolderWithoutItsStartFiles) {
    struct Case {
        std::vector<std::string> files;
        std::string message;
    } cases[] = {
        {{"main.js", "styles.css", "editors/tile.js"}, "lacks index.html "},
        {{"index.html"}, "lacks styles.css, main.js "},
        {{"index.html", "styles.css", "editors/main.js"}, "lacks main.js "},
        {{}, "lacks index.html, styles.css, main.js "},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const fs::path page = dir / "page";
        fs::create_directories(page);
        for (const auto& name : c.files) write_page_file(page, name, "x");
        const auto run = run_packer(dir, page);
        EXPECT_EQ(run.exit_code, 1) << c.message;
        EXPECT_NE(run.errors.find(c.message), std::string::npos) << run.errors;
        // A refused folder leaves no generated source behind, because run_packer removed any old
        // one first.
        EXPECT_EQ(run.source, "") << "no source is left behind";
    }
    TempDir dir;
    // A folder that does not exist exits with 1 and is reported as "is missing".
    const auto run = run_packer(dir, dir / "no-such-folder");
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.errors.find("is missing"), std::string::npos) << run.errors;
}

}  // namespace
}  // namespace ombrilane
