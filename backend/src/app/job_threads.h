#pragma once
// A fixed set of threads that run queued jobs in arrival order: one thread for the window's
// synchronous commands (one at a time, so that the main loop keeps running while a command
// works), several for the harness's asynchronous commands, as the window's pool has.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace ombrilane {

class JobThreads {
public:
    explicit JobThreads(unsigned threads = 1);
    // Finishes first (see finish()).
    ~JobThreads();
    JobThreads(const JobThreads&) = delete;
    JobThreads& operator=(const JobThreads&) = delete;

    // Any thread. Queues `job` behind the jobs already accepted; answers false, without
    // running it, once finish() has begun.
    bool submit(std::move_only_function<void()> job);

    // Runs every job accepted so far to its end, then ends the threads: a command that
    // writes files is never cut off half-way. Idempotent; not to be called from a job.
    void finish();

private:
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::move_only_function<void()>> jobs_;
    bool finishing_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace ombrilane
