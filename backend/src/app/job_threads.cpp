/*
 * Runs jobs on a fixed set of threads that share one locked queue: submit() appends a job and
 * wakes one thread, run() takes jobs from the front, and finish() closes the queue, lets the
 * threads drain it and then joins them.
 */
#include "app/job_threads.h"

#include <algorithm>
#include <exception>
#include <iostream>

namespace ombrilane {

JobThreads::JobThreads(unsigned threads) {
    // Zero is raised to one thread, so accepted jobs always have a thread to run them.
    for (unsigned i = 0; i < std::max(threads, 1u); ++i) threads_.emplace_back([this] { run(); });
}

JobThreads::~JobThreads() { finish(); }

bool JobThreads::submit(std::move_only_function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        if (finishing_) return false;
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
    return true;
}

void JobThreads::finish() {
    {
        std::lock_guard lock(mutex_);
        finishing_ = true;
    }
    wake_.notify_all();
    for (std::thread& thread : threads_) {
        // A thread cannot join itself, and a joined thread stops being joinable, so a repeated
        // finish() joins nothing.
        if (thread.joinable() && thread.get_id() != std::this_thread::get_id()) thread.join();
    }
}

void JobThreads::run() {
    for (;;) {
        std::move_only_function<void()> job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return finishing_ || !jobs_.empty(); });
            // The queue can be empty here only once finishing_ is set, so jobs queued before
            // finish() still run first.
            if (jobs_.empty()) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        // The dispatcher turns a command's faults into error texts; a fault of the job
        // itself must still not end the program.
        try {
            job();
        } catch (const std::exception& error) {
            std::cerr << "ombrilane: a job failed: " << error.what() << '\n';
        } catch (...) {
            std::cerr << "ombrilane: a job failed\n";
        }
    }
}

}  // namespace ombrilane
