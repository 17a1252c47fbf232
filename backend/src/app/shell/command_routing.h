#pragma once
// Where the page's commands run and how their results come back. A synchronous command
// (the conversion, the exports) runs on the one command thread, one at a time in arrival
// order, so that it never holds the main loop; a dialog command goes to the dispatcher's
// task pool. Every answer and every event is handed to the main loop, which runs them in
// the order they were made: a command's events come before its answer, and answers come
// in the order of the calls.
#include <functional>
#include <string>
#include <vector>

#include "app/dispatcher.h"
#include "app/job_threads.h"
#include "app/shell/main_loop_queue.h"
#include "app/shell/owned_text.h"

namespace ombrilane {

class CommandRouting {
public:
    // On the main thread, which `main_loop` runs.
    CommandRouting(Dispatcher& dispatcher, MainLoopQueue& main_loop);

    // Main thread. Runs `command` with its arguments' text (in one part or several, which
    // are joined where the command runs) where it belongs; `answer` is called once, on the
    // main loop.
    void call(std::string command, std::vector<OwnedText> args, std::function<void(DispatchAnswer)> answer);

    // Lets every accepted synchronous command finish, then ends the command thread.
    void finish() { worker_.finish(); }

private:
    Dispatcher& dispatcher_;
    MainLoopQueue& main_loop_;
    JobThreads worker_;  // one thread: the synchronous commands run one at a time
};

}  // namespace ombrilane
