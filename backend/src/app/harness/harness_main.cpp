// ombrilane-harness: drives the real dispatcher and commands over standard input and
// output, one JSON object per line.
//   in:  {"cmd": NAME, "args": ARGS, "dialog": [PATH or null, ...]}
//   out: {"event": NAME, "payload": PAYLOAD} for each event while the command runs,
//        then {"ok": VALUE} or {"error": TEXT}.
// Requests are handled one after another until end of input; blank lines are skipped.
#include <csignal>
#include <cstdio>
#include <future>
#include <iostream>
#include <string>

#include "app/dispatcher.h"
#include "app/json_write.h"
#include "common/memory_tuning.h"
#include "harness/harness_shell.h"
#include "harness/request_line.h"

namespace {

using namespace ombrilane;

std::string answer_line(const DispatchAnswer& answer) {
    JsonWriter line;
    line.begin_object();
    if (answer) {
        line.key("ok");
        line.raw(*answer);
    } else {
        line.key("error");
        line.string(answer.error());
    }
    line.end_object();
    return line.take();
}

}  // namespace

int main() {
    keep_large_buffers_for_reuse();
    // A reader that goes away must not kill the harness half-way through a command.
    std::signal(SIGPIPE, SIG_IGN);
    std::ios::sync_with_stdio(false);

    harness::HarnessShell shell(stdout);
    Dispatcher dispatcher(shell);
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        DispatchAnswer answer;
        try {
            auto request = harness::parse_request_line(line);
            line.clear();
            line.shrink_to_fit();
            if (!request) {
                answer = failure(request.error());
            } else {
                shell.script_dialogs(std::move(request->dialog_answers));
                std::promise<DispatchAnswer> answered;
                auto future = answered.get_future();
                dispatcher.dispatch(request->command, request->args_json,
                                    [&answered](DispatchAnswer reply) { answered.set_value(std::move(reply)); });
                answer = future.get();
            }
        } catch (const std::exception& error) {
            answer = failure(std::string("harness: ") + error.what());
        }
        shell.write_line(answer_line(answer));
    }
    return 0;
}
