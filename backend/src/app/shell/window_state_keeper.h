#pragma once
// Keeps each window's latest state in memory while the program runs: applied when the
// window is created, followed through the window's events, written to the file at exit.
#include <gtk/gtk.h>

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "app/shell/window_state.h"

namespace ombrilane {

class WindowStateKeeper {
public:
    explicit WindowStateKeeper(std::filesystem::path file);

    // Reads the file; a missing or bad file leaves no saved states.
    void load();
    // Applies the saved state of `label` to a window not yet shown, then follows it.
    void attach(GtkWindow* window, const std::string& label);
    // Writes every window's state; answers the error text.
    std::optional<std::string> save() const;

    std::optional<WindowState> state_of(const std::string& label) const;
    const std::filesystem::path& file() const { return file_; }

private:
    struct Tracked;
    void record(Tracked& tracked);

    std::filesystem::path file_;
    mutable std::mutex mutex_;
    WindowStates states_;
};

}  // namespace ombrilane
