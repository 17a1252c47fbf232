#pragma once
// Start-up with the GTK shell; `run` is this with no hooks.
#include "app/shell/gtk_shell.h"

namespace ombrilane {

// Answers the exit code (0, or 101 after a start-up failure).
int run_with_shell(const ShellHooks& hooks);

}  // namespace ombrilane
