#pragma once
// The harness's Shell: events become output lines, dialogs take the request's scripted
// answers in order (none left means cancelled), tasks run on a small pool.
#include <cstdio>
#include <deque>
#include <mutex>
#include <string_view>
#include <vector>

#include "app/job_threads.h"
#include "app/shell.h"

namespace ombrilane::harness {

class HarnessShell : public Shell {
public:
    explicit HarnessShell(std::FILE* out);

    void send_event(std::string_view name, std::string_view payload_json) override;
    ChosenItem show_open_file_dialog(const DialogFilter& filter) override;
    ChosenItem show_save_file_dialog(const DialogFilter& filter, std::string_view preset_name) override;
    void run_on_pool(std::function<void()> task) override;

    // The answers for the dialogs of the next command; earlier unused ones are dropped.
    void script_dialogs(std::vector<ChosenItem> answers);
    // Writes one whole line; lines from several threads never mix.
    void write_line(std::string_view line);

private:
    ChosenItem next_answer();

    std::FILE* out_;
    std::mutex out_mutex_;
    std::mutex dialog_mutex_;
    std::deque<ChosenItem> answers_;
    JobThreads pool_{4};
};

}  // namespace ombrilane::harness
