#pragma once
// The window-state file: each window's size, position and flags, keyed by window label,
// read at start and written at exit.
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace ombrilane {

inline constexpr std::string_view kWindowStateFileName = ".window-state.json";

struct WindowState {
    int width = 0;
    int height = 0;
    int x = 0;
    int y = 0;
    int prev_x = 0;  // position before the window was maximized
    int prev_y = 0;
    bool maximized = false;
    bool visible = true;
    bool decorated = true;
    bool fullscreen = false;

    bool operator==(const WindowState&) const = default;
};

using WindowStates = std::map<std::string, WindowState>;

// A monitor's area on the screen.
struct ScreenArea {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// What of a saved state is put back on a window: its size only when some monitor can
// hold it (a width of 1e9 would open the largest window the toolkit allows), its position
// only when the window, at the size it will have, still overlaps a monitor by 64 by 32
// pixels (a monitor that has gone away must not leave the window out of sight).
struct RestoredPlacement {
    bool size = false;
    bool position = false;
};
RestoredPlacement restored_placement(const WindowState& saved, int configured_width, int configured_height,
                                     std::span<const ScreenArea> monitors);

// Text that is not a JSON object gives no states; an entry with a missing or mistyped
// field is left out.
WindowStates parse_window_states(std::string_view json);
std::string serialize_window_states(const WindowStates& states);

// "$XDG_CONFIG_HOME/<identifier>/.window-state.json".
std::filesystem::path window_state_file_path(std::string_view identifier);

// A missing or unreadable file gives no states.
WindowStates load_window_states(const std::filesystem::path& file);
// Creates the folder if needed and replaces the file whole; answers the error text.
std::optional<std::string> save_window_states(const std::filesystem::path& file, const WindowStates& states);

}  // namespace ombrilane
