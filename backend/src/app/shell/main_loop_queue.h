#pragma once
// Work handed from any thread to the main loop, run there one item after another in the
// order it was handed over. Other threads only append to the queue and wake the loop
// through a file descriptor; the loop's source is made, dispatched and freed on the
// loop's own thread, so no GLib object is touched anywhere else.
#include <glib.h>

#include <deque>
#include <functional>
#include <mutex>

namespace ombrilane {

class MainLoopQueue {
public:
    // On the thread that runs `context` (nullptr: the default main context).
    explicit MainLoopQueue(GMainContext* context = nullptr);
    // On that same thread; work not yet run is dropped.
    ~MainLoopQueue();
    MainLoopQueue(const MainLoopQueue&) = delete;
    MainLoopQueue& operator=(const MainLoopQueue&) = delete;

    // Any thread. `work` runs later on the loop's thread, after everything posted before
    // it; never inside this call.
    void post(std::move_only_function<void()> work);

private:
    static gboolean on_wake(gint fd, GIOCondition condition, gpointer self);
    void run_pending();

    int wake_fd_ = -1;
    GSource* source_ = nullptr;
    std::mutex mutex_;
    std::deque<std::move_only_function<void()>> pending_;
};

}  // namespace ombrilane
