#pragma once
// Start-up: the services are registered, the application context is built once on a
// thread of its own with a large stack, then the window's event loop runs. Any failure
// on the way ends the program with exit code 101 and one line on standard error.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <iosfwd>

#include "common/result.h"

namespace ombrilane {

inline constexpr std::size_t kStartupStackBytes = 8 * 1024 * 1024;
inline constexpr int kStartupFailureExitCode = 101;

struct StartupSteps {
    // Creates the shell and registers its services and the dispatcher (on the main thread).
    std::function<void()> prepare_shell;
    // Builds the application context (on the start-up thread); may throw.
    std::function<void()> build_context;
    // Creates the window from the context and runs the event loop until the program ends.
    std::function<Result<void>()> run_application;
};

// Runs the steps in order and answers the program's exit code: 0, or 101 after writing
// the failure's message to `errors`. `stack_bytes` is the start-up thread's stack size.
int start_program(const StartupSteps& steps, std::ostream& errors,
                  std::size_t stack_bytes = kStartupStackBytes);

}  // namespace ombrilane
