// Build tool: packs every file of the page folder with Brotli into a C++ source, each kept
// byte for byte under its path in the folder ("/editors/mask.js"), with the digest of the
// page's start-up script and the raw pixels of the 16 x 16 window icon.
//   ombrilane-page-packer OUTPUT.cpp ICON16.png PAGE_FOLDER
#include <brotli/encode.h>
#include <glib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "common/file_read.h"
#include "engine/base64.h"
#include "engine/image_io.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::uint8_t> read_file(const fs::path& path) {
    auto bytes = ombrilane::read_whole_regular_file<std::vector<std::uint8_t>>(path);
    if (!bytes) throw std::runtime_error("cannot read " + path.string() + ": " + bytes.error());
    return std::move(*bytes);
}

std::vector<std::uint8_t> brotli_pack(const std::vector<std::uint8_t>& bytes) {
    std::vector<std::uint8_t> packed(BrotliEncoderMaxCompressedSize(bytes.size()) + 16);
    std::size_t packed_size = packed.size();
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, bytes.size(),
                               bytes.data(), &packed_size, packed.data())) {
        throw std::runtime_error("Brotli compression failed");
    }
    packed.resize(packed_size);
    return packed;
}

// The form a content-security policy uses for a script source: 'sha256-<base64>'.
std::string script_digest(const std::vector<std::uint8_t>& bytes) {
    GChecksum* checksum = g_checksum_new(G_CHECKSUM_SHA256);
    g_checksum_update(checksum, bytes.data(), static_cast<gssize>(bytes.size()));
    std::uint8_t digest[32];
    gsize length = sizeof digest;
    g_checksum_get_digest(checksum, digest, &length);
    g_checksum_free(checksum);
    return "'sha256-" + ombrilane::base64_encode(std::span<const std::uint8_t>(digest, length)) + "'";
}

void write_byte_array(std::ostream& out, const std::string& name, const std::vector<std::uint8_t>& bytes) {
    out << "constexpr std::uint8_t " << name << "[] = {";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i % 24 == 0) out << "\n   ";
        out << ' ' << static_cast<unsigned>(bytes[i]) << ',';
    }
    out << "\n};\n";
}

// The page cannot start without these; a build without one must not pass.
constexpr const char* kRequiredPageFiles[] = {"index.html", "styles.css", "main.js"};

// Every regular file under the folder, keyed by "/" and its path inside it, in key order.
// Hidden names (an editor's swap file, a ".git") are not page files.
std::vector<std::pair<std::string, fs::path>> page_files_in(const fs::path& folder) {
    if (!fs::is_directory(folder)) throw std::runtime_error("the page folder " + folder.string() + " is missing");
    std::vector<std::pair<std::string, fs::path>> files;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
        if (it->path().filename().string().starts_with('.')) {
            if (it->is_directory()) it.disable_recursion_pending();
            continue;
        }
        if (!it->is_regular_file()) continue;
        files.emplace_back("/" + it->path().lexically_relative(folder).generic_string(), it->path());
    }
    std::ranges::sort(files);
    std::string missing;
    for (const char* name : kRequiredPageFiles) {
        const std::string key = std::string("/") + name;
        if (std::ranges::find(files, key, &std::pair<std::string, fs::path>::first) == files.end()) {
            missing += (missing.empty() ? "" : ", ") + std::string(name);
        }
    }
    if (!missing.empty()) {
        throw std::runtime_error("the page folder " + folder.string() + " lacks " + missing +
                                 " (the page needs index.html, styles.css and main.js)");
    }
    return files;
}

std::string cpp_string(const std::string& text) {
    std::string quoted = "\"";
    for (char c : text) {
        if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\%03o", static_cast<unsigned>(static_cast<unsigned char>(c)));
            quoted += escaped;
            continue;
        }
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: ombrilane-page-packer OUTPUT.cpp ICON16.png PAGE_FOLDER\n";
        return 2;
    }
    try {
        const fs::path output = argv[1];
        const fs::path page_folder = fs::weakly_canonical(argv[3]);

        auto icon = ombrilane::decode_image_from_memory(read_file(argv[2]));
        if (!icon) throw std::runtime_error("window icon: " + icon.error());
        if (icon->width != 16 || icon->height != 16) throw std::runtime_error("window icon must be 16 x 16");

        std::ostringstream out;
        out << "// Generated by ombrilane-page-packer at build time; do not edit.\n"
               "#include \"app.conf.h\"\n\nnamespace ombrilane {\n\nnamespace {\n\n";
        std::string digest;
        std::vector<std::string> entries;
        for (const auto& [key, file] : page_files_in(page_folder)) {
            auto bytes = read_file(file);
            if (key == "/main.js") digest = script_digest(bytes);
            const std::string name = "PAGE_FILE_" + std::to_string(entries.size());
            write_byte_array(out, name, brotli_pack(bytes));
            entries.push_back("    {" + cpp_string(key) + ", " + name + ", " + std::to_string(bytes.size()) + "},");
        }
        write_byte_array(out, "kWindowIcon", icon->pixels);
        out << "\nconst PackedPageFile kPageFiles[] = {\n";
        for (const auto& entry : entries) out << entry << '\n';
        out << "};\n";
        out << "\n}  // namespace\n\n";
        out << "std::span<const PackedPageFile> packed_page_files() { return kPageFiles; }\n";
        out << "std::string_view packed_main_script_digest() { return " << cpp_string(digest) << "; }\n";
        out << "std::span<const std::uint8_t> packed_window_icon_rgba() { return kWindowIcon; }\n";
        out << "\n}  // namespace ombrilane\n";

        // Written through a temporary so an interrupted build leaves no half source behind.
        const fs::path temporary = output.string() + ".tmp";
        {
            std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
            file << out.str();
            if (!file) throw std::runtime_error("cannot write " + temporary.string());
        }
        fs::rename(temporary, output);
    } catch (const std::exception& error) {
        std::cerr << "ombrilane-page-packer: " << error.what() << '\n';
        return 1;
    }
    return 0;
}
