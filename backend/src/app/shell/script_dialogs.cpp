/*
 * Shows WebKit's script dialogs as GTK message boxes carrying the given title. show_script_dialog
 * builds the box, adds a text entry for prompts, and ties a heap OpenScriptDialog to two signals.
 * That record holds a reference on the WebKit dialog. The response handler sets the answer and
 * destroys the box. The destroy handler closes the WebKit dialog, drops the reference and frees
 * the record, so closing and freeing happen in one place whichever way the box goes.
 */
#include "app/shell/script_dialogs.h"

namespace ombrilane {

namespace {

struct OpenScriptDialog {
    WebKitScriptDialog* dialog;
    GtkEntry* entry;  // prompt only
};

void on_response(GtkDialog* box, gint response, gpointer data) {
    auto* open = static_cast<OpenScriptDialog*>(data);
    // Any response other than OK, including closing the box from its title bar, counts as Cancel.
    const bool accepted = response == GTK_RESPONSE_OK;
    switch (webkit_script_dialog_get_dialog_type(open->dialog)) {
        case WEBKIT_SCRIPT_DIALOG_CONFIRM:
        case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
            webkit_script_dialog_confirm_set_confirmed(open->dialog, accepted);
            break;
        case WEBKIT_SCRIPT_DIALOG_PROMPT:
            // A prompt left with Cancel answers null, which no text stands for.
            if (accepted) webkit_script_dialog_prompt_set_text(open->dialog, gtk_entry_get_text(open->entry));
            break;
        case WEBKIT_SCRIPT_DIALOG_ALERT:
            break;
    }
    // Destroying the box leads into on_destroy, which closes the WebKit dialog after the answer
    // has been set.
    gtk_widget_destroy(GTK_WIDGET(box));
}

// Also when the box goes with the main window, unanswered: the page's script then goes on
// as after a Cancel.
void on_destroy(GtkWidget*, gpointer data) {
    auto* open = static_cast<OpenScriptDialog*>(data);
    webkit_script_dialog_close(open->dialog);
    webkit_script_dialog_unref(open->dialog);
    delete open;
}

}  // namespace

void show_script_dialog(GtkWindow* parent, const std::string& title, WebKitScriptDialog* dialog) {
    const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);
    const bool question = type != WEBKIT_SCRIPT_DIALOG_ALERT;
    const auto flags = static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT);
    GtkWidget* box = gtk_message_dialog_new(parent, flags, question ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO,
                                            question ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK, "%s",
                                            webkit_script_dialog_get_message(dialog));
    gtk_window_set_title(GTK_WINDOW(box), title.c_str());
    gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_OK);

    // The reference keeps the WebKit dialog alive past this call, until on_destroy drops it.
    auto* open = new OpenScriptDialog{webkit_script_dialog_ref(dialog), nullptr};
    if (type == WEBKIT_SCRIPT_DIALOG_PROMPT) {
        open->entry = GTK_ENTRY(gtk_entry_new());
        gtk_entry_set_text(open->entry, webkit_script_dialog_prompt_get_default_text(dialog));
        // Enter in the entry gives the default response, OK.
        gtk_entry_set_activates_default(open->entry, TRUE);
        GtkWidget* area = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(box));
        gtk_container_add(GTK_CONTAINER(area), GTK_WIDGET(open->entry));
        gtk_widget_show(GTK_WIDGET(open->entry));
    }
    g_signal_connect(box, "response", G_CALLBACK(on_response), open);
    g_signal_connect(box, "destroy", G_CALLBACK(on_destroy), open);
    gtk_widget_show(box);
}

}  // namespace ombrilane
