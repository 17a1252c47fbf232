#pragma once
// What only a shell can do for the commands: push an event to the page, show a native
// file dialog, run a task off the main thread. The GTK window and the test harness each
// implement it; the dispatcher and the commands reach the world only through it.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ombrilane {

// One named dialog filter, e.g. {"Images", {"png", "jpg", ...}}; extensions without dot.
struct DialogFilter {
    std::string name;
    std::vector<std::string> extensions;
};

// What a dialog answers: nothing when cancelled, otherwise the chosen item, normally a
// local path; a shell may also answer a URL (such as "file:///tmp/a.tsn"), which the
// commands convert to a local path when it names a local file.
using ChosenItem = std::optional<std::string>;

class Shell {
public:
    virtual ~Shell() = default;

    // Sends the event `name` with its payload (compact JSON text) to the page. May be
    // called from any thread; does not wait for delivery, and its outcome is ignored.
    virtual void send_event(std::string_view name, std::string_view payload_json) = 0;

    // Open-one-file dialog with one named filter. Called from a pool thread; blocks that
    // thread until the user has chosen or cancelled.
    virtual ChosenItem show_open_file_dialog(const DialogFilter& filter) = 0;

    // Save-file dialog with one named filter and a preset file name. Called from a pool
    // thread; blocks the same way.
    virtual ChosenItem show_save_file_dialog(const DialogFilter& filter, std::string_view preset_name) = 0;

    // Runs `task` on a thread of the shell's task pool, detached: returns at once and
    // keeps no handle. Several tasks may run at the same time.
    virtual void run_on_pool(std::function<void()> task) = 0;
};

}  // namespace ombrilane
