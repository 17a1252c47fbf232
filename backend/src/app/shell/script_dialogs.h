#pragma once
// The page's message boxes (alert, confirm, prompt, and the question before leaving) as
// the program's own dialogs: modal on the main window and titled with the program's name,
// in place of WebKit's dialogs titled with the page's address.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

namespace ombrilane {

// Main thread only. Shows `dialog` on `parent` and answers it when the user has; the
// page's script waits meanwhile, the window keeps running.
void show_script_dialog(GtkWindow* parent, const std::string& title, WebKitScriptDialog* dialog);

}  // namespace ombrilane
