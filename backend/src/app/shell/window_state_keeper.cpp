/*
 * Holds the saved states under a mutex and keeps them current from each attached window's GTK
 * signals. load fills the map from the file, and attach applies a label's saved state to a new
 * window, then connects handlers that call record. save copies the map under the lock and writes
 * it after releasing it. Each attached window has a heap-allocated Tracked record that lives until
 * its destroy handler is released.
 */
#include "app/shell/window_state_keeper.h"

#include <vector>

namespace ombrilane {

// Data handed to one window's signal handlers. maximized and fullscreen start false and change
// only through window-state-event.
struct WindowStateKeeper::Tracked {
    WindowStateKeeper* keeper = nullptr;
    GtkWindow* window = nullptr;
    std::string label;
    bool maximized = false;
    bool fullscreen = false;
};

namespace {

// One ScreenArea per monitor of the window's display, taken from the monitor's full geometry.
std::vector<ScreenArea> monitor_areas(GtkWindow* window) {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
    std::vector<ScreenArea> areas;
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
        GdkRectangle area;
        gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &area);
        areas.push_back({area.x, area.y, area.width, area.height});
    }
    return areas;
}

}  // namespace

WindowStateKeeper::WindowStateKeeper(std::filesystem::path file) : file_(std::move(file)) {}

// The file is read before the lock is taken, so state_of callers are not held up by the disk.
void WindowStateKeeper::load() {
    auto loaded = load_window_states(file_);
    std::lock_guard lock(mutex_);
    states_ = std::move(loaded);
}

std::optional<WindowState> WindowStateKeeper::state_of(const std::string& label) const {
    std::lock_guard lock(mutex_);
    auto found = states_.find(label);
    if (found == states_.end()) return std::nullopt;
    return found->second;
}

// operator[] creates a zero-size entry for a new label, so the else branch still records a first
// size and position for a window that starts maximized. prev_x and prev_y therefore hold the last
// normal position.
void WindowStateKeeper::record(Tracked& tracked) {
    GtkWindow* window = tracked.window;
    std::lock_guard lock(mutex_);
    WindowState& state = states_[tracked.label];
    // Size and position are those of the normal window: a maximized or full-screen
    // window keeps what it had before.
    if (!tracked.maximized && !tracked.fullscreen) {
        gtk_window_get_size(window, &state.width, &state.height);
        gtk_window_get_position(window, &state.x, &state.y);
        state.prev_x = state.x;
        state.prev_y = state.y;
    } else if (state.width <= 0 || state.height <= 0) {
        gtk_window_get_size(window, &state.width, &state.height);
        gtk_window_get_position(window, &state.x, &state.y);
    }
    state.maximized = tracked.maximized;
    state.fullscreen = tracked.fullscreen;
    state.visible = gtk_widget_get_visible(GTK_WIDGET(window));
    state.decorated = gtk_window_get_decorated(window);
}

void WindowStateKeeper::attach(GtkWindow* window, const std::string& label) {
    if (auto saved = state_of(label)) {
        int configured_width = 0, configured_height = 0;
        // The configured default size is the fallback restored_placement uses when the saved size
        // fits no monitor.
        gtk_window_get_default_size(window, &configured_width, &configured_height);
        const RestoredPlacement placement =
            restored_placement(*saved, configured_width, configured_height, monitor_areas(window));
        // Set as the default size rather than a resize, because the window is not yet shown.
        if (placement.size) gtk_window_set_default_size(window, saved->width, saved->height);
        if (placement.position) gtk_window_move(window, saved->x, saved->y);
        gtk_window_set_decorated(window, saved->decorated);
        // Over the configured state: a window the user took out of full screen stays out.
        saved->maximized ? gtk_window_maximize(window) : gtk_window_unmaximize(window);
        saved->fullscreen ? gtk_window_fullscreen(window) : gtk_window_unfullscreen(window);
        // A window saved as hidden is still shown: there is no other way back to it.
    }

    // One Tracked is shared by all four handlers and is freed by the destroy handler's closure
    // notify.
    auto* tracked = new Tracked{this, window, label, false, false};
    // The capture-free lambda becomes a plain function pointer through unary +, which G_CALLBACK
    // needs. Returning FALSE lets the event go on to other handlers, so on delete-event the window
    // still closes.
    constexpr auto record_now = +[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
        auto* tracked = static_cast<Tracked*>(data);
        tracked->keeper->record(*tracked);
        return FALSE;
    };
    g_signal_connect(window, "configure-event", G_CALLBACK(record_now), tracked);
    g_signal_connect(window, "window-state-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEventWindowState* event, gpointer data) -> gboolean {
                         auto* tracked = static_cast<Tracked*>(data);
                         // The flags come from new_window_state, so the record that follows
                         // already sees the new mode and keeps the normal size.
                         tracked->maximized = event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED;
                         tracked->fullscreen = event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN;
                         tracked->keeper->record(*tracked);
                         return FALSE;
                     }), tracked);
    // The last look before the window goes; then the tracking ends with it.
    g_signal_connect(window, "delete-event", G_CALLBACK(record_now), tracked);
    // The empty handler exists only for its destroy notify, which deletes Tracked when the handler
    // is released with the window.
    g_signal_connect_data(
        window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer) {}), tracked,
        [](gpointer data, GClosure*) { delete static_cast<Tracked*>(data); }, static_cast<GConnectFlags>(0));
}

// The copy is taken under the lock so the slow file write runs without holding mutex_.
std::optional<std::string> WindowStateKeeper::save() const {
    WindowStates copy;
    {
        std::lock_guard lock(mutex_);
        copy = states_;
    }
    return save_window_states(file_, copy);
}

}  // namespace ombrilane
