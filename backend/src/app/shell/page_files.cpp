/*
 * Serves the page files packed into the program. answer_page_request decodes the request path,
 * tries a fixed list of candidate keys, and unpacks the first one that is packed with Brotli,
 * giving its content type from the key. Files are looked up by a linear scan for an exact,
 * case-sensitive path.
 */
#include "app/shell/page_files.h"

#include <brotli/decode.h>

#include "app/percent_decoding.h"
#include "app/shell/content_types.h"

namespace ombrilane {

namespace {

// The first entry whose path equals the key wins; there is no case folding or normalising.
const PackedPageFile* find_packed(std::span<const PackedPageFile> files, std::string_view key) {
    for (const auto& file : files) {
        if (file.path == key) return &file;
    }
    return nullptr;
}

}  // namespace

std::optional<std::string> percent_decode(std::string_view text) {
    auto decoded = decode_percent_escapes(text);
    // The system would stop the name at a NUL and look up another file than the one named.
    if (!decoded || decoded->find('\0') != std::string::npos) return std::nullopt;
    return decoded;
}

std::optional<std::vector<std::uint8_t>> unpack_page_file(std::span<const PackedPageFile> files,
                                                          std::string_view key) {
    const PackedPageFile* file = find_packed(files, key);
    if (!file) return std::nullopt;
    // The buffer holds exactly the recorded unpacked size: data that needs more fails to decode,
    // and a shorter result is refused too.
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
        // Checking presence first spares decompression on a miss; a file that is present but fails
        // to unpack ends the search with nothing instead of falling back to index.html.
        if (!find_packed(files, key)) continue;
        auto bytes = unpack_page_file(files, key);
        if (!bytes) return std::nullopt;
        return PageFileAnswer{key, std::string(content_type_for(key)), std::move(*bytes)};
    }
    return std::nullopt;
}

}  // namespace ombrilane
