#pragma once
// The real shell: one GTK window holding a WebKitGTK view that shows the packed page,
// the bridge between the page and the command dispatcher, and the shell's services.
//
// Threads: the main thread runs the window, the web view, the bridge and every GLib,
// WebKit and JavaScriptCore object. The synchronous commands run on the one command
// thread, the dialog commands on the task pool; both hand their events and answers to the
// main loop, which delivers them in the order they were made.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app.conf.h"
#include "app/dispatcher.h"
#include "app/shell.h"
#include "app/shell/command_routing.h"
#include "app/shell/main_loop_queue.h"
#include "app/shell/page_replies.h"
#include "app/shell/parted_calls.h"
#include "app/shell/text_file_writes.h"
#include "app/shell/window_state_keeper.h"
#include "common/result.h"

namespace ombrilane {

class GtkShell;

// Points where a separate test program may look in; the program itself sets none.
struct ShellHooks {
    std::function<void(GtkShell&)> on_web_view_created;  // before the start page loads
    std::function<void(GtkShell&)> on_page_loaded;       // once, when the start page has loaded
    // Main thread: a command message has come from the page, before it is read.
    std::function<void()> on_command_message;
    // The thread of the command: an event is handed over for the page.
    std::function<void(std::string_view event)> on_event_sent;
};

class GtkShell final : public Shell {
public:
    // On the main thread.
    GtkShell();
    ~GtkShell() override;
    GtkShell(const GtkShell&) = delete;
    GtkShell& operator=(const GtkShell&) = delete;

    // Start-up steps before the context exists: the services and the dispatcher.
    void register_native_dialogs();
    void register_file_system();
    void register_opener(bool open_links_on_click);
    void register_window_state();
    void install_dispatcher();

    // Creates the main window from the context, loads the page and runs the event loop
    // until the window closes; the window state is written on the way out, and a command
    // still running is let finish.
    Result<void> run(const AppContext& context, const ShellHooks& hooks = {});

    // Shell
    void send_event(std::string_view name, std::string_view payload_json) override;
    ChosenItem show_open_file_dialog(const DialogFilter& filter) override;
    ChosenItem show_save_file_dialog(const DialogFilter& filter, std::string_view preset_name) override;
    void run_on_pool(std::function<void()> task) override;

    GtkWindow* window() const { return window_; }
    WebKitWebView* web_view() const { return web_view_; }
    const WindowStateKeeper* window_states() const { return window_states_.get(); }

private:
    WebKitWebContext* create_web_context(const AppContext& context);
    WebKitUserContentManager* create_content_manager(const AppContext& context);
    void connect_window_signals();
    void connect_web_view_signals();
    void handle_command_message(JSCValue* message, WebKitScriptMessageReply* reply);
    void handle_service_message(JSCValue* message, WebKitScriptMessageReply* reply);
    void request_close();
    std::string refused_window_text() const;

    struct Services;
    std::unique_ptr<Services> services_;
    std::unique_ptr<WindowStateKeeper> window_states_;
    std::unique_ptr<Dispatcher> dispatcher_;
    MainLoopQueue main_loop_;
    PageReplies replies_;
    PartedCalls parted_calls_;
    std::unique_ptr<CommandRouting> routing_;
    GThreadPool* pool_ = nullptr;
    GtkWindow* window_ = nullptr;
    WebKitWebView* web_view_ = nullptr;
    std::string title_;
    std::string window_label_;
    bool calls_granted_ = false;  // the permissions grant this window the bridge
    bool zoom_hotkeys_ = false;
    ShellHooks hooks_;
    bool page_loaded_ = false;  // the start page has finished loading once
    bool page_ready_ = false;   // a page with the user's work is shown (not after its process ended)
    bool close_requested_ = false;
};

}  // namespace ombrilane
