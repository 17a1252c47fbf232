/*
 * Implements Shell for the harness. Events and answers are written as whole lines to one stream
 * under one lock. Both dialog kinds pop the next scripted answer from a queue that script_dialogs
 * fills, under a second lock.
 */
#include "harness/harness_shell.h"

#include "app/json_write.h"

namespace ombrilane::harness {

HarnessShell::HarnessShell(std::FILE* out) : out_(out) {}

void HarnessShell::send_event(std::string_view name, std::string_view payload_json) {
    JsonWriter line;
    line.begin_object();
    line.key("event");
    line.string(name);
    line.key("payload");
    line.raw(payload_json);
    line.end_object();
    // The payload is inserted raw, so it must already be JSON text.
    write_line(line.text());
}

ChosenItem HarnessShell::show_open_file_dialog(const DialogFilter&) { return next_answer(); }

ChosenItem HarnessShell::show_save_file_dialog(const DialogFilter&, std::string_view) { return next_answer(); }

void HarnessShell::run_on_pool(std::function<void()> task) { pool_.submit(std::move(task)); }

void HarnessShell::script_dialogs(std::vector<ChosenItem> answers) {
    std::lock_guard lock(dialog_mutex_);
    answers_.assign(std::make_move_iterator(answers.begin()), std::make_move_iterator(answers.end()));
}

void HarnessShell::write_line(std::string_view line) {
    std::lock_guard lock(out_mutex_);
    std::fwrite(line.data(), 1, line.size(), out_);
    std::fputc('\n', out_);
    // Flushing after each line lets a reader see each event as soon as it is sent, before the
    // command's answer.
    std::fflush(out_);
}

ChosenItem HarnessShell::next_answer() {
    std::lock_guard lock(dialog_mutex_);
    if (answers_.empty()) return std::nullopt;
    ChosenItem answer = std::move(answers_.front());
    answers_.pop_front();
    return answer;
}

}  // namespace ombrilane::harness
