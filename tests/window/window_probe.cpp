// Drives the real shell under a display: loads the packed page, then runs one page
// scenario (a script from scenarios/) that works the page like a user and asks the probe
// for what lies outside the page (dialogs, keys, screenshots, the window manager).
//   ombrilane-window-probe SCENARIO.js WORK_FOLDER [KEY=VALUE ...]
// Test program only: the shipped program has none of this.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <boost/json.hpp>

#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "app/shell/startup_with_shell.h"
#include "probe_ops.h"
#include "support/test_pictures.h"

namespace fs = std::filesystem;
namespace json = boost::json;
using ombrilane::GtkShell;

namespace {

// State of the single run, filled by main from the arguments and read by the shell hooks and the
// signal callbacks, whose user data is the shell rather than this.
struct Run {
    fs::path scenario;
    fs::path work;
    json::object params;
    // Every check that failed, in order; main returns 1 when any is present.
    std::vector<std::string> failures;
    // Set when the scenario's JavaScript call completes, with a value or with an error; without it
    // main reports an unfinished scenario, unless the window manager was asked to close.
    bool scenario_done = false;
    // Set as soon as the page asks for "close-window", before the operation runs, so a call that
    // then loses its page is not a failure and the window is not closed a second time.
    bool closing_by_window_manager = false;
    // "close=before-load": the window is closed before its page has loaded; the program
    // must end at once, with no page to ask.
    bool close_before_load = false;
    // Set on every page load, so a close-before-load run can tell the page loaded anyway.
    bool page_loaded = false;
    // When the idle close was issued (ms); main subtracts it from the end time and fails above
    // 5000 ms.
    double closed_at = 0;
    // "page-process=end": the page's process is ended once the page has loaded; the shell
    // loads the page again, where the scenario then runs.
    bool end_page_process = false;
    // Counted only in page-process=end runs: the first finish is the original page, the second the
    // reloaded one.
    int loads_finished = 0;
};

Run run;

// Prints and records the failure without stopping the run; the exit code is decided in main.
void fail(const std::string& what) {
    std::cerr << "window probe: FAILED: " << what << '\n';
    run.failures.push_back(what);
}

// Declared ahead because the load-changed callback also starts the scenario, for the reloaded
// page.
void run_scenario(GtkShell& shell);

// The message must be JSON text of an object; a non-string or unparsable message is answered at
// once with an error object. The reply and the JS context are referenced here and released inside
// `answer`, so each path must call it exactly once.
void answer_probe_message(GtkShell& shell, JSCValue* message, WebKitScriptMessageReply* reply) {
    gchar* raw = jsc_value_is_string(message) ? jsc_value_to_string(message) : nullptr;
    boost::system::error_code ec;
    json::value request = json::parse(raw ? raw : "", ec);
    g_free(raw);
    webkit_script_message_reply_ref(reply);
    JSCContext* context = JSC_CONTEXT(g_object_ref(jsc_value_get_context(message)));
    auto answer = [reply, context](json::value value) {
        const std::string text = json::serialize(value);
        JSCValue* result = jsc_value_new_string(context, text.c_str());
        webkit_script_message_reply_return_value(reply, result);
        g_object_unref(result);
        g_object_unref(context);
        webkit_script_message_reply_unref(reply);
    };
    if (ec || !request.is_object()) {
        answer(json::object{{"error", "the probe takes {op, ...} as JSON text"}});
        return;
    }
    // contains() guards at(), which throws on a missing key; the op is compared as a JSON value
    // against the string.
    if (request.as_object().contains("op") && request.at("op") == "close-window") run.closing_by_window_manager = true;
    probe::run_operation(shell, request.as_object(), answer);
}

void on_web_view_created(GtkShell& shell) {
    WebKitWebView* view = shell.web_view();
    // Page console messages go to stdout, so a scenario's logs land in the test output.
    webkit_settings_set_enable_write_console_messages_to_stdout(webkit_web_view_get_settings(view), TRUE);
    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view);
    // A null world name registers the handler in the default script world.
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "probe", nullptr);
    g_signal_connect(content, "script-message-with-reply-received::probe",
                     G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                                    gpointer data) -> gboolean {
                         answer_probe_message(*static_cast<GtkShell*>(data), message, reply);
                         // TRUE claims the message; the reply is then owed through `answer`.
                         return TRUE;
                     }),
                     &shell);
    g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
        // Counts every start, the reload after an ended process included.
        if (event == WEBKIT_LOAD_STARTED) ++probe::observations().loads_started;
        // Only page-process=end runs start the scenario from here; other runs start it from
        // on_page_loaded.
        if (event != WEBKIT_LOAD_FINISHED || !run.end_page_process) return;
        // The page back after its process ended: the scenario runs there.
        if (++run.loads_finished == 2) run_scenario(*static_cast<GtkShell*>(data));
    }), &shell);
    // Runs after the shell's own handler, and only for the menus that it lets through.
    g_signal_connect(view, "context-menu",
                     G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu* menu, WebKitHitTestResult*, gpointer) -> gboolean {
                         // Separators are recorded as -1 and other entries as their stock action
                         // number, in menu order.
                         std::vector<int> actions;
                         for (GList* item = webkit_context_menu_get_items(menu); item; item = item->next) {
                             auto* entry = WEBKIT_CONTEXT_MENU_ITEM(item->data);
                             actions.push_back(webkit_context_menu_item_is_separator(entry)
                                                   ? -1
                                                   : static_cast<int>(webkit_context_menu_item_get_stock_action(entry)));
                         }
                         probe::observations().context_menus.push_back(std::move(actions));
                         // FALSE lets the menu show as the shell left it.
                         return FALSE;
                     }),
                     nullptr);
    // The close is issued from the main loop's first idle turn, right after the view exists, and
    // its time is kept for main.
    if (run.close_before_load) {
        g_idle_add([](gpointer data) -> gboolean {
            run.closed_at = probe::now_ms();
            gtk_window_close(static_cast<GtkShell*>(data)->window());
            return G_SOURCE_REMOVE;
        }, &shell);
    }
    // A run that hangs ends as a failure rather than at the test's outer limit.
    const auto seconds = static_cast<guint>(run.params.contains("timeout") ? std::stoi(std::string(run.params.at("timeout").as_string())) : 150);
    g_timeout_add_seconds(seconds, [](gpointer data) -> gboolean {
        fail("timed out");
        auto* shell = static_cast<GtkShell*>(data);
        // Destroying skips the close request, so a page that never answers it cannot keep the
        // window open.
        if (shell->window()) gtk_widget_destroy(GTK_WIDGET(shell->window()));
        return G_SOURCE_REMOVE;
    }, &shell);
}

void on_page_loaded(GtkShell& shell) {
    run.page_loaded = true;
    if (run.close_before_load) return;
    if (run.end_page_process) {
        // The shell's reload then raises a second LOAD_FINISHED, counted in on_web_view_created.
        webkit_web_view_terminate_web_process(shell.web_view());
        return;
    }
    run_scenario(shell);
}

// prelude.js is read from the scenario's own folder; an empty file counts as unreadable.
void run_scenario(GtkShell& shell) {
    const std::string prelude = ombrilane::testing::read_text(run.scenario.parent_path() / "prelude.js");
    const std::string scenario = ombrilane::testing::read_text(run.scenario);
    if (prelude.empty() || scenario.empty()) {
        fail("cannot read the scenario " + run.scenario.string());
        gtk_window_close(shell.window());
        return;
    }
    // The body runs as an async function with `work` and `paramsText` as arguments, so the
    // scenario may await probe answers; with no page failures it returns "[]".
    const std::string body = prelude + "\n" + scenario + "\nreturn JSON.stringify(failures);\n";
    GVariantDict arguments;
    // g_variant_dict_end hands the call the a{sv} of arguments.
    g_variant_dict_init(&arguments, nullptr);
    g_variant_dict_insert(&arguments, "work", "s", run.work.c_str());
    g_variant_dict_insert(&arguments, "paramsText", "s", json::serialize(run.params).c_str());
    webkit_web_view_call_async_javascript_function(
        shell.web_view(), body.c_str(), static_cast<gssize>(body.size()), g_variant_dict_end(&arguments), nullptr,
        nullptr, nullptr,
        [](GObject* view, GAsyncResult* result, gpointer data) {
            auto* shell = static_cast<GtkShell*>(data);
            GError* error = nullptr;
            // A null value means the function threw or its page went away.
            JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
            run.scenario_done = true;
            if (!value) {
                // A scenario that ends by closing the window loses its page on the way.
                if (!run.closing_by_window_manager) {
                    fail(std::string("the scenario failed: ") + (error ? error->message : "?"));
                    // The window may already be gone, e.g. after the timeout destroyed it.
                    if (shell->window()) gtk_window_close(shell->window());
                }
                g_clear_error(&error);
                return;
            }
            gchar* text = jsc_value_to_string(value);
            const std::string failures = text ? text : "";
            g_free(text);
            g_object_unref(value);
            // Any text but "[]", the empty text of a null string included, is a failure.
            if (failures != "[]") fail("page checks: " + failures);
            // Closed the way a user's close request goes, through the page.
            if (!run.closing_by_window_manager && shell->window()) gtk_window_close(shell->window());
        },
        &shell);
}

}  // namespace

int main(int argc, char** argv) {
    // Exit code 2 marks a usage error, apart from 1 for failed checks.
    if (argc < 3) {
        std::cerr << "usage: ombrilane-window-probe SCENARIO.js WORK_FOLDER [KEY=VALUE ...]\n";
        return 2;
    }
    run.scenario = argv[1];
    run.work = argv[2];
    // Arguments without '=' are skipped, a later duplicate key overwrites an earlier one, and
    // values stay strings; e.g. "a=b=c" gives key "a" with value "b=c".
    for (int i = 3; i < argc; ++i) {
        const std::string pair = argv[i];
        const auto equals = pair.find('=');
        if (equals == std::string::npos) continue;
        run.params[pair.substr(0, equals)] = pair.substr(equals + 1);
    }

    run.close_before_load = run.params.contains("close") && run.params.at("close") == "before-load";
    run.end_page_process = run.params.contains("page-process") && run.params.at("page-process") == "end";

    ombrilane::ShellHooks hooks;
    hooks.on_web_view_created = on_web_view_created;
    hooks.on_page_loaded = on_page_loaded;
    // Each bridge command message and each sent event gets a timestamp for the scenario to read.
    hooks.on_command_message = [] { probe::record_stamp(probe::observations().command_messages); };
    hooks.on_event_sent = [](std::string_view) { probe::record_stamp(probe::observations().events_sent); };
    // Blocks until the shell's main loop ends; every callback above runs inside it.
    const int code = ombrilane::run_with_shell(hooks);
    if (code != 0) fail("the shell ended with code " + std::to_string(code));
    // In these runs the scenario never starts, so only the load and the time to close are checked.
    if (run.close_before_load) {
        const double took = probe::now_ms() - run.closed_at;
        if (run.page_loaded) fail("the page loaded although the window was closed before");
        if (took > 5000) fail("closing before the page loaded took " + std::to_string(took) + " ms");
    } else if (!run.scenario_done && !run.closing_by_window_manager) {
        fail("the scenario did not finish");
    }
    // Exit 0 only with no failure recorded, 1 otherwise.
    if (run.failures.empty()) std::cout << "window probe: " << run.scenario.filename().string() << " passed\n";
    return run.failures.empty() ? 0 : 1;
}
