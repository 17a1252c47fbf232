/*
 * Runs the three start-up steps in order: prepare_shell on the calling thread, build_context on a
 * new pthread with the requested stack size, then run_application on the calling thread. A step
 * left empty does nothing. A thread that cannot be created, an exception from build_context, or an
 * error from run_application each writes one line to errors and answers kStartupFailureExitCode.
 */
#include "app/startup.h"

#include <cstring>
#include <exception>
#include <ostream>
#include <pthread.h>

namespace ombrilane {

namespace {

// Shared by the caller and the thread. The caller reads faulted only after pthread_join, which
// orders the thread's write before that read.
struct StartupThreadWork {
    const std::function<void()>* build = nullptr;
    bool faulted = false;
};

void* run_startup_thread(void* data) {
    auto* work = static_cast<StartupThreadWork*>(data);
    // catch (...) stops any exception from leaving the thread function. Only the fact of the throw
    // is kept, not its message.
    try {
        (*work->build)();
    } catch (...) {
        work->faulted = true;
    }
    return nullptr;
}

// Answers the system's error text when the thread cannot be created.
std::optional<std::string> build_on_startup_thread(StartupThreadWork& work, std::size_t stack_bytes) {
    // The first nonzero error skips the later calls, and the attributes are destroyed either way.
    // pthread_attr_setstacksize refuses a size below PTHREAD_STACK_MIN.
    pthread_attr_t attributes;
    int error = pthread_attr_init(&attributes);
    if (error == 0) error = pthread_attr_setstacksize(&attributes, stack_bytes);
    pthread_t thread{};
    if (error == 0) error = pthread_create(&thread, &attributes, run_startup_thread, &work);
    pthread_attr_destroy(&attributes);
    if (error != 0) return std::string(std::strerror(error));
    pthread_join(thread, nullptr);
    return std::nullopt;
}

}  // namespace

int start_program(const StartupSteps& steps, std::ostream& errors, std::size_t stack_bytes) {
    if (steps.prepare_shell) steps.prepare_shell();

    StartupThreadWork work;
    // Held in a local so the pointer in work stays valid for the thread's whole life, which ends
    // at pthread_join before this function goes on.
    std::function<void()> build = steps.build_context ? steps.build_context : [] {};
    work.build = &build;
    if (auto thread_error = build_on_startup_thread(work, stack_bytes)) {
        errors << "unable to create thread with 8MiB stack: " << *thread_error << '\n';
        errors.flush();
        return kStartupFailureExitCode;
    }
    if (work.faulted) {
        errors << "the generated application context panicked during creation\n";
        errors.flush();
        return kStartupFailureExitCode;
    }

    Result<void> outcome = steps.run_application ? steps.run_application() : Result<void>{};
    if (!outcome) {
        errors << "error while running the application: " << outcome.error() << '\n';
        errors.flush();
        return kStartupFailureExitCode;
    }
    return 0;
}

}  // namespace ombrilane
