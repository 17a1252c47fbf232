#pragma once
// The application configuration as data: identity, the one window, what the page may do and
// the page files carried inside the program. Fixed at build time; nothing is read at run time.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ombrilane {

struct SemanticVersion {
    unsigned major = 0;
    unsigned minor = 0;
    unsigned patch = 0;
};

struct PackageInfo {
    std::string name;
    SemanticVersion version;
    std::string package_name;
};

// How the shell creates a window. Everything not listed here is the toolkit's default.
struct WindowDescription {
    // Names the window's entry in the window-state file and its grant in the permissions.
    std::string label;
    std::string title;
    std::string start_page;
    int width = 800;
    int height = 600;
    int min_width = 0;
    int min_height = 0;
    bool resizable = true;
    bool decorated = true;
    bool visible = true;
    bool focus = true;
    bool maximized = false;
    bool fullscreen = false;
    bool always_on_top = false;
    bool skip_taskbar = false;
    // Files dragged in from other programs are refused by the shell and never reach the page.
    bool shell_handles_drops = true;
    // Ctrl and plus, minus or 0 zoom the page.
    bool zoom_hotkeys = false;
    // The web view keeps no data (local storage included) beyond the run.
    bool incognito = false;
};

// One page file as stored in the program: Brotli-packed bytes found by their path.
struct PackedPageFile {
    std::string_view path;
    std::span<const std::uint8_t> packed;
    std::size_t unpacked_size = 0;
};

struct SecuritySettings {
    // Sent with the page's documents, the script digests added to its script-src; none here.
    std::optional<std::string> content_security_policy;
    // Object.prototype frozen before the page's own scripts run.
    bool freeze_prototype = false;
    // Paths the file-URL scheme may serve: a leading $HOME, $APPDATA, $DESKTOP, $DOCUMENT,
    // $DOWNLOAD, $PICTURE or $PUBLIC, then wildcards; the last pattern admits every path.
    std::vector<std::string> asset_scope;
};

struct Permissions {
    // The window whose own page may call the commands and the shell's services.
    std::string window_label;
    // Address patterns the opener may hand to the system.
    std::vector<std::string> opener_scope;

    bool grants(std::string_view label) const { return label == window_label; }
};

struct AppContext {
    std::string product_name;
    std::string version;
    std::string identifier;
    PackageInfo package;
    std::vector<WindowDescription> windows;
    SecuritySettings security;
    std::span<const PackedPageFile> page_files;
    std::vector<std::string> script_digests;
    Permissions permissions;
    // 16 x 16, 8-bit RGBA, row-major.
    std::span<const std::uint8_t> window_icon_rgba;
    static constexpr int kWindowIconSize = 16;

    const WindowDescription& main_window() const { return windows.front(); }
};

// Reverse-domain name of the program; names its per-user folders.
inline constexpr std::string_view kAppIdentifier = "org.ombrilane.desktop";

// Builds the context. Reads nothing from disk or the environment.
AppContext build_app_context();

// Made at build time from the page folder and the icon folder.
std::span<const PackedPageFile> packed_page_files();
std::string_view packed_main_script_digest();
std::span<const std::uint8_t> packed_window_icon_rgba();

}  // namespace ombrilane
