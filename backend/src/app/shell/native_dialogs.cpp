/*
 * Shows native file dialogs and delivers the choice through a callback. show_file_dialog builds
 * the chooser and a heap PendingDialog holding the request, the toolkit filters and the callback;
 * on_response takes it back, reads the path or URI, and for a save adds the shown filter's
 * extension, going through confirm_replacing when the extended name already exists. Declining
 * there reopens the dialog with the same request and callback. show_file_dialog_and_wait runs all
 * this on the main loop through MainLoopQueue and blocks its own thread on a future.
 */
#include "app/shell/native_dialogs.h"

#include <gtk/gtk.h>

#include <filesystem>
#include <future>
#include <memory>
#include <utility>

#include "app/shell/save_names.h"

namespace ombrilane {

namespace {

// One open dialog's state, owned through the response signal's user data until on_response takes
// it back; filters[i] was made from request.filters[i].
struct PendingDialog {
    GtkFileChooserNative* dialog = nullptr;
    FileDialogRequest request;
    // The toolkit's filters, in the order of request.filters.
    std::vector<GtkFileFilter*> filters;
    std::function<void(ChosenItem)> done;
};

// A local filename is preferred; only an item with no local path falls back to its URI, and an
// item with neither gives nothing.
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

// The extension for a chosen name: that of the filter shown when the user chose, else
// that of the first filter.
std::string_view extension_for_choice(const PendingDialog& pending, GtkFileChooser* chooser) {
    // The shown filter is found by pointer identity among the ones made for this dialog; a null or
    // unknown filter falls through to the first filter.
    GtkFileFilter* shown = gtk_file_chooser_get_filter(chooser);
    for (std::size_t i = 0; i < pending.filters.size(); ++i) {
        if (pending.filters[i] == shown) return default_extension(pending.request.filters[i]);
    }
    // With no filters the view is empty, which means no extension is added.
    return pending.request.filters.empty() ? std::string_view() : default_extension(pending.request.filters.front());
}

// The chooser asked about replacing only the name as typed; a name that gained its
// extension afterwards may name another file, which is asked about here.
void confirm_replacing(const std::string& path, std::unique_ptr<PendingDialog> pending) {
    const std::filesystem::path target(path);
    const std::string name = target.filename().string();
    const std::string folder = target.parent_path().filename().string();
    // The texts come from GTK's own gtk30 translation domain, so they appear in the same language
    // as the chooser's own questions.
    GtkWidget* question = gtk_message_dialog_new(
        nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE,
        g_dgettext("gtk30", "A file named “%s” already exists.  Do you want to replace it?"), name.c_str());
    gtk_message_dialog_format_secondary_text(
        GTK_MESSAGE_DIALOG(question),
        g_dgettext("gtk30", "The file already exists in “%s”.  Replacing it will overwrite its contents."),
        folder.c_str());
    gtk_dialog_add_button(GTK_DIALOG(question), g_dgettext("gtk30", "_Cancel"), GTK_RESPONSE_CANCEL);
    GtkWidget* replace = gtk_dialog_add_button(GTK_DIALOG(question), g_dgettext("gtk30", "_Replace"), GTK_RESPONSE_ACCEPT);
    gtk_style_context_add_class(gtk_widget_get_style_context(replace), "destructive-action");
    gtk_dialog_set_default_response(GTK_DIALOG(question), GTK_RESPONSE_ACCEPT);
    if (const char* title = g_get_application_name()) gtk_window_set_title(GTK_WINDOW(question), title);

    struct Waiting {
        std::string path;
        std::unique_ptr<PendingDialog> pending;
    };
    // Owned by the response handler, which frees it on return through the unique_ptr; the
    // PendingDialog rides along so its request and callback survive the question.
    auto* waiting = new Waiting{path, std::move(pending)};
    g_signal_connect(question, "response", G_CALLBACK(+[](GtkDialog* question, gint response, gpointer data) {
        std::unique_ptr<Waiting> waiting(static_cast<Waiting*>(data));
        // The question is gone before the callback runs or the dialog is shown again.
        gtk_widget_destroy(GTK_WIDGET(question));
        if (response == GTK_RESPONSE_ACCEPT) {
            waiting->pending->done(waiting->path);
            return;
        }
        // Not replaced: back to the dialog, as the user left it.
        const std::filesystem::path target(waiting->path);
        // The reopened dialog keeps the original request but presets the extended name and its
        // folder: "/home/u/a.png" gives the name "a.png" in "/home/u".
        FileDialogRequest again = waiting->pending->request;
        again.preset_name = target.filename().string();
        again.start_folder = target.parent_path().string();
        show_file_dialog(again, std::move(waiting->pending->done));
    }), waiting);
    gtk_widget_show(question);
}

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    // Takes back the PendingDialog handed to the signal; it is freed when this returns unless
    // passed on to confirm_replacing.
    std::unique_ptr<PendingDialog> pending(static_cast<PendingDialog*>(data));
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    ChosenItem item;
    std::string_view extension;
    if (response == GTK_RESPONSE_ACCEPT) {
        item = chosen_item(chooser);
        if (pending->request.save) extension = extension_for_choice(*pending, chooser);
    }
    const std::string extension_text(extension);
    gtk_native_dialog_destroy(dialog);
    // Drops the reference from gtk_file_chooser_native_new; the pointer is cleared so nothing
    // later touches the freed dialog.
    g_object_unref(pending->dialog);
    pending->dialog = nullptr;

    // Only local paths gain an extension; a URI, an open dialog (whose extension stays empty) and
    // a cancel pass through unchanged.
    if (item && item->starts_with('/') && !extension_text.empty()) {
        std::string extended = path_with_extension(*item, extension_text);
        // An unchanged name was already covered by the chooser's own overwrite confirmation.
        if (extended != *item) {
            std::error_code ec;
            // An error from exists counts as no file there, so the extended name is used without
            // asking.
            if (std::filesystem::exists(extended, ec)) {
                confirm_replacing(extended, std::move(pending));
                return;
            }
            item = std::move(extended);
        }
    }
    pending->done(std::move(item));
}

GtkFileFilter* add_filter(GtkFileChooser* chooser, const DialogFilter& filter) {
    GtkFileFilter* gtk_filter = gtk_file_filter_new();
    std::string label = filter.name;
    gtk_file_filter_set_name(gtk_filter, label.c_str());
    // Each letter becomes a bracket of both cases and glob characters are bracketed to match
    // literally: "png" gives "*.[pP][nN][gG]", "a*" gives "*.[aA][*]".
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
    // The chooser holds the filter; this pointer is only compared in extension_for_choice.
    return gtk_filter;
}

}  // namespace

void show_file_dialog(const FileDialogRequest& request, std::function<void(ChosenItem)> done) {
    const auto action = request.save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN;
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(nullptr, nullptr, action, nullptr, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    auto* pending = new PendingDialog{dialog, request, {}, std::move(done)};
    // Added in request order, so pending->filters lines up with request.filters index by index.
    for (const auto& filter : request.filters) pending->filters.push_back(add_filter(chooser, filter));
    if (request.save) {
        // This check covers the name as typed; names that gain an extension in on_response are
        // checked by confirm_replacing.
        gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
        if (!request.start_folder.empty()) gtk_file_chooser_set_current_folder(chooser, request.start_folder.c_str());
        const std::string_view extension =
            request.filters.empty() ? std::string_view() : default_extension(request.filters.front());
        const std::string preset = name_with_extension(request.preset_name, extension);
        if (!preset.empty()) gtk_file_chooser_set_current_name(chooser, preset.c_str());
    } else if (!request.start_folder.empty()) {
        gtk_file_chooser_set_current_folder(chooser, request.start_folder.c_str());
    }
    // on_response takes ownership of pending when the dialog answers.
    g_signal_connect(dialog, "response", G_CALLBACK(on_response), pending);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

ChosenItem show_file_dialog_and_wait(const FileDialogRequest& request, MainLoopQueue& main_loop) {
    // Waiting on the main thread would stop the very loop that runs the dialog.
    if (g_main_context_is_owner(g_main_context_default())) {
        g_warning("a blocking file dialog was asked for on the main thread; answered as cancelled");
        return std::nullopt;
    }
    // Shared so the promise lives on in the posted work and the done callback after this frame.
    auto answer = std::make_shared<std::promise<ChosenItem>>();
    std::future<ChosenItem> chosen = answer->get_future();
    main_loop.post([request, answer] {
        show_file_dialog(request, [answer](ChosenItem item) { answer->set_value(std::move(item)); });
    });
    // Blocks until done sets the value; a dialog reopened after a declined replace keeps the same
    // callback, so the wait lasts until the final answer.
    return chosen.get();
}

}  // namespace ombrilane
