#pragma once
// A shell for the suites: dialogs answered from a script, tasks run at once on the calling
// thread, events dropped.
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "app/dispatcher.h"
#include "app/shell.h"

namespace ombrilane::testing {

class ScriptedShell : public Shell {
public:
    std::deque<ChosenItem> answers;
    std::vector<std::string> filters_shown;
    std::vector<std::string> presets_shown;

    void send_event(std::string_view, std::string_view) override {}
    ChosenItem show_open_file_dialog(const DialogFilter& filter) override {
        filters_shown.push_back(filter.name);
        return next();
    }
    ChosenItem show_save_file_dialog(const DialogFilter& filter, std::string_view preset) override {
        filters_shown.push_back(filter.name);
        presets_shown.emplace_back(preset);
        return next();
    }
    void run_on_pool(std::function<void()> task) override { task(); }

private:
    ChosenItem next() {
        if (answers.empty()) return std::nullopt;
        ChosenItem item = answers.front();
        answers.pop_front();
        return item;
    }
};

// One command through the real dispatcher; the shell runs its task at once, so the answer
// is there when dispatch returns.
inline DispatchAnswer call(ScriptedShell& shell, std::string_view command, std::string_view args) {
    Dispatcher dispatcher(shell);
    DispatchAnswer answer = failure("no answer");
    dispatcher.dispatch(command, args, [&](DispatchAnswer a) { answer = std::move(a); });
    return answer;
}

}  // namespace ombrilane::testing
