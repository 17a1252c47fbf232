/*
 * Builds the GTK shell and hands start_program three steps: register the shell's services, build
 * the app context, then run the shell on that context with the hooks. Its code is answered.
 */
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>

#include "app.conf.h"
#include "app/shell/gtk_shell.h"
#include "app/shell/startup_with_shell.h"
#include "app/startup.h"

namespace ombrilane {

int run_with_shell(const ShellHooks& hooks) {
    // Detached pool tasks may still hold the shell while the process ends; it is never freed.
    auto* shell = new GtkShell();
    std::optional<AppContext> context;
    StartupSteps steps;
    steps.prepare_shell = [shell] {
        shell->register_native_dialogs();
        shell->register_file_system();
        shell->register_opener(true);
        shell->register_window_state();
        shell->install_dispatcher();
    };
    steps.build_context = [&context] { context.emplace(build_app_context()); };
    steps.run_application = [shell, &context, &hooks] { return shell->run(*context, hooks); };
    return start_program(steps, std::cerr);
}

void run() {
    // Only a nonzero code ends the process here; 0 returns to the caller.
    const int code = run_with_shell({});
    if (code != 0) std::exit(code);
}

}  // namespace ombrilane
