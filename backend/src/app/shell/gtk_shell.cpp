/*
 * Builds one GTK window holding a WebKitGTK view, loads the page from its own origin and runs the
 * GTK main loop until the window is destroyed. Page messages arrive through two script-message
 * handlers: command messages are checked against the window's grant, gathered when sent in parts
 * and passed to the command routing, while service messages run the save dialog, the text-file
 * write or the URL opener directly. Each answer goes back through the kept replies, and events are
 * posted to the main loop queue and evaluated as script in the view. The register_ and install_
 * calls come before run, which reads what they set.
 */
#include "app/shell/gtk_shell.h"

#include <boost/json.hpp>

#include <iostream>

#include "app/shell/asset_scope.h"
#include "app/shell/bridge_messages.h"
#include "app/shell/bridge_script.h"
#include "app/shell/link_opener.h"
#include "app/shell/native_dialogs.h"
#include "app/shell/page_guards.h"
#include "app/shell/script_dialogs.h"
#include "app/shell/service_requests.h"
#include "app/shell/uri_schemes.h"
#include "app/shell/window_state.h"
#include "app/shell/zoom_keys.h"

namespace ombrilane {

// Flags set by the register_ calls and read by the message handlers; a service whose flag is false
// answers with a failure or no choice. saved_paths collects each local path the save dialog
// returns and is given to the file write and to the asset scope.
struct GtkShell::Services {
    bool native_dialogs = false;
    bool file_system = false;
    bool opener = false;
    bool open_links_on_click = false;
    SavedPathAllowList saved_paths;
    // From the configuration, once the window is made.
    std::optional<AssetScope> asset_scope;
    std::vector<std::string> opener_scope;
};

namespace {

std::string json_string(std::string_view text) {
    // Serialising a Boost.JSON string gives a quoted, escaped literal, so a"b becomes "a\"b"; the
    // result can be pasted into script text or returned as a JSON answer.
    return boost::json::serialize(boost::json::string(boost::json::string_view(text.data(), text.size())));
}

GdkPixbuf* window_icon(const AppContext& context) {
    const int size = AppContext::kWindowIconSize;
    // The bytes must be exactly size by size pixels of four RGBA bytes each, rows packed with no
    // padding (rowstride size * 4); any other length gives no icon.
    if (context.window_icon_rgba.size() != static_cast<std::size_t>(size * size * 4)) return nullptr;
    // g_bytes_new_static wraps the context's bytes without copying them; the pixbuf holds its own
    // reference to the GBytes, so the unref below drops only this function's.
    GBytes* bytes = g_bytes_new_static(context.window_icon_rgba.data(), context.window_icon_rgba.size());
    GdkPixbuf* icon = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, size, size, size * 4);
    g_bytes_unref(bytes);
    return icon;
}

bool is_own_page(const char* uri) {
    if (!uri) return false;
    const std::string_view text(uri);
    // A URI that merely starts with the origin's text, followed by more host characters instead of
    // a slash, is not the own page.
    return text == "about:blank" || text.starts_with(std::string(kPageOrigin) + "/") || text == kPageOrigin;
}

}  // namespace

GtkShell::GtkShell() : services_(std::make_unique<Services>()) {}

GtkShell::~GtkShell() {
    // The accepted synchronous commands are run to their end here, in the body, while the
    // dispatcher and the queue they answer through still exist.
    if (routing_) routing_->finish();
    if (pool_) g_thread_pool_free(pool_, FALSE, FALSE);
}

void GtkShell::register_native_dialogs() { services_->native_dialogs = true; }
void GtkShell::register_file_system() { services_->file_system = true; }

void GtkShell::register_opener(bool open_links_on_click) {
    services_->opener = true;
    services_->open_links_on_click = open_links_on_click;
}

void GtkShell::register_window_state() {
    // The saved states are read now, before run, so that attach can replace the configured look
    // with a saved one.
    window_states_ = std::make_unique<WindowStateKeeper>(window_state_file_path(kAppIdentifier));
    window_states_->load();
}

void GtkShell::install_dispatcher() {
    // The dispatcher gets this shell as its Shell, so its commands reach send_event, the file
    // dialogs and run_on_pool.
    dispatcher_ = std::make_unique<Dispatcher>(*this);
    routing_ = std::make_unique<CommandRouting>(*dispatcher_, main_loop_);
    // Unlimited threads: every dialog command holds its thread while the user chooses.
    pool_ = g_thread_pool_new(
        [](gpointer data, gpointer) {
            // Takes back ownership of the std::function that run_on_pool put on the heap, so it is
            // deleted once it has run.
            std::unique_ptr<std::function<void()>> task(static_cast<std::function<void()>*>(data));
            (*task)();
        },
        nullptr, -1, FALSE, nullptr);
}

void GtkShell::send_event(std::string_view name, std::string_view payload_json) {
    // The hook sees only the name, on the thread that sends the event.
    if (hooks_.on_event_sent) hooks_.on_event_sent(name);
    // With name "progress" and payload {"done":3} the script is
    // window.__OMBRILANE__&&window.__OMBRILANE__.__emit("progress",{"done":3}); the payload is
    // pasted as given, so it must already be JSON text, and the guard drops the event when the
    // bridge object is not defined.
    std::string script = "window.__OMBRILANE__&&window.__OMBRILANE__.__emit(" + json_string(name) + "," +
                         std::string(payload_json) + ");";
    // After the events the command sent before, and before its answer.
    main_loop_.post([this, script = std::move(script)] {
        // The destroy handler clears web_view_, so an event that reaches the queue after the
        // window is gone is dropped.
        if (!web_view_) return;
        // No callback is passed, so the script's result and any error it throws are not read.
        webkit_web_view_evaluate_javascript(web_view_, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                            nullptr, nullptr, nullptr, nullptr);
    });
}

ChosenItem GtkShell::show_open_file_dialog(const DialogFilter& filter) {
    // Without the dialog service the answer is no choice, the same as a cancelled dialog; the main
    // loop queue is passed along with the request.
    if (!services_->native_dialogs) return std::nullopt;
    FileDialogRequest request;
    request.filters = {filter};
    return show_file_dialog_and_wait(request, main_loop_);
}

ChosenItem GtkShell::show_save_file_dialog(const DialogFilter& filter, std::string_view preset_name) {
    if (!services_->native_dialogs) return std::nullopt;
    FileDialogRequest request;
    request.save = true;
    request.filters = {filter};
    request.preset_name = std::string(preset_name);
    return show_file_dialog_and_wait(request, main_loop_);
}

void GtkShell::run_on_pool(std::function<void()> task) {
    // Before install_dispatcher there is no pool, so the task then runs at once on the caller's
    // thread.
    if (!pool_) {
        task();
        return;
    }
    // The pool passes a raw pointer to its function, so the task is moved onto the heap and freed
    // there after it runs.
    g_thread_pool_push(pool_, new std::function<void()>(std::move(task)), nullptr);
}

void GtkShell::handle_command_message(JSCValue* message, WebKitScriptMessageReply* reply) {
    if (hooks_.on_command_message) hooks_.on_command_message();
    // The reply is kept first, so each path below, the refusals included, answers it through this
    // id.
    const PageReplies::Id id = replies_.keep(reply, jsc_value_get_context(message));
    // A window without the grant gets a failure for every command, before the message is read.
    if (!calls_granted_) {
        replies_.answer(id, failure(refused_window_text()));
        return;
    }
    auto read = read_command_message(message, main_loop_);
    if (!read) {
        replies_.answer(id, failure(read.error()));
        return;
    }
    if (!routing_) {
        replies_.answer(id, failure("Command " + read->command + " not found"));
        return;
    }
    std::vector<OwnedText> args;
    if (read->part) {
        // The result is an error, no arguments yet for an earlier part, or the whole list of parts
        // once the last one has come.
        auto gathered = parted_calls_.add(read->command, *read->part, std::move(read->args));
        if (!gathered) {
            replies_.answer(id, failure(gathered.error()));
            return;
        }
        // An earlier part: answered at once; the call's answer goes to its last part.
        if (!*gathered) {
            replies_.answer(id, std::string("null"));
            return;
        }
        args = std::move(**gathered);
    } else {
        // A call sent whole goes on as a list of one part.
        args.push_back(std::move(read->args));
    }
    routing_->call(std::move(read->command), std::move(args),
                   [this, id](DispatchAnswer answer) { replies_.answer(id, answer); });
}

void GtkShell::handle_service_message(JSCValue* message, WebKitScriptMessageReply* reply) {
    const PageReplies::Id id = replies_.keep(reply, jsc_value_get_context(message));
    if (!calls_granted_) {
        replies_.answer(id, failure(refused_window_text()));
        return;
    }
    // A service message must be a string; its text is copied out of the JavaScript value before it
    // is parsed.
    if (!jsc_value_is_string(message)) {
        replies_.answer(id, failure("Invalid message: expected JSON text"));
        return;
    }
    const OwnedText text = string_value_text(message, main_loop_);
    auto call = parse_service_call(text.view());
    if (!call) {
        replies_.answer(id, failure(call.error()));
        return;
    }

    if (auto* save = std::get_if<SaveDialogCall>(&*call)) {
        if (!services_->native_dialogs) {
            replies_.answer(id, failure("The dialog service is not available"));
            return;
        }
        // The reply stays kept until the user has chosen; the answer is given in this callback.
        show_file_dialog(save->dialog, [this, id](ChosenItem item) {
            // Only a local path can be written later; anything else counts as no choice.
            if (!item || !item->starts_with('/')) {
                replies_.answer(id, std::string("null"));
                return;
            }
            // The chosen path joins the list the file write checks against, and the page receives
            // it as a quoted JSON string.
            services_->saved_paths.allow(*item);
            replies_.answer(id, json_string(*item));
        });
    } else if (auto* write = std::get_if<WriteTextFileCall>(&*call)) {
        if (!services_->file_system) {
            replies_.answer(id, failure("The file-system service is not available"));
            return;
        }
        // An error text becomes a failure; no error becomes the answer "null".
        auto error = write_allowed_text_file(services_->saved_paths, write->path, write->contents);
        replies_.answer(id, error ? DispatchAnswer(failure(*error)) : DispatchAnswer(std::string("null")));
    } else if (auto* open = std::get_if<OpenUrlCall>(&*call)) {
        if (!services_->opener) {
            replies_.answer(id, failure("The opener service is not available"));
            return;
        }
        // The opener scope from the permissions goes along with the URL.
        auto error = open_url_with_system(open->url, services_->opener_scope);
        replies_.answer(id, error ? DispatchAnswer(failure(*error)) : DispatchAnswer(std::string("null")));
    }
}

WebKitWebContext* GtkShell::create_web_context(const AppContext& context) {
    // Local storage (the page's settings) lives in the program's own data folder, unless
    // the window is private: then nothing is kept beyond the run.
    WebKitWebsiteDataManager* data_manager = nullptr;
    // An ephemeral manager keeps the page's storage in memory only, for this run.
    if (context.main_window().incognito) {
        data_manager = webkit_website_data_manager_new_ephemeral();
    } else {
        // With identifier "app", the data lives in the user data folder under "app" and the cache
        // in the user cache folder under "app".
        const std::string data_folder = std::string(g_get_user_data_dir()) + "/" + context.identifier;
        const std::string cache_folder = std::string(g_get_user_cache_dir()) + "/" + context.identifier;
        data_manager = webkit_website_data_manager_new("base-data-directory", data_folder.c_str(),
                                                       "base-cache-directory", cache_folder.c_str(), nullptr);
    }
    WebKitWebContext* web_context = webkit_web_context_new_with_website_data_manager(data_manager);
    // The web context holds its own reference to the manager, so this one is dropped.
    g_object_unref(data_manager);
    // The page shows pictures from anywhere; its web process runs confined.
    webkit_web_context_set_sandbox_enabled(web_context, TRUE);
    register_page_scheme(web_context, context);
    // run sets asset_scope before calling this; it is dereferenced without a check.
    register_asset_scheme(web_context, *services_->asset_scope);
    return web_context;
}

WebKitUserContentManager* GtkShell::create_content_manager(const AppContext& context) {
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // Each start script goes into the top frame only, at document start, so it runs before the
    // page's own scripts.
    for (const std::string_view text : page_start_scripts(context.security)) {
        const std::string script(text);
        WebKitUserScript* user_script =
            webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(content, user_script);
        // The content manager holds its own reference to the script.
        webkit_user_script_unref(user_script);
    }

    const std::string command_handler(kCommandMessageHandler);
    const std::string service_handler(kServiceMessageHandler);
    // Registered with reply: each message brings a reply object, answered later through replies_.
    webkit_user_content_manager_register_script_message_handler_with_reply(content, command_handler.c_str(), nullptr);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, service_handler.c_str(), nullptr);
    // The handler name is the signal's detail, so each callback gets only its own handler's
    // messages; returning TRUE tells WebKit the reply will be answered.
    g_signal_connect(content, ("script-message-with-reply-received::" + command_handler).c_str(),
                     G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                                    gpointer data) -> gboolean {
                         static_cast<GtkShell*>(data)->handle_command_message(message, reply);
                         return TRUE;
                     }),
                     this);
    g_signal_connect(content, ("script-message-with-reply-received::" + service_handler).c_str(),
                     G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                                    gpointer data) -> gboolean {
                         static_cast<GtkShell*>(data)->handle_service_message(message, reply);
                         return TRUE;
                     }),
                     this);
    return content;
}

std::string GtkShell::refused_window_text() const {
    return "The window " + window_label_ + " is not granted the program's commands and services";
}

// A user's close goes through the page, so that its unload handlers save what they save;
// the window goes when the view closes. With no page to ask, or when the page has not
// answered a first request, it goes at once.
void GtkShell::request_close() {
    // Clicking close again while the page has not answered the first request finds
    // close_requested_ set and destroys the window at once.
    if (!window_) return;
    if (!web_view_ || !page_ready_ || close_requested_) {
        gtk_widget_destroy(GTK_WIDGET(window_));
        return;
    }
    close_requested_ = true;
    webkit_web_view_try_close(web_view_);
}

void GtkShell::connect_window_signals() {
    // Returning TRUE stops GTK from destroying the window itself; request_close decides when it
    // goes.
    g_signal_connect(window_, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
        static_cast<GtkShell*>(data)->request_close();
        return TRUE;
    }), this);
    g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
        auto* shell = static_cast<GtkShell*>(data);
        // Both pointers are cleared so events queued later and late signals find no window or
        // view; gtk_main_quit then ends the loop in run.
        shell->window_ = nullptr;
        shell->web_view_ = nullptr;
        gtk_main_quit();
    }), this);
    // Before the page sees them: a reload key would throw away the user's work, and the
    // zoom keys are the shell's when the window has them.
    g_signal_connect(window_, "key-press-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEventKey* event, gpointer data) -> gboolean {
                         auto* shell = static_cast<GtkShell*>(data);
                         const auto state = static_cast<GdkModifierType>(event->state);
                         // A reload key is always swallowed, whether or not the window has zoom
                         // keys.
                         if (is_reload_key(event->keyval, state)) return TRUE;
                         const ZoomKey zoom = shell->zoom_hotkeys_ ? zoom_key(event->keyval, state) : ZoomKey::none;
                         // FALSE passes the key on to the view and the page.
                         if (zoom == ZoomKey::none || !shell->web_view_) return FALSE;
                         webkit_web_view_set_zoom_level(
                             shell->web_view_, zoomed_level(webkit_web_view_get_zoom_level(shell->web_view_), zoom));
                         return TRUE;
                     }),
                     this);
}

void GtkShell::connect_web_view_signals() {
    // Only the program's own page runs here: links elsewhere and dropped files do not
    // replace it, it opens no further windows, and once loaded it is not reloaded.
    g_signal_connect(web_view_, "decide-policy",
                     G_CALLBACK(+[](WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                    gpointer data) -> gboolean {
                         // Responses to loads keep the default handling; a new-window decision
                         // never passes the check below, so it is always ignored.
                         if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
                         auto* shell = static_cast<GtkShell*>(data);
                         auto* action = webkit_navigation_policy_decision_get_navigation_action(
                             WEBKIT_NAVIGATION_POLICY_DECISION(decision));
                         const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
                         // Before the first load the view has no URI; it is given to
                         // navigation_allowed as an empty text.
                         const char* current = webkit_web_view_get_uri(view);
                         if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_own_page(uri) &&
                             navigation_allowed(webkit_navigation_action_get_navigation_type(action),
                                                shell->page_ready_, current ? current : "", uri)) {
                             // FALSE leaves the default decision to WebKit, which lets the load go
                             // on; ignore with TRUE refuses it.
                             return FALSE;
                         }
                         webkit_policy_decision_ignore(decision);
                         return TRUE;
                     }),
                     this);
    g_signal_connect(web_view_, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
        auto* shell = static_cast<GtkShell*>(data);
        // A new page: the parts of the old one's calls will not be completed.
        if (event == WEBKIT_LOAD_STARTED) shell->parted_calls_.clear();
        if (event != WEBKIT_LOAD_FINISHED) return;
        // page_ready_ is set after every finished load, reloads included; page_loaded_ guards the
        // hook so it fires only for the first.
        shell->page_ready_ = true;
        if (shell->page_loaded_) return;
        shell->page_loaded_ = true;
        if (shell->hooks_.on_page_loaded) shell->hooks_.on_page_loaded(*shell);
    }), this);
    g_signal_connect(web_view_, "web-process-terminated",
                     G_CALLBACK(+[](WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
                         auto* shell = static_cast<GtkShell*>(data);
                         if (!shell->window_) return;
                         // The vanished page can no longer answer a close request, so with one
                         // pending the window goes now.
                         shell->page_ready_ = false;
                         shell->parted_calls_.clear();
                         if (shell->close_requested_) {
                             gtk_widget_destroy(GTK_WIDGET(shell->window_));
                             return;
                         }
                         std::cerr << "ombrilane-ii: the page's process ended (reason " << static_cast<int>(reason)
                                   << "); reloading the page\n";
                         // The reload's finished load sets page_ready_ again.
                         webkit_web_view_reload(view);
                     }),
                     this);
    // The view closes when the page accepts try_close, and only then does the window go.
    g_signal_connect(web_view_, "close", G_CALLBACK(+[](WebKitWebView*, gpointer data) {
        auto* shell = static_cast<GtkShell*>(data);
        if (shell->window_) gtk_widget_destroy(GTK_WIDGET(shell->window_));
    }), this);
    // Navigation and reload entries would throw the work away; a field keeps its editing
    // entries, and where none applies no menu shows.
    g_signal_connect(web_view_, "context-menu",
                     G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu* menu, WebKitHitTestResult*, gpointer) -> gboolean {
                         return !keep_editing_entries(menu);
                     }),
                     nullptr);
    g_signal_connect(web_view_, "script-dialog",
                     G_CALLBACK(+[](WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) -> gboolean {
                         auto* shell = static_cast<GtkShell*>(data);
                         if (!shell->window_) return FALSE;
                         // The page asks before it goes: that answer is the user's, so a
                         // later close request asks again.
                         if (webkit_script_dialog_get_dialog_type(dialog) == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) {
                             shell->close_requested_ = false;
                         }
                         // The dialog is shown over this window, under the window's title.
                         show_script_dialog(shell->window_, shell->title_, dialog);
                         return TRUE;
                     }),
                     this);
}

Result<void> GtkShell::run(const AppContext& context, const ShellHooks& hooks) {
    hooks_ = hooks;
    if (!gtk_init_check(nullptr, nullptr)) {
        const char* display = g_getenv("DISPLAY");
        // Without a display GTK cannot start; the message adds DISPLAY when it is set, as in
        // "cannot open the display :0".
        return failure(std::string("cannot open the display") + (display ? std::string(" ") + display : ""));
    }
    // Checked before main_window() is read.
    if (context.windows.empty()) return failure("no window is configured");
    const WindowDescription& description = context.main_window();
    g_set_prgname(context.package.package_name.c_str());
    g_set_application_name(context.product_name.c_str());
    title_ = description.title;
    window_label_ = description.label;
    // Looked up by the main window's label; without the grant every bridge message is answered
    // with refused_window_text.
    calls_granted_ = context.permissions.grants(description.label);
    zoom_hotkeys_ = description.zoom_hotkeys;
    // The scope is given a pointer to saved_paths, not a copy, so it sees the paths allowed later
    // by save dialogs.
    services_->asset_scope.emplace(context.security.asset_scope, user_scope_folders(context.identifier),
                                   &services_->saved_paths);
    services_->opener_scope = context.permissions.opener_scope;
    // The page is dark; so are the dialogs, pop-ups and choosers around it.
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);

    window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(window_, description.title.c_str());
    gtk_window_set_default_size(window_, description.width, description.height);
    GdkGeometry limits{};
    limits.min_width = description.min_width;
    limits.min_height = description.min_height;
    // Only the minimum size is hinted; the other fields of the zeroed geometry are not read.
    gtk_window_set_geometry_hints(window_, nullptr, &limits, GDK_HINT_MIN_SIZE);
    gtk_window_set_resizable(window_, description.resizable);
    gtk_window_set_decorated(window_, description.decorated);
    gtk_window_set_accept_focus(window_, description.focus);
    gtk_window_set_focus_on_map(window_, description.focus);
    gtk_window_set_keep_above(window_, description.always_on_top);
    gtk_window_set_skip_taskbar_hint(window_, description.skip_taskbar);
    if (description.maximized) gtk_window_maximize(window_);
    if (description.fullscreen) gtk_window_fullscreen(window_);
    if (GdkPixbuf* icon = window_icon(context)) {
        gtk_window_set_icon(window_, icon);
        // The window holds its own reference to the icon.
        g_object_unref(icon);
    }
    // After the configured state, which a saved one replaces; first among the handlers,
    // so that the keeper takes the window's last look before a close.
    if (window_states_) window_states_->attach(window_, description.label);
    connect_window_signals();

    WebKitWebContext* web_context = create_web_context(context);
    WebKitUserContentManager* content = create_content_manager(context);
    web_view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context,
                                             "user-content-manager", content, nullptr));
    // The view holds its own references to the content manager and the web context, so both are
    // dropped here.
    g_object_unref(content);
    g_object_unref(web_context);
    // The page is flat 2D: canvases, images and text. Composited, the view draws and sends
    // the whole window for the smallest change (a step of the unsaved-changes pulse costs a
    // full frame: some 14 % of a core idle under software rendering, against 1.5 % drawn
    // directly).
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(web_view_),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    connect_web_view_signals();
    if (description.shell_handles_drops) refuse_outside_drops(GTK_WIDGET(web_view_));

    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(web_view_));
    if (hooks_.on_web_view_created) hooks_.on_web_view_created(*this);
    // A start page of "index.html" gives the origin plus "/index.html", which is_own_page accepts.
    const std::string start = std::string(kPageOrigin) + "/" + description.start_page;
    webkit_web_view_load_uri(web_view_, start.c_str());
    gtk_widget_grab_focus(GTK_WIDGET(web_view_));
    // A window that is not visible still loads and runs its page.
    if (description.visible) gtk_widget_show_all(GTK_WIDGET(window_));

    // Blocks until the destroy handler calls gtk_main_quit.
    gtk_main();

    // Errors while writing the window state are not the user's concern.
    if (window_states_) window_states_->save();
    // A command that writes files is let finish: its files are never left half-written.
    if (routing_) routing_->finish();
    return {};
}

}  // namespace ombrilane
