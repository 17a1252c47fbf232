#pragma once
// What every streaming reader of JSON text here shares: a boost::json::basic_parser
// handler base with no size limits of its own and nothing to do for the document's
// bounds or comments, and a parse of the whole text.
#include <boost/json/basic_parser.hpp>
#include <cstddef>
#include <limits>
#include <string_view>

namespace ombrilane {

// Sizes are bounded by the text itself; nesting by each parse's max_depth.
struct UnboundedJsonHandler {
    static constexpr std::size_t max_object_size = std::numeric_limits<std::size_t>::max();
    static constexpr std::size_t max_array_size = std::numeric_limits<std::size_t>::max();
    static constexpr std::size_t max_key_size = std::numeric_limits<std::size_t>::max();
    static constexpr std::size_t max_string_size = std::numeric_limits<std::size_t>::max();

    bool on_document_begin(boost::json::error_code&) { return true; }
    bool on_document_end(boost::json::error_code&) { return true; }
    bool on_comment_part(boost::json::string_view, boost::json::error_code&) { return true; }
    bool on_comment(boost::json::string_view, boost::json::error_code&) { return true; }
};

// Parses all of `text` as one value (anything after it is extra_data); returns the bytes
// used, which is where the error lies when `ec` is set.
template <class Handler>
std::size_t parse_whole_text(boost::json::basic_parser<Handler>& parser, std::string_view text,
                             boost::json::error_code& ec) {
    const std::size_t used = parser.write_some(false, text.data(), text.size(), ec);
    if (!ec && used != text.size()) ec = boost::json::error::extra_data;
    return used;
}

}  // namespace ombrilane
