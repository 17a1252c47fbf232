/*
 * Lets any thread queue work for a GLib main context. post appends to the deque under the mutex
 * and adds to an eventfd counter; the fd source attached to the context then fires on the loop's
 * thread, where on_wake empties the counter and runs every queued item in order. The deque and the
 * descriptor are the only state that other threads touch.
 */
#include "app/shell/main_loop_queue.h"

#include <glib-unix.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>

namespace ombrilane {

MainLoopQueue::MainLoopQueue(GMainContext* context) {
    // Nonblocking, so a write into a full counter fails at once instead of stalling the posting
    // thread; close-on-exec keeps the descriptor out of launched programs.
    wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_fd_ < 0) {
        throw std::runtime_error(std::string("cannot create the main loop's wake-up: ") + std::strerror(errno));
    }
    source_ = g_unix_fd_source_new(wake_fd_, G_IO_IN);
    g_source_set_callback(source_, G_SOURCE_FUNC(&MainLoopQueue::on_wake), this, nullptr);
    g_source_attach(source_, context);
}

MainLoopQueue::~MainLoopQueue() {
    g_source_destroy(source_);
    g_source_unref(source_);
    close(wake_fd_);
}

void MainLoopQueue::post(std::move_only_function<void()> work) {
    {
        std::lock_guard lock(mutex_);
        pending_.push_back(std::move(work));
    }
    // A full counter (EAGAIN) means the loop has been woken already.
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(wake_fd_, &one, sizeof one);
}

gboolean MainLoopQueue::on_wake(gint fd, GIOCondition, gpointer self) {
    std::uint64_t count = 0;
    // One read resets the counter however many posts raised it, so one wake-up runs every item
    // posted so far.
    [[maybe_unused]] const ssize_t got = read(fd, &count, sizeof count);
    static_cast<MainLoopQueue*>(self)->run_pending();
    return G_SOURCE_CONTINUE;
}

void MainLoopQueue::run_pending() {
    for (;;) {
        std::move_only_function<void()> work;
        {
            // The lock is held only while taking one item, so work may post more work, which this
            // same loop runs before returning.
            std::lock_guard lock(mutex_);
            if (pending_.empty()) return;
            work = std::move(pending_.front());
            pending_.pop_front();
        }
        // An exception from one item is logged, and the loop goes on with the next item.
        try {
            work();
        } catch (const std::exception& error) {
            g_warning("work on the main loop failed: %s", error.what());
        } catch (...) {
            g_warning("work on the main loop failed");
        }
    }
}

}  // namespace ombrilane
