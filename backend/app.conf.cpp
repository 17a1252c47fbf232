/*
 * Assembles the fixed application context from constants in this file and from the build-generated
 * page files, script digest and icon data. build_app_context is the only entry point. The version
 * text is kept both as a string and, parsed into numbers, in the package entry.
 */
#include "app.conf.h"

#include <charconv>
#include <stdexcept>

namespace ombrilane {

namespace {

constexpr std::string_view kProductName = "Ombrilane II";
constexpr std::string_view kVersion = "0.1.6";

// Accepts exactly three unsigned decimal numbers joined by single dots: "0.1.6" gives major 0,
// minor 1, patch 6. A sign, a missing part, an extra dot, trailing text such as "0.1.6-rc" or a
// part too large for unsigned throws.
SemanticVersion parse_semantic_version(std::string_view text) {
    SemanticVersion version;
    unsigned* parts[] = {&version.major, &version.minor, &version.patch};
    const char* cursor = text.data();
    const char* end = text.data() + text.size();
    for (int i = 0; i < 3; ++i) {
        auto [next, error] = std::from_chars(cursor, end, *parts[i]);
        if (error != std::errc{} || next == cursor) throw std::invalid_argument("bad version");
        cursor = next;
        if (i < 2) {
            if (cursor == end || *cursor != '.') throw std::invalid_argument("bad version");
            ++cursor;
        }
    }
    if (cursor != end) throw std::invalid_argument("bad version");
    return version;
}

WindowDescription main_window_description() {
    WindowDescription window;
    window.label = "main";
    window.title = std::string(kProductName);
    window.start_page = "index.html";
    window.width = 1400;
    window.height = 920;
    window.min_width = 900;
    window.min_height = 600;
    return window;
}

}  // namespace

AppContext build_app_context() {
    AppContext context;
    context.product_name = std::string(kProductName);
    context.version = std::string(kVersion);
    context.identifier = std::string(kAppIdentifier);
    // The package takes the same product name as the title, and its numbers are parsed from the
    // same text stored in version, so the two can never disagree.
    context.package = PackageInfo{std::string(kProductName), parse_semantic_version(kVersion), "ombrilane-ii"};
    context.windows.push_back(main_window_description());
    context.security.asset_scope = {"$HOME/**",     "$APPDATA/**", "$DESKTOP/**", "$DOCUMENT/**",
                                    "$DOWNLOAD/**", "$PICTURE/**", "$PUBLIC/**",  "**"};
    context.page_files = packed_page_files();
    context.script_digests = {std::string(packed_main_script_digest())};
    context.permissions.window_label = "main";
    context.permissions.opener_scope = {"mailto:*", "tel:*", "http://*", "https://*"};
    context.window_icon_rgba = packed_window_icon_rgba();
    return context;
}

}  // namespace ombrilane
