#pragma once
// The one thread that runs the synchronous commands (the conversion and the exports): one
// at a time, in the order they arrived, so that the main loop, and with it the window,
// keeps running while a command works.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace ombrilane {

class CommandWorker {
public:
    CommandWorker();
    // Finishes first (see finish()).
    ~CommandWorker();
    CommandWorker(const CommandWorker&) = delete;
    CommandWorker& operator=(const CommandWorker&) = delete;

    // Any thread. Queues `job` behind the jobs already accepted; answers false, without
    // running it, once finish() has begun.
    bool submit(std::move_only_function<void()> job);

    // Runs every job accepted so far to its end, then ends the thread: a command that
    // writes files is never cut off half-way. Idempotent; not to be called from a job.
    void finish();

    bool is_worker_thread() const { return std::this_thread::get_id() == thread_.get_id(); }

private:
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::move_only_function<void()>> jobs_;
    bool finishing_ = false;
    std::thread thread_;
};

}  // namespace ombrilane
