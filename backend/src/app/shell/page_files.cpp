#include "app/shell/page_files.h"

#include <brotli/decode.h>

#include "app/shell/content_types.h"

namespace ombrilane {

namespace {

const PackedPageFile* find_packed(std::span<const PackedPageFile> files, std::string_view key) {
    for (const auto& file : files) {
        if (file.path == key) return &file;
    }
    return nullptr;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::optional<std::string> percent_decode(std::string_view text) {
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            decoded += text[i];
            continue;
        }
        if (i + 2 >= text.size()) return std::nullopt;
        const int high = hex_value(text[i + 1]);
        const int low = hex_value(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        const char c = static_cast<char>(high * 16 + low);
        if (c == '\0') return std::nullopt;
        decoded += c;
        i += 2;
    }
    return decoded;
}

std::optional<std::vector<std::uint8_t>> unpack_page_file(std::span<const PackedPageFile> files,
                                                          std::string_view key) {
    const PackedPageFile* file = find_packed(files, key);
    if (!file) return std::nullopt;
    std::vector<std::uint8_t> bytes(file->unpacked_size);
    std::size_t size = bytes.size();
    const auto status = BrotliDecoderDecompress(file->packed.size(), file->packed.data(), &size, bytes.data());
    if (status != BROTLI_DECODER_RESULT_SUCCESS || size != file->unpacked_size) return std::nullopt;
    return bytes;
}

std::optional<PageFileAnswer> answer_page_request(std::span<const PackedPageFile> files,
                                                  std::string_view request_path) {
    // A path that does not decode cannot name a packed file: it gets the start page.
    std::string path = percent_decode(request_path).value_or(std::string{});
    if (path.starts_with('/')) path.erase(0, 1);
    if (path.empty()) path = "index.html";

    const std::string candidates[] = {"/" + path, "/" + path + ".html", "/" + path + "/index.html", "/index.html"};
    for (const auto& key : candidates) {
        if (!find_packed(files, key)) continue;
        auto bytes = unpack_page_file(files, key);
        if (!bytes) return std::nullopt;
        return PageFileAnswer{key, std::string(content_type_for(key)), std::move(*bytes)};
    }
    return std::nullopt;
}

}  // namespace ombrilane
