/*
 * Runs queued jobs on one thread that the constructor starts. submit appends under the mutex and
 * wakes the thread, run takes jobs from the front in arrival order, and finish sets the flag that
 * lets run return once the queue is empty.
 */
#include "app/shell/command_worker.h"

#include <exception>
#include <iostream>

namespace ombrilane {

// thread_ is declared last, so the mutex, condition and queue already exist when run starts on the
// new thread.
CommandWorker::CommandWorker() : thread_([this] { run(); }) {}

CommandWorker::~CommandWorker() { finish(); }

bool CommandWorker::submit(std::move_only_function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        if (finishing_) return false;
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
    return true;
}

void CommandWorker::finish() {
    {
        std::lock_guard lock(mutex_);
        finishing_ = true;
    }
    wake_.notify_one();
    // Called from the worker itself it only sets the flag, since a thread cannot join itself.
    if (thread_.joinable() && !is_worker_thread()) thread_.join();
}

void CommandWorker::run() {
    for (;;) {
        std::move_only_function<void()> job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return finishing_ || !jobs_.empty(); });
            // The queue is empty here only after finish has set the flag, so every accepted job
            // runs before the thread ends.
            if (jobs_.empty()) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        // The dispatcher turns a command's faults into error texts; a fault of the job
        // itself must still not end the program.
        try {
            job();
        } catch (const std::exception& error) {
            std::cerr << "ombrilane-ii: a command job failed: " << error.what() << '\n';
        } catch (...) {
            std::cerr << "ombrilane-ii: a command job failed\n";
        }
    }
}

}  // namespace ombrilane
