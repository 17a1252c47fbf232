#include "app/shell/native_dialogs.h"

#include <gtk/gtk.h>

#include <future>
#include <memory>

namespace ombrilane {

namespace {

struct PendingDialog {
    GtkFileChooserNative* dialog = nullptr;
    std::function<void(ChosenItem)> done;
};

ChosenItem chosen_item(GtkFileChooser* chooser) {
    if (gchar* filename = gtk_file_chooser_get_filename(chooser)) {
        std::string path = filename;
        g_free(filename);
        return path;
    }
    if (gchar* uri = gtk_file_chooser_get_uri(chooser)) {
        std::string text = uri;
        g_free(uri);
        return text;
    }
    return std::nullopt;
}

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    std::unique_ptr<PendingDialog> pending(static_cast<PendingDialog*>(data));
    ChosenItem item;
    if (response == GTK_RESPONSE_ACCEPT) item = chosen_item(GTK_FILE_CHOOSER(dialog));
    gtk_native_dialog_destroy(dialog);
    g_object_unref(pending->dialog);
    pending->done(std::move(item));
}

void add_filter(GtkFileChooser* chooser, const DialogFilter& filter) {
    GtkFileFilter* gtk_filter = gtk_file_filter_new();
    std::string label = filter.name;
    gtk_file_filter_set_name(gtk_filter, label.c_str());
    for (const auto& extension : filter.extensions) {
        // Patterns are case-sensitive; take both spellings of every letter.
        std::string pattern = "*.";
        for (unsigned char c : extension) {
            if (g_ascii_isalpha(c)) {
                pattern += '[';
                pattern += static_cast<char>(g_ascii_tolower(c));
                pattern += static_cast<char>(g_ascii_toupper(c));
                pattern += ']';
            } else if (c == '*' || c == '?' || c == '[') {
                pattern += '[';
                pattern += static_cast<char>(c);
                pattern += ']';
            } else {
                pattern += static_cast<char>(c);
            }
        }
        gtk_file_filter_add_pattern(gtk_filter, pattern.c_str());
    }
    gtk_file_chooser_add_filter(chooser, gtk_filter);
}

}  // namespace

void show_file_dialog(const FileDialogRequest& request, std::function<void(ChosenItem)> done) {
    const auto action = request.save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN;
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(nullptr, nullptr, action, nullptr, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    for (const auto& filter : request.filters) add_filter(chooser, filter);
    if (request.save) {
        gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
        if (!request.start_folder.empty()) gtk_file_chooser_set_current_folder(chooser, request.start_folder.c_str());
        if (!request.preset_name.empty()) gtk_file_chooser_set_current_name(chooser, request.preset_name.c_str());
    } else if (!request.start_folder.empty()) {
        gtk_file_chooser_set_current_folder(chooser, request.start_folder.c_str());
    }
    auto* pending = new PendingDialog{dialog, std::move(done)};
    g_signal_connect(dialog, "response", G_CALLBACK(on_response), pending);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

ChosenItem show_file_dialog_and_wait(const FileDialogRequest& request) {
    // Waiting on the main thread would stop the very loop that runs the dialog.
    if (g_main_context_is_owner(g_main_context_default())) {
        g_warning("a blocking file dialog was asked for on the main thread; answered as cancelled");
        return std::nullopt;
    }
    struct Call {
        FileDialogRequest request;
        std::promise<ChosenItem> answer;
    };
    auto call = std::make_shared<Call>(Call{request, {}});
    std::future<ChosenItem> answer = call->answer.get_future();
    auto* keep = new std::shared_ptr<Call>(call);
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            auto call = *static_cast<std::shared_ptr<Call>*>(data);
            show_file_dialog(call->request, [call](ChosenItem item) { call->answer.set_value(std::move(item)); });
            return G_SOURCE_REMOVE;
        },
        keep, [](gpointer data) { delete static_cast<std::shared_ptr<Call>*>(data); });
    return answer.get();
}

}  // namespace ombrilane
