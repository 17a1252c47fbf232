#include "app/shell/gtk_shell.h"

#include <boost/json.hpp>

#include <iostream>

#include "app/shell/bridge_script.h"
#include "app/shell/link_opener.h"
#include "app/shell/native_dialogs.h"
#include "app/shell/service_requests.h"
#include "app/shell/uri_schemes.h"
#include "app/shell/window_state.h"

namespace ombrilane {

struct GtkShell::Services {
    bool native_dialogs = false;
    bool file_system = false;
    bool opener = false;
    bool open_links_on_click = false;
    SavedPathAllowList saved_paths;
};

namespace {

bool on_main_thread() { return g_main_context_is_owner(g_main_context_default()); }

// Runs `work` on the main loop (at once when already there).
void on_main_loop(std::function<void()> work) {
    if (on_main_thread()) {
        work();
        return;
    }
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(work)),
        [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// One pending answer to the page. Answered at most once, always on the main loop.
class PageReply {
public:
    PageReply(WebKitScriptMessageReply* reply, JSCContext* context)
        : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}
    ~PageReply() {
        webkit_script_message_reply_unref(reply_);
        g_object_unref(context_);
    }
    PageReply(const PageReply&) = delete;
    PageReply& operator=(const PageReply&) = delete;

    void answer(const DispatchAnswer& answer) {
        if (answered_) return;
        answered_ = true;
        if (answer) {
            GBytes* bytes = g_bytes_new(answer->data(), answer->size());
            JSCValue* value = jsc_value_new_string_from_bytes(context_, bytes);
            webkit_script_message_reply_return_value(reply_, value);
            g_object_unref(value);
            g_bytes_unref(bytes);
        } else {
            webkit_script_message_reply_return_error_message(reply_, answer.error().c_str());
        }
    }

private:
    WebKitScriptMessageReply* reply_;
    JSCContext* context_;
    bool answered_ = false;
};

std::optional<std::string> string_property(JSCValue* object, const char* name) {
    JSCValue* value = jsc_value_object_get_property(object, name);
    std::optional<std::string> text;
    if (value && jsc_value_is_string(value)) {
        gchar* raw = jsc_value_to_string(value);
        text = raw;
        g_free(raw);
    }
    if (value) g_object_unref(value);
    return text;
}

std::string json_string(std::string_view text) {
    return boost::json::serialize(boost::json::string(boost::json::string_view(text.data(), text.size())));
}

GdkPixbuf* window_icon(const AppContext& context) {
    const int size = AppContext::window_icon_size;
    if (context.window_icon_rgba.size() != static_cast<std::size_t>(size * size * 4)) return nullptr;
    GBytes* bytes = g_bytes_new_static(context.window_icon_rgba.data(), context.window_icon_rgba.size());
    GdkPixbuf* icon = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, size, size, size * 4);
    g_bytes_unref(bytes);
    return icon;
}

bool is_own_page(const char* uri) {
    if (!uri) return false;
    const std::string_view text(uri);
    return text == "about:blank" || text.starts_with(std::string(PAGE_ORIGIN) + "/") || text == PAGE_ORIGIN;
}

}  // namespace

GtkShell::GtkShell() : services_(std::make_unique<Services>()) {}

GtkShell::~GtkShell() {
    if (pool_) g_thread_pool_free(pool_, FALSE, FALSE);
}

void GtkShell::register_native_dialogs() { services_->native_dialogs = true; }
void GtkShell::register_file_system() { services_->file_system = true; }

void GtkShell::register_opener(bool open_links_on_click) {
    services_->opener = true;
    services_->open_links_on_click = open_links_on_click;
}

void GtkShell::register_window_state() {
    window_states_ = std::make_unique<WindowStateKeeper>(window_state_file_path(APP_IDENTIFIER));
    window_states_->load();
}

void GtkShell::install_dispatcher() {
    dispatcher_ = std::make_unique<Dispatcher>(*this);
    // Unlimited threads: every dialog command holds its thread while the user chooses.
    pool_ = g_thread_pool_new(
        [](gpointer data, gpointer) {
            std::unique_ptr<std::function<void()>> task(static_cast<std::function<void()>*>(data));
            (*task)();
        },
        nullptr, -1, FALSE, nullptr);
}

void GtkShell::send_event(std::string_view name, std::string_view payload_json) {
    std::string script = "window.__OMBRILANE__&&window.__OMBRILANE__.__emit(" + json_string(name) + "," +
                         std::string(payload_json) + ");";
    on_main_loop([this, script = std::move(script)] {
        if (!web_view_) return;
        webkit_web_view_evaluate_javascript(web_view_, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                            nullptr, nullptr, nullptr, nullptr);
    });
}

ChosenItem GtkShell::show_open_file_dialog(const DialogFilter& filter) {
    if (!services_->native_dialogs) return std::nullopt;
    FileDialogRequest request;
    request.filters = {filter};
    return show_file_dialog_and_wait(request);
}

ChosenItem GtkShell::show_save_file_dialog(const DialogFilter& filter, std::string_view preset_name) {
    if (!services_->native_dialogs) return std::nullopt;
    FileDialogRequest request;
    request.save = true;
    request.filters = {filter};
    request.preset_name = std::string(preset_name);
    return show_file_dialog_and_wait(request);
}

void GtkShell::run_on_pool(std::function<void()> task) {
    if (!pool_) {
        task();
        return;
    }
    g_thread_pool_push(pool_, new std::function<void()>(std::move(task)), nullptr);
}

void GtkShell::handle_command_message(JSCValue* message, WebKitScriptMessageReply* reply) {
    auto page_reply = std::make_shared<PageReply>(reply, jsc_value_get_context(message));
    std::optional<std::string> command;
    std::optional<std::string> args;
    if (jsc_value_is_object(message)) {
        command = string_property(message, "cmd");
        args = string_property(message, "args");
    }
    if (!command || !args) {
        page_reply->answer(failure("Invalid message: expected {cmd, args} with the arguments as JSON text"));
        return;
    }
    if (!dispatcher_) {
        page_reply->answer(failure("Command " + *command + " not found"));
        return;
    }
    dispatcher_->dispatch(*command, *args, [page_reply](DispatchAnswer answer) {
        on_main_loop([page_reply, answer = std::move(answer)] { page_reply->answer(answer); });
    });
}

void GtkShell::handle_service_message(JSCValue* message, WebKitScriptMessageReply* reply) {
    auto page_reply = std::make_shared<PageReply>(reply, jsc_value_get_context(message));
    if (!jsc_value_is_string(message)) {
        page_reply->answer(failure("Invalid message: expected JSON text"));
        return;
    }
    gchar* raw = jsc_value_to_string(message);
    auto call = parse_service_call(raw ? raw : "");
    g_free(raw);
    if (!call) {
        page_reply->answer(failure(call.error()));
        return;
    }

    if (auto* save = std::get_if<SaveDialogCall>(&*call)) {
        if (!services_->native_dialogs) {
            page_reply->answer(failure("The dialog service is not available"));
            return;
        }
        Services* services = services_.get();
        show_file_dialog(save->dialog, [page_reply, services](ChosenItem item) {
            // Only a local path can be written later; anything else counts as no choice.
            if (!item || !item->starts_with('/')) {
                page_reply->answer(std::string("null"));
                return;
            }
            services->saved_paths.allow(*item);
            page_reply->answer(json_string(*item));
        });
    } else if (auto* write = std::get_if<WriteTextFileCall>(&*call)) {
        if (!services_->file_system) {
            page_reply->answer(failure("The file-system service is not available"));
            return;
        }
        auto error = write_allowed_text_file(services_->saved_paths, write->path, write->contents);
        page_reply->answer(error ? DispatchAnswer(failure(*error)) : DispatchAnswer(std::string("null")));
    } else if (auto* open = std::get_if<OpenUrlCall>(&*call)) {
        if (!services_->opener) {
            page_reply->answer(failure("The opener service is not available"));
            return;
        }
        auto error = open_url_with_system(open->url);
        page_reply->answer(error ? DispatchAnswer(failure(*error)) : DispatchAnswer(std::string("null")));
    }
}

WebKitWebContext* GtkShell::create_web_context(const AppContext& context) {
    // Local storage (the page's settings) lives in the program's own data folder.
    const std::string data_folder = std::string(g_get_user_data_dir()) + "/" + context.identifier;
    const std::string cache_folder = std::string(g_get_user_cache_dir()) + "/" + context.identifier;
    WebKitWebsiteDataManager* data_manager = webkit_website_data_manager_new(
        "base-data-directory", data_folder.c_str(), "base-cache-directory", cache_folder.c_str(), nullptr);
    WebKitWebContext* web_context = webkit_web_context_new_with_website_data_manager(data_manager);
    g_object_unref(data_manager);
    // The page shows pictures from anywhere; its web process runs confined.
    webkit_web_context_set_sandbox_enabled(web_context, TRUE);
    register_page_scheme(web_context, context);
    register_asset_scheme(web_context);
    return web_context;
}

WebKitUserContentManager* GtkShell::create_content_manager() {
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    const std::string script(bridge_script());
    WebKitUserScript* user_script = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                           WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr,
                                                           nullptr);
    webkit_user_content_manager_add_script(content, user_script);
    webkit_user_script_unref(user_script);

    const std::string command_handler(COMMAND_MESSAGE_HANDLER);
    const std::string service_handler(SERVICE_MESSAGE_HANDLER);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, command_handler.c_str(), nullptr);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, service_handler.c_str(), nullptr);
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

Result<void> GtkShell::run(const AppContext& context, const ShellHooks& hooks) {
    hooks_ = hooks;
    if (!gtk_init_check(nullptr, nullptr)) {
        const char* display = g_getenv("DISPLAY");
        return failure(std::string("cannot open the display") + (display ? std::string(" ") + display : ""));
    }
    if (context.windows.empty()) return failure("no window is configured");
    const WindowDescription& description = context.main_window();
    g_set_prgname(context.package.package_name.c_str());
    g_set_application_name(context.product_name.c_str());

    window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(window_, description.title.c_str());
    gtk_window_set_default_size(window_, description.width, description.height);
    GdkGeometry limits{};
    limits.min_width = description.min_width;
    limits.min_height = description.min_height;
    gtk_window_set_geometry_hints(window_, nullptr, &limits, GDK_HINT_MIN_SIZE);
    gtk_window_set_resizable(window_, description.resizable);
    gtk_window_set_decorated(window_, description.decorated);
    gtk_window_set_accept_focus(window_, description.focus);
    gtk_window_set_focus_on_map(window_, description.focus);
    if (GdkPixbuf* icon = window_icon(context)) {
        gtk_window_set_icon(window_, icon);
        g_object_unref(icon);
    }
    if (window_states_) window_states_->attach(window_, description.label);
    g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
        auto* shell = static_cast<GtkShell*>(data);
        shell->window_ = nullptr;
        shell->web_view_ = nullptr;
        gtk_main_quit();
    }), this);

    WebKitWebContext* web_context = create_web_context(context);
    WebKitUserContentManager* content = create_content_manager();
    web_view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context,
                                             "user-content-manager", content, nullptr));
    g_object_unref(content);
    g_object_unref(web_context);

    // Only the program's own page runs here: links elsewhere and dropped files do not
    // replace it, and it opens no further windows.
    g_signal_connect(web_view_, "decide-policy",
                     G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                    gpointer) -> gboolean {
                         if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
                         auto* action = webkit_navigation_policy_decision_get_navigation_action(
                             WEBKIT_NAVIGATION_POLICY_DECISION(decision));
                         const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
                         if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_own_page(uri)) return FALSE;
                         webkit_policy_decision_ignore(decision);
                         return TRUE;
                     }),
                     nullptr);
    g_signal_connect(web_view_, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
        auto* shell = static_cast<GtkShell*>(data);
        if (event != WEBKIT_LOAD_FINISHED || shell->page_loaded_) return;
        shell->page_loaded_ = true;
        if (shell->hooks_.on_page_loaded) shell->hooks_.on_page_loaded(*shell);
    }), this);
    g_signal_connect(web_view_, "web-process-terminated",
                     G_CALLBACK(+[](WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer) {
                         std::cerr << "ombrilane-ii: the page's process ended (reason " << static_cast<int>(reason)
                                   << "); reloading the page\n";
                         webkit_web_view_reload(view);
                     }),
                     nullptr);

    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(web_view_));
    if (hooks_.on_web_view_created) hooks_.on_web_view_created(*this);
    const std::string start = std::string(PAGE_ORIGIN) + "/" + description.start_page;
    webkit_web_view_load_uri(web_view_, start.c_str());
    gtk_widget_grab_focus(GTK_WIDGET(web_view_));
    if (description.visible) gtk_widget_show_all(GTK_WIDGET(window_));

    gtk_main();

    // Errors while writing the window state are not the user's concern.
    if (window_states_) window_states_->save();
    return {};
}

}  // namespace ombrilane
