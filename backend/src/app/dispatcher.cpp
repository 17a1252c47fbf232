#include "app/dispatcher.h"

#include <exception>
#include <memory>
#include <new>
#include <string>

#include "app/commands.h"

namespace ombrilane {

namespace {

// Commands answer their failures with texts; what still escapes (memory exhausted by a
// huge request, a library's exception) must not end the program either.
DispatchAnswer run_guarded(const Command& command, Shell& shell, std::string_view args_json) {
    try {
        return command.run(shell, args_json);
    } catch (const std::bad_alloc&) {
        return failure("Not enough memory for command " + std::string(command.name));
    } catch (const std::exception& error) {
        return failure("Command " + std::string(command.name) + " failed: " + error.what());
    } catch (...) {
        return failure("Command " + std::string(command.name) + " failed");
    }
}

}  // namespace

bool Dispatcher::is_synchronous(std::string_view command_name) {
    const Command* command = find_command(command_name);
    return command && !command->asynchronous;
}

bool Dispatcher::dispatch(std::string_view command_name, std::string_view args_json, DispatchReply reply) {
    const Command* command = find_command(command_name);
    if (!command) {
        reply(failure("Command " + std::string(command_name) + " not found"));
        return false;
    }
    if (!command->asynchronous) {
        reply(run_guarded(*command, shell_, args_json));
        return true;
    }
    // The task outlives this call: it owns a copy of the arguments and the reply.
    auto shared_reply = std::make_shared<DispatchReply>(std::move(reply));
    try {
        Shell& shell = shell_;
        shell_.run_on_pool([command, &shell, args = std::string(args_json), shared_reply]() {
            (*shared_reply)(run_guarded(*command, shell, args));
        });
    } catch (const std::exception&) {
        (*shared_reply)(failure("Command " + std::string(command->name) + " could not be started"));
    }
    return true;
}

}  // namespace ombrilane
