#pragma once
// Native file dialogs (GtkFileChooserNative). They are shown on the main loop; a pool
// thread that needs the answer waits there while the window stays responsive.
#include <functional>
#include <string>
#include <vector>

#include "app/shell.h"
#include "app/shell/main_loop_queue.h"

namespace ombrilane {

struct FileDialogRequest {
    bool save = false;
    std::vector<DialogFilter> filters;
    std::string preset_name;   // save only
    std::string start_folder;  // empty: the toolkit's choice
};

// Main thread only. `done` is called once, on the main thread, with the chosen local path
// (or the item's URL when it is not a local file), or nothing when cancelled. A save
// dialog presets its name with the first filter's extension when the name has none, and
// adds the shown filter's extension to a chosen name that has none (asking before that
// name replaces a file).
void show_file_dialog(const FileDialogRequest& request, std::function<void(ChosenItem)> done);

// Any thread but the main thread: shows the dialog on the main loop and waits for it.
ChosenItem show_file_dialog_and_wait(const FileDialogRequest& request, MainLoopQueue& main_loop);

}  // namespace ombrilane
