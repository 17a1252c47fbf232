#include "app/shell/command_routing.h"

#include <memory>
#include <utility>

namespace ombrilane {

CommandRouting::CommandRouting(Dispatcher& dispatcher, MainLoopQueue& main_loop)
    : dispatcher_(dispatcher), main_loop_(main_loop) {}

void CommandRouting::call(std::string command, std::vector<OwnedText> args,
                          std::function<void(DispatchAnswer)> answer) {
    DispatchReply reply = [this, answer = std::move(answer)](DispatchAnswer result) {
        main_loop_.post([answer, result = std::move(result)]() mutable { answer(std::move(result)); });
    };
    if (!Dispatcher::is_synchronous(command)) {
        // Declined names are answered at once, dialog commands from the task pool.
        dispatcher_.dispatch(command, join(std::move(args)).view(), std::move(reply));
        return;
    }
    // The arguments' text moves to the command thread as it is, joined there when it came
    // in parts.
    auto job = [this, command, args = std::move(args), reply]() mutable {
        const OwnedText text = join(std::move(args));
        dispatcher_.dispatch(command, text.view(), reply);
    };
    if (!worker_.submit(std::move(job))) reply(failure("Command " + command + " could not be started"));
}

}  // namespace ombrilane
