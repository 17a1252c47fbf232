/*
 * Turns the window-state file's JSON object, keyed by window label, into WindowStates and back,
 * and decides which parts of a saved state suit the present monitors. Parsing keeps an entry only
 * when all ten fields are present with the right type and the size is positive. Serializing writes
 * those same ten keys. load_window_states and save_window_states join this to the non-blocking
 * file read and the atomic write, while restored_placement is used separately when a window is
 * attached.
 */
#include "app/shell/window_state.h"

#include <boost/json.hpp>
#include <glib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "common/file_read.h"
#include "common/file_write.h"

namespace ombrilane {

namespace json = boost::json;

namespace {

// Any JSON number is accepted, and a double is rounded to the nearest whole number (12.6 becomes
// 13); a string, null, bool or other value gives nothing.
std::optional<int> read_int(const json::object& object, std::string_view key) {
    const json::value* value = object.if_contains(key);
    if (!value) return std::nullopt;
    double number = 0;
    if (value->is_int64()) {
        number = static_cast<double>(value->get_int64());
    } else if (value->is_uint64()) {
        number = static_cast<double>(value->get_uint64());
    } else if (value->is_double()) {
        number = std::round(value->get_double());
    } else {
        return std::nullopt;
    }
    // The isfinite test is needed because a NaN compares false against the limit. Refusing
    // magnitudes above half of INT_MAX keeps the cast to int from overflowing.
    if (!std::isfinite(number) || std::abs(number) > std::numeric_limits<int>::max() / 2) return std::nullopt;
    return static_cast<int>(number);
}

std::optional<bool> read_bool(const json::object& object, std::string_view key) {
    const json::value* value = object.if_contains(key);
    if (!value || !value->is_bool()) return std::nullopt;
    return value->get_bool();
}

// Every number and flag is required: the first missing or mistyped one drops the whole entry
// rather than taking a default. The pointer and key arrays pair by index, so a new field goes at
// the same place in both.
std::optional<WindowState> read_state(const json::value& value) {
    if (!value.is_object()) return std::nullopt;
    const auto& object = value.get_object();
    WindowState state;
    int* numbers[] = {&state.width, &state.height, &state.x, &state.y, &state.prev_x, &state.prev_y};
    const std::string_view number_keys[] = {"width", "height", "x", "y", "prev_x", "prev_y"};
    for (std::size_t i = 0; i < std::size(numbers); ++i) {
        auto number = read_int(object, number_keys[i]);
        if (!number) return std::nullopt;
        *numbers[i] = *number;
    }
    bool* flags[] = {&state.maximized, &state.visible, &state.decorated, &state.fullscreen};
    const std::string_view flag_keys[] = {"maximized", "visible", "decorated", "fullscreen"};
    for (std::size_t i = 0; i < std::size(flags); ++i) {
        auto flag = read_bool(object, flag_keys[i]);
        if (!flag) return std::nullopt;
        *flags[i] = *flag;
    }
    // A size of zero or less is refused even when every field parsed, e.g. "width": 0.
    if (state.width <= 0 || state.height <= 0) return std::nullopt;
    return state;
}

// Intersects the window with the monitor in 64-bit arithmetic so x + width cannot overflow, and a
// missing overlap gives a negative span that fails. Example: a window at x = 1900, 800 wide, on a
// monitor spanning 0 to 1920 shows 20 pixels across, short of 64, so false.
bool overlaps_enough(std::int64_t x, std::int64_t y, std::int64_t width, std::int64_t height, const ScreenArea& area) {
    constexpr std::int64_t kMinVisibleWidth = 64;
    constexpr std::int64_t kMinVisibleHeight = 32;
    const std::int64_t left = std::max<std::int64_t>(x, area.x);
    const std::int64_t right = std::min<std::int64_t>(x + width, std::int64_t{area.x} + area.width);
    const std::int64_t top = std::max<std::int64_t>(y, area.y);
    const std::int64_t bottom = std::min<std::int64_t>(y + height, std::int64_t{area.y} + area.height);
    return right - left >= kMinVisibleWidth && bottom - top >= kMinVisibleHeight;
}

}  // namespace

// Size is decided first because the position test uses the size the window will really have.
// Example: a saved 3000 by 2000 window on 1920 by 1080 monitors falls back to the configured size,
// and its saved position is then tested at that size. With no monitors both answers stay false.
RestoredPlacement restored_placement(const WindowState& saved, int configured_width, int configured_height,
                                     std::span<const ScreenArea> monitors) {
    RestoredPlacement placement;
    for (const ScreenArea& area : monitors) {
        if (saved.width <= area.width && saved.height <= area.height) placement.size = true;
    }
    const int width = placement.size ? saved.width : configured_width;
    const int height = placement.size ? saved.height : configured_height;
    for (const ScreenArea& area : monitors) {
        if (overlaps_enough(saved.x, saved.y, width, height, area)) placement.position = true;
    }
    return placement;
}

// Invalid JSON or a root that is not an object gives an empty map without any report. Bad entries
// are skipped one by one, so the good ones still load.
WindowStates parse_window_states(std::string_view text) {
    WindowStates states;
    boost::system::error_code ec;
    json::value root = json::parse(json::string_view(text.data(), text.size()), ec);
    if (ec || !root.is_object()) return states;
    for (const auto& [label, value] : root.get_object()) {
        if (auto state = read_state(value)) states.emplace(std::string(label), *state);
    }
    return states;
}

// Writes exactly the keys read_state requires; a key left out here would make the entry unreadable
// at the next start.
std::string serialize_window_states(const WindowStates& states) {
    json::object root;
    for (const auto& [label, state] : states) {
        json::object entry;
        entry["width"] = state.width;
        entry["height"] = state.height;
        entry["x"] = state.x;
        entry["y"] = state.y;
        entry["prev_x"] = state.prev_x;
        entry["prev_y"] = state.prev_y;
        entry["maximized"] = state.maximized;
        entry["visible"] = state.visible;
        entry["decorated"] = state.decorated;
        entry["fullscreen"] = state.fullscreen;
        root[label] = std::move(entry);
    }
    return json::serialize(root);
}

std::filesystem::path window_state_file_path(std::string_view identifier) {
    return std::filesystem::path(g_get_user_config_dir()) / std::string(identifier) /
           std::string(kWindowStateFileName);
}

WindowStates load_window_states(const std::filesystem::path& file) {
    // Opened without waiting: a named pipe in the file's place must not hold the start.
    auto text = read_whole_regular_file<std::string>(file);
    if (!text) return {};
    return parse_window_states(*text);
}

// The folder is made first because the atomic write puts its temporary file beside the target. An
// existing folder is not an error; success answers nullopt.
std::optional<std::string> save_window_states(const std::filesystem::path& file, const WindowStates& states) {
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    if (ec) return ec.message();
    return write_file_atomically(file, std::string_view(serialize_window_states(states)));
}

}  // namespace ombrilane
