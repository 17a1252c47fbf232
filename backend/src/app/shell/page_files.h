#pragma once
// The page files carried inside the program: unpacked afresh for every request, and the
// look-up rules by which the web view's requests are answered.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app.conf.h"

namespace ombrilane {

struct PageFileAnswer {
    std::string path;  // the packed file served, e.g. "/index.html"
    std::string content_type;
    std::vector<std::uint8_t> bytes;
};

// The unpacked bytes of the file stored under `key` (such as "/main.js"), or nothing.
std::optional<std::vector<std::uint8_t>> unpack_page_file(std::span<const PackedPageFile> files,
                                                          std::string_view key);

// Answers a request path: percent-decoded, one leading "/" removed, "" meaning index.html;
// a miss is tried as "{path}.html", then "{path}/index.html", and last index.html is served.
// Only packed files are ever answered; nothing when not even index.html is packed.
std::optional<PageFileAnswer> answer_page_request(std::span<const PackedPageFile> files,
                                                  std::string_view request_path);

// Percent-decoding of one URL path; nothing for a malformed escape or a NUL.
std::optional<std::string> percent_decode(std::string_view text);

}  // namespace ombrilane
