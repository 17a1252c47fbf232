/*
 * Serves a test driver's probe requests: run_operation picks an operation by the request's "op"
 * and always hands back a JSON value through the Answer callback, directly or later from the GLib
 * main loop. Dialog operations poll until a mapped file chooser or message box exists, report what
 * it shows, set what was asked and then press its button or send it a key. External tools run
 * through spawn, which calls back when the child exits. Shared state is the single global screen
 * capture, driven by "capture-start" and "capture-stop", and the observations singleton, whose
 * time stamps are guarded by stamp_mutex.
 */
#include "probe_ops.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>

#include "engine/image_io.h"
#include "support/test_pictures.h"

namespace json = boost::json;
namespace fs = std::filesystem;

namespace probe {

namespace {

// Held by record_stamp while it appends and by "stamps" while it copies the vectors, so the two
// never overlap.
std::mutex stamp_mutex;

// Gives the fallback when the key is absent or not a string, e.g. {"path": 3} gives "".
std::string text_of(const json::object& request, const char* key, const std::string& fallback = "") {
    const json::value* value = request.if_contains(key);
    return value && value->is_string() ? std::string(value->get_string()) : fallback;
}

// Accepts only int64 or double values; any other kind, such as the string "500", gives the
// fallback.
double number_of(const json::object& request, const char* key, double fallback) {
    const json::value* value = request.if_contains(key);
    if (!value) return fallback;
    if (value->is_int64()) return static_cast<double>(value->get_int64());
    if (value->is_double()) return value->get_double();
    return fallback;
}

// Calls `test` every `interval_ms` until it answers true or `timeout_ms` has passed;
// then `done(found)`.
void poll(guint interval_ms, double timeout_ms, std::function<bool()> test, std::function<void(bool)> done) {
    // Heap state shared by every tick of one poll, deleted on its last tick.
    struct Polling {
        double deadline;
        std::function<bool()> test;
        std::function<void(bool)> done;
    };
    // The deadline is absolute wall-clock ms. The first test runs one interval after the call,
    // never at once, so a zero timeout still tests once. With 100 and 30000 the test runs about
    // 300 times at most.
    auto* polling = new Polling{now_ms() + timeout_ms, std::move(test), std::move(done)};
    g_timeout_add(interval_ms, [](gpointer data) -> gboolean {
        auto* polling = static_cast<Polling*>(data);
        const bool found = polling->test();
        // A true answer ends the poll even past the deadline; a false one ends it only once the
        // deadline has gone by.
        if (!found && now_ms() < polling->deadline) return G_SOURCE_CONTINUE;
        // Owning the state here frees it once done has returned, and the source is then removed.
        std::unique_ptr<Polling> finished(polling);
        finished->done(found);
        return G_SOURCE_REMOVE;
    }, polling);
}

// The toplevel windows of this process that are visible and of the given type.
template <class Test>
GtkWindow* find_window(Test test) {
    // The list holds no references to the windows and is freed below. The loop stops at the first
    // match, so the list order decides which window is picked when several match.
    GList* windows = gtk_window_list_toplevels();
    GtkWindow* found = nullptr;
    for (GList* item = windows; item && !found; item = item->next) {
        auto* window = GTK_WINDOW(item->data);
        // Only mapped windows count, so a dialog that is hidden but still alive is skipped.
        if (gtk_widget_get_mapped(GTK_WIDGET(window)) && test(window)) found = window;
    }
    g_list_free(windows);
    return found;
}

// Frame extents include the window manager's decorations; the object stays empty when the window
// has no GdkWindow yet.
json::object frame_of(GtkWindow* window) {
    json::object frame;
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
    if (!gdk) return frame;
    GdkRectangle area{};
    gdk_window_get_frame_extents(gdk, &area);
    frame["x"] = area.x;
    frame["y"] = area.y;
    frame["width"] = area.width;
    frame["height"] = area.height;
    return frame;
}

// Unnamed filters appear as "", so positions still match the chooser's filter list. Only the list
// is freed, not the filters.
json::array filter_names(GtkFileChooser* chooser) {
    json::array names;
    GSList* filters = gtk_file_chooser_list_filters(chooser);
    for (GSList* item = filters; item; item = item->next) {
        const char* name = gtk_file_filter_get_name(GTK_FILE_FILTER(item->data));
        names.emplace_back(name ? name : "");
    }
    g_slist_free(filters);
    return names;
}

// A file chooser, once shown: what the scenario asked of it, and what it found.
struct ChooserAction {
    // Holds the reference taken in operate_chooser, dropped in answer_when_closed. The action
    // itself passes from callback to callback as a released pointer, reclaimed by the next step.
    GtkWindow* window;  // referenced while the action runs
    std::string action;
    json::object info;
    Answer answer;
};

// Answers once the chooser has gone (or, for a name it refused, stayed). A save dialog
// checks the chosen name before it closes: on a busy machine that takes seconds.
void answer_when_closed(std::unique_ptr<ChooserAction> act) {
    // The window is copied out before release, because the test lambda keeps only the window
    // pointer. "closed" is false when the chooser is still mapped after 30 s, e.g. a save dialog
    // that refused the name. The unref balances operate_chooser's g_object_ref.
    GtkWindow* window = act->window;
    auto* waiting = act.release();
    poll(100, 30000, [window] { return !gtk_widget_get_mapped(GTK_WIDGET(window)); }, [waiting](bool gone) {
        std::unique_ptr<ChooserAction> act(waiting);
        act->info["closed"] = gone;
        g_object_unref(act->window);
        act->answer(act->info);
    });
}

// "accept" (its button), "return" (the Return key through the X server), "cancel" (its
// button) or "escape" (the key).
void act_on_chooser(std::unique_ptr<ChooserAction> act) {
    // Keys from xdotool go to the focused window, hence the present first. The tool's result is
    // ignored: closing is judged by polling only.
    GtkWindow* window = act->window;
    if (act->action == "return" || act->action == "escape") {
        gtk_window_present(window);
        auto* waiting = act.release();
        spawn({"xdotool", "key", "--clearmodifiers", waiting->action == "return" ? "Return" : "Escape"},
              [waiting](bool, double, double) { answer_when_closed(std::unique_ptr<ChooserAction>(waiting)); });
        return;
    }
    // Any action other than "accept", "return" or "escape" counts as cancel.
    const gint response = act->action == "accept" ? GTK_RESPONSE_ACCEPT : GTK_RESPONSE_CANCEL;
    // Clicking the real button runs the dialog's own handlers as a user's click would; only when
    // no button has that response is the response emitted directly.
    GtkWidget* button = gtk_dialog_get_widget_for_response(GTK_DIALOG(window), response);
    if (button) gtk_button_clicked(GTK_BUTTON(button));
    else gtk_dialog_response(GTK_DIALOG(window), response);
    answer_when_closed(std::move(act));
}

// Acts like a user, a moment after the chooser has shown what it was given; first takes
// a screenshot of it when one is asked for.
void act_after_settling(ChooserAction* act, const json::object& options) {
    // Later carries the action and screenshot path into the one-shot timer, which deletes it. The
    // settle delay defaults to 500 ms.
    struct Later {
        ChooserAction* act;
        std::string shot;
    };
    g_timeout_add(static_cast<guint>(number_of(options, "settle", 500)), [](gpointer data) -> gboolean {
        std::unique_ptr<Later> later(static_cast<Later*>(data));
        std::unique_ptr<ChooserAction> act(later->act);
        // With no "shot" the chooser is acted on at once.
        if (later->shot.empty()) {
            act_on_chooser(std::move(act));
            return G_SOURCE_REMOVE;
        }
        // The whole root window is captured, so the shot shows the chooser as placed on screen;
        // the action resumes once the import command has exited.
        act->info["shot"] = later->shot;
        auto* waiting = act.release();
        spawn({"import", "-window", "root", later->shot}, [waiting](bool, double, double) {
            act_on_chooser(std::unique_ptr<ChooserAction>(waiting));
        });
        return G_SOURCE_REMOVE;
    }, new Later{act, text_of(options, "shot")});
}

// A file chooser: reports it (its kind, preset name, filters, frame), optionally takes a
// screenshot of it, sets the folder, file or name asked for, then acts.
void operate_chooser(const json::object& request, Answer answer) {
    // The timeout, 30 s by default, bounds only the search for the chooser; placing a folder or
    // file always gets up to 30 s of its own.
    const double timeout = number_of(request, "timeout", 30000);
    // The request is copied, because the callbacks run after this call has returned.
    const json::object options = request;
    poll(100, timeout, [] { return find_window([](GtkWindow* w) { return GTK_IS_FILE_CHOOSER_DIALOG(w); }) != nullptr; },
         [options, answer](bool found) {
             if (!found) {
                 answer(json::object{{"found", false}});
                 return;
             }
             // The test only answers yes or no, so the window is looked up again here.
             GtkWindow* window = find_window([](GtkWindow* w) { return GTK_IS_FILE_CHOOSER_DIALOG(w); });
             GtkFileChooser* chooser = GTK_FILE_CHOOSER(window);
             json::object info;
             info["found"] = true;
             info["title"] = gtk_window_get_title(window) ? gtk_window_get_title(window) : "";
             const bool save = gtk_file_chooser_get_action(chooser) == GTK_FILE_CHOOSER_ACTION_SAVE;
             info["save"] = save;
             // Only save dialogs have a preset name; the string is allocated and freed with
             // g_free.
             gchar* preset = save ? gtk_file_chooser_get_current_name(chooser) : nullptr;
             info["preset"] = preset ? preset : "";
             g_free(preset);
             info["filters"] = filter_names(chooser);
             info["frame"] = frame_of(window);
             const std::string folder = text_of(options, "folder");
             const std::string path = text_of(options, "path");
             const std::string name = text_of(options, "name");
             // The action defaults to "accept". The added reference keeps the window alive across
             // the waits that follow.
             auto* act = new ChooserAction{GTK_WINDOW(g_object_ref(window)), text_of(options, "action", "accept"),
                                           std::move(info), answer};
             // The chooser takes a new folder or file in asynchronously: the name is typed,
             // or the dialog answered, once it has. A folder of hundreds of files, in a
             // sanitizer build on a busy machine, can take it many seconds.
             if (!folder.empty()) gtk_file_chooser_set_current_folder(chooser, folder.c_str());
             // When both are given, only the folder is checked below, though both are set here.
             if (!path.empty()) gtk_file_chooser_set_filename(chooser, path.c_str());
             // Each failed check sets the folder or file again, every 100 ms, until it takes or 30
             // s pass.
             poll(100, 30000,
                  [chooser, folder, path] {
                      bool there = true;
                      if (!folder.empty()) {
                          gchar* current = gtk_file_chooser_get_current_folder(chooser);
                          there = current && folder == current;
                          g_free(current);
                          if (!there) gtk_file_chooser_set_current_folder(chooser, folder.c_str());
                      } else if (!path.empty()) {
                          gchar* chosen = gtk_file_chooser_get_filename(chooser);
                          there = chosen && path == chosen;
                          g_free(chosen);
                          if (!there) gtk_file_chooser_set_filename(chooser, path.c_str());
                      }
                      return there;
                  },
                  [act, chooser, name, options](bool there) {
                      // "placed" false means the folder or file had not taken within 30 s; the
                      // name and the action still follow.
                      act->info["placed"] = there;
                      if (!name.empty()) gtk_file_chooser_set_current_name(chooser, name.c_str());
                      gtk_window_present(act->window);
                      act_after_settling(act, options);
                  });
         });
}

// A message box of this process: reports it, then answers with the button asked for
// ("ok", "accept" or "cancel").
void operate_message_box(ombrilane::GtkShell& shell, const json::object& request, Answer answer) {
    // Actions other than "ok" or "accept" count as cancel. Finding the box may take up to 15 s by
    // default.
    const std::string action = text_of(request, "action", "ok");
    const std::string shot = text_of(request, "shot");
    const double timeout = number_of(request, "timeout", 15000);
    GtkWindow* main_window = shell.window();
    poll(100, timeout, [] { return find_window([](GtkWindow* w) { return GTK_IS_MESSAGE_DIALOG(w); }) != nullptr; },
         [=](bool found) {
             if (!found) {
                 answer(json::object{{"found", false}});
                 return;
             }
             GtkWindow* window = find_window([](GtkWindow* w) { return GTK_IS_MESSAGE_DIALOG(w); });
             json::object info;
             info["found"] = true;
             info["title"] = gtk_window_get_title(window) ? gtk_window_get_title(window) : "";
             gchar* text = nullptr;
             // The message dialog's "text" property comes back as an allocated copy, freed below.
             g_object_get(window, "text", &text, nullptr);
             info["text"] = text ? text : "";
             g_free(text);
             info["modal"] = static_cast<bool>(gtk_window_get_modal(window));
             // True only when the box is transient for the shell's own window.
             info["onMainWindow"] = main_window && gtk_window_get_transient_for(window) == main_window;
             info["frame"] = frame_of(window);
             // "button" tells whether the box had a button for that response. The answer goes out
             // right after pressing, without waiting for the box to close, unlike the chooser.
             auto press = [window, action](json::object info, Answer answer) {
                 const gint response = action == "ok"       ? GTK_RESPONSE_OK
                                       : action == "accept" ? GTK_RESPONSE_ACCEPT
                                                            : GTK_RESPONSE_CANCEL;
                 GtkWidget* button = gtk_dialog_get_widget_for_response(GTK_DIALOG(window), response);
                 info["button"] = button != nullptr;
                 if (button) gtk_button_clicked(GTK_BUTTON(button));
                 else gtk_dialog_response(GTK_DIALOG(window), response);
                 answer(info);
             };
             // The page's script waits while its box is open, so the box is answered here,
             // after a screenshot of it when one is asked for.
             if (shot.empty()) {
                 press(std::move(info), answer);
                 return;
             }
             info["shot"] = shot;
             // Mutable, so the captured info can be moved into press.
             spawn({"import", "-window", "root", shot}, [press, info, answer](bool, double, double) mutable {
                 press(std::move(info), answer);
             });
         });
}

// Popup menus show up as toplevel windows whose child is a GtkMenu. Each mapped one gives an array
// of its item labels, skipping separators and children that are not menu items, in the order of
// the toplevel list; an item with no label gives "".
json::array visible_menus() {
    json::array menus;
    GList* windows = gtk_window_list_toplevels();
    for (GList* item = windows; item; item = item->next) {
        auto* window = GTK_WINDOW(item->data);
        if (!gtk_widget_get_mapped(GTK_WIDGET(window))) continue;
        GtkWidget* child = gtk_bin_get_child(GTK_BIN(window));
        if (!child || !GTK_IS_MENU(child)) continue;
        json::array labels;
        GList* entries = gtk_container_get_children(GTK_CONTAINER(child));
        for (GList* entry = entries; entry; entry = entry->next) {
            if (!GTK_IS_MENU_ITEM(entry->data) || GTK_IS_SEPARATOR_MENU_ITEM(entry->data)) continue;
            const char* label = gtk_menu_item_get_label(GTK_MENU_ITEM(entry->data));
            labels.emplace_back(label ? label : "");
        }
        g_list_free(entries);
        menus.emplace_back(std::move(labels));
    }
    g_list_free(windows);
    return menus;
}

// Empty when the shell has no window. Size and position are as GTK reports them for the window,
// without decorations.
json::object window_info(ombrilane::GtkShell& shell) {
    json::object info;
    GtkWindow* window = shell.window();
    if (!window) return info;
    int width = 0, height = 0, x = 0, y = 0;
    gtk_window_get_size(window, &width, &height);
    gtk_window_get_position(window, &x, &y);
    info["width"] = width;
    info["height"] = height;
    info["x"] = x;
    info["y"] = y;
    info["title"] = gtk_window_get_title(window);
    info["icon"] = gtk_window_get_icon(window) != nullptr;
    gboolean dark = FALSE;
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
    info["preferDark"] = static_cast<bool>(dark);
    // Where the page's (0, 0) is on the screen.
    GdkWindow* view = gtk_widget_get_window(GTK_WIDGET(shell.web_view()));
    // Stays (0, 0) when the view has no GdkWindow yet.
    int origin_x = 0, origin_y = 0;
    if (view) gdk_window_get_origin(view, &origin_x, &origin_y);
    GtkAllocation allocation;
    gtk_widget_get_allocation(GTK_WIDGET(shell.web_view()), &allocation);
    // A view with its own GdkWindow starts at that window's origin; otherwise the GdkWindow
    // belongs to a parent and the view's allocation is added: origin (100, 50) with allocation at
    // (0, 30) puts the page at (100, 80).
    info["pageX"] = origin_x + (gtk_widget_get_has_window(GTK_WIDGET(shell.web_view())) ? 0 : allocation.x);
    info["pageY"] = origin_y + (gtk_widget_get_has_window(GTK_WIDGET(shell.web_view())) ? 0 : allocation.y);
    return info;
}

// Pixels of a screenshot, [r, g, b] each, for the listed points.
json::value pixels(const json::object& request) {
    // A load failure answers {"error": ...}; missing or non-array "points" answers [].
    auto picture = ombrilane::load_image(text_of(request, "path"));
    if (!picture) return json::object{{"error", picture.error()}};
    const ombrilane::RgbaPicture rgba = ombrilane::to_rgba8(*picture);
    json::array answer;
    const json::value* points = request.if_contains("points");
    if (!points || !points->is_array()) return answer;
    for (const auto& point : points->get_array()) {
        const auto& xy = point.as_array();
        // Coordinates are truncated, so 3.7 reads column 3.
        const auto x = static_cast<std::uint32_t>(xy.at(0).to_number<double>());
        const auto y = static_cast<std::uint32_t>(xy.at(1).to_number<double>());
        // A point outside the picture gives null, keeping answers aligned with the points.
        if (x >= rgba.width || y >= rgba.height) {
            answer.emplace_back(nullptr);
            continue;
        }
        // Only red, green and blue are returned; alpha is dropped.
        const std::uint8_t* p = rgba.at(x, y);
        answer.emplace_back(json::array{p[0], p[1], p[2]});
    }
    return answer;
}

// Pictures for the scenarios: "small" (32 x 16, four colours, eight tiles) as PNG, or
// "photo" (width x height, smooth gradients with fine detail) as JPEG, as from a camera.
json::value make_fixture(const json::object& request) {
    const std::string path = text_of(request, "path");
    // Any kind other than "photo" makes the small picture.
    const std::string kind = text_of(request, "kind", "small");
    std::vector<std::uint8_t> bytes;
    if (kind == "photo") {
        // The photo defaults to 6000 x 4000.
        const auto width = static_cast<std::uint32_t>(number_of(request, "width", 6000));
        const auto height = static_cast<std::uint32_t>(number_of(request, "height", 4000));
        const auto picture = ombrilane::testing::make_picture(width, height, [&](std::uint32_t x, std::uint32_t y) {
            // Red rises left to right and green top to bottom: with width 6000, x = 3000 gives 255
            // * 3000 / 6000 = 127.
            const auto r = static_cast<std::uint8_t>(255 * x / width);
            const auto g = static_cast<std::uint8_t>(255 * y / height);
            // Blue changes every 7 columns and 5 rows and wraps at 256: x = 14, y = 5 gives (2 ^
            // 1) * 37 = 111.
            const auto b = static_cast<std::uint8_t>(((x / 7) ^ (y / 5)) * 37);
            return std::array<std::uint8_t, 4>{r, g, b, 255};
        });
        bytes = ombrilane::testing::encode_fixture(picture, ombrilane::ImageFormat::jpeg);
    } else {
        // Red marks the left half, green 200 the top half and 40 the bottom, and blue the 8-column
        // bands 8–15 and 24–31: four bands by two rows gives eight tiles of 8 x 8, e.g. (10, 3) is
        // (255, 200, 255).
        const auto picture = ombrilane::testing::make_picture(32, 16, [](std::uint32_t x, std::uint32_t y) {
            return std::array<std::uint8_t, 4>{static_cast<std::uint8_t>(x < 16 ? 255 : 0),
                                               static_cast<std::uint8_t>(y < 8 ? 200 : 40),
                                               static_cast<std::uint8_t>((x / 8) % 2 ? 255 : 0), 255};
        });
        bytes = ombrilane::testing::encode_fixture(picture, ombrilane::ImageFormat::png);
    }
    // The picture is written as binary; "bytes" gives the encoded size.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return json::object{{"path", path}, {"bytes", bytes.size()}};
}

// Samples of screen points every `interval` ms until "capture-stop", read back from the X
// server: what it presents, whoever drew it.
struct Capture {
    // GLib source id of the sampling timer; 0 while no capture runs.
    guint source = 0;
    std::vector<std::pair<int, int>> points;
    json::array samples;
};
// Only one capture exists at a time; a new "capture-start" replaces the old one.
Capture capture;

// Each tick reads one 1 x 1 pixel per point from the root window, stamped with now_ms. The timer
// repeats until "capture-stop" removes it.
gboolean capture_sample(gpointer) {
    GdkWindow* root = gdk_get_default_root_window();
    json::array pixels;
    for (const auto& [x, y] : capture.points) {
        GdkPixbuf* pixel = gdk_pixbuf_get_from_window(root, x, y, 1, 1);
        // A point the root window cannot give back is recorded as null, keeping each sample
        // aligned with the points.
        if (!pixel) {
            pixels.emplace_back(nullptr);
            continue;
        }
        // The first three bytes are red, green and blue whether or not the pixbuf has alpha.
        const guchar* rgb = gdk_pixbuf_read_pixels(pixel);
        pixels.emplace_back(json::array{rgb[0], rgb[1], rgb[2]});
        g_object_unref(pixel);
    }
    capture.samples.emplace_back(json::object{{"at", now_ms()}, {"pixels", std::move(pixels)}});
    return G_SOURCE_CONTINUE;
}

}  // namespace

// The argv pointers point into command's strings, which outlive the g_spawn_async call.
void spawn(const std::vector<std::string>& command, std::function<void(bool ok, double started, double ended)> done) {
    std::vector<gchar*> argv;
    for (const auto& part : command) argv.push_back(const_cast<gchar*>(part.c_str()));
    argv.push_back(nullptr);
    GPid pid = 0;
    GError* error = nullptr;
    const double started = now_ms();
    // DO_NOT_REAP_CHILD keeps the child for g_child_watch_add, which reaps it and reports its
    // status.
    if (!g_spawn_async(nullptr, argv.data(), nullptr,
                       static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), nullptr, nullptr,
                       &pid, &error)) {
        g_printerr("probe: cannot run %s: %s\n", command.front().c_str(), error->message);
        g_clear_error(&error);
        // A command that cannot start calls done at once, before spawn returns, with ok false.
        done(false, started, now_ms());
        return;
    }
    struct Waiting {
        std::function<void(bool, double, double)> done;
        double started;
    };
    // Waiting carries done and the start time to the watch, which frees it. ok is true only for a
    // normal exit with status 0; ended is taken when the main loop sees the exit.
    g_child_watch_add(pid, [](GPid pid, gint status, gpointer data) {
        std::unique_ptr<Waiting> waiting(static_cast<Waiting*>(data));
        g_spawn_close_pid(pid);
        waiting->done(g_spawn_check_wait_status(status, nullptr), waiting->started, now_ms());
    }, new Waiting{std::move(done), started});
}


// g_get_real_time gives wall-clock microseconds, so 1,500 µs becomes 1.5 ms.
double now_ms() { return static_cast<double>(g_get_real_time()) / 1000.0; }

// A function-local static: created on first use and shared by every caller.
Observations& observations() {
    static Observations seen;
    return seen;
}

// An unknown op answers with an error object naming it.
void run_operation(ombrilane::GtkShell& shell, const json::object& request, Answer answer) {
    const std::string op = text_of(request, "op");
    if (op == "window") {
        answer(window_info(shell));
    } else if (op == "window-set") {
        if (GtkWindow* window = shell.window()) {
            // Each pair is applied only when its first key is present; a missing "y" or "height"
            // falls back to 0, 600 or 900 as shown.
            if (request.contains("x")) gtk_window_move(window, number_of(request, "x", 0), number_of(request, "y", 0));
            if (request.contains("width")) {
                gtk_window_resize(window, number_of(request, "width", 900), number_of(request, "height", 600));
            }
        }
        answer(true);
    } else if (op == "fixture") {
        answer(make_fixture(request));
    } else if (op == "write-file") {
        const std::string path = text_of(request, "path");
        const std::string text = text_of(request, "text");
        std::error_code ec;
        // Directory errors are ignored; the answer only tells whether the file then exists.
        fs::create_directories(fs::path(path).parent_path(), ec);
        std::ofstream(path, std::ios::binary) << text;
        answer(fs::exists(path));
    } else if (op == "file") {
        // What the program wrote: its size, its first bytes and, when asked, its text; or null.
        const std::string path = text_of(request, "path");
        std::error_code ec;
        if (!fs::is_regular_file(path, ec)) {
            answer(nullptr);
            return;
        }
        const std::string text = ombrilane::testing::read_text(path);
        json::array bytes;
        // "head" holds at most the first 64 bytes, each as a number from 0 to 255.
        for (std::size_t i = 0; i < std::min<std::size_t>(text.size(), 64); ++i) bytes.emplace_back(static_cast<unsigned char>(text[i]));
        json::object file{{"size", text.size()}, {"head", bytes}};
        // Text only when asked for: binary files are not UTF-8.
        if (request.contains("text")) file["text"] = text;
        answer(file);
    } else if (op == "chooser") {
        operate_chooser(request, std::move(answer));
    } else if (op == "message-box") {
        operate_message_box(shell, request, std::move(answer));
    } else if (op == "no-message-box") {
        answer(find_window([](GtkWindow* w) { return GTK_IS_MESSAGE_DIALOG(w); }) == nullptr);
    } else if (op == "screenshot") {
        const std::string path = text_of(request, "path");
        spawn({"import", "-window", "root", path}, [answer, path](bool ok, double started, double ended) {
            answer(json::object{{"ok", ok}, {"path", path}, {"started", started}, {"ended", ended}});
        });
    } else if (op == "capture-start") {
        // Starting again stops the earlier timer and drops its samples.
        if (capture.source) g_source_remove(capture.source);
        capture = Capture{};
        for (const auto& point : request.at("points").as_array()) {
            capture.points.emplace_back(point.as_array().at(0).to_number<int>(), point.as_array().at(1).to_number<int>());
        }
        // Samples are taken every 20 ms by default.
        capture.source = g_timeout_add(static_cast<guint>(number_of(request, "interval", 20)), capture_sample, nullptr);
        answer(true);
    } else if (op == "capture-stop") {
        if (capture.source) g_source_remove(capture.source);
        capture.source = 0;
        // The samples are moved out, so a second stop answers an empty array.
        answer(std::move(capture.samples));
        } else if (op == "pixels") {
        answer(pixels(request));
    } else if (op == "xdotool") {
        std::vector<std::string> command{"xdotool"};
        // Every arg must be a JSON string.
        for (const auto& part : request.at("args").as_array()) command.emplace_back(part.as_string());
        spawn(command, [answer](bool ok, double, double) { answer(ok); });
    } else if (op == "close-window") {
        // A user's close: the window manager's delete request, not a kill.
        spawn({"wmctrl", "-c", text_of(request, "title", "Ombrilane II")},
              [answer](bool ok, double, double) { answer(ok); });
    } else if (op == "menus") {
        json::array offered;
        // "offered" lists the menus the observations recorded, and "editing" gives the WebKit
        // action ids of the editing entries, so the driver can compare them.
        for (const auto& menu : observations().context_menus) offered.emplace_back(json::value_from(menu));
        const json::array editing{WEBKIT_CONTEXT_MENU_ACTION_CUT, WEBKIT_CONTEXT_MENU_ACTION_COPY,
                                  WEBKIT_CONTEXT_MENU_ACTION_PASTE, WEBKIT_CONTEXT_MENU_ACTION_DELETE,
                                  WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL};
        answer(json::object{{"visible", visible_menus()}, {"offered", offered}, {"editing", editing},
                            {"copy", WEBKIT_CONTEXT_MENU_ACTION_COPY}});
    } else if (op == "loads") {
        answer(observations().loads_started);
    } else if (op == "stamps") {
        // Held while the stamp vectors are copied into the answer.
        std::lock_guard lock(stamp_mutex);
        answer(json::object{{"commandMessages", json::value_from(observations().command_messages)},
                            {"eventsSent", json::value_from(observations().events_sent)}});
    } else {
        answer(json::object{{"error", "unknown probe operation " + op}});
    }
}

// Appends the current wall-clock time under the same lock that "stamps" takes while reading.
void record_stamp(std::vector<double>& into) {
    std::lock_guard lock(stamp_mutex);
    into.push_back(now_ms());
}

}  // namespace probe
