#pragma once
// Start-up with the GTK shell; `run` is this with no hooks.
#include "app/shell/gtk_shell.h"

namespace ombrilane {

// Answers the exit code (0, or 101 after a start-up failure).
int run_with_shell(const ShellHooks& hooks);

// The program's start-up with the GTK shell; ends the process with 101 on failure.
void run();

}  // namespace ombrilane
