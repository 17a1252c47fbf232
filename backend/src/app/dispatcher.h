#pragma once
// The command dispatcher: matches one of the eight command names exactly, decodes the
// JSON arguments key by key in the command's fixed order, runs the command on the right
// thread and answers once, with JSON text or one error text.
#include <functional>
#include <string_view>

#include "app/shell.h"
#include "common/result.h"

namespace ombrilane {

// The answer of one call: the result as compact JSON text, or the error text (bare, not
// JSON-quoted) with which the page's call is rejected.
using DispatchAnswer = Result<std::string>;
using DispatchReply = std::function<void(DispatchAnswer)>;

class Dispatcher {
public:
    explicit Dispatcher(Shell& shell) : shell_(shell) {}

    // Handles one call. `args_json` is the JSON text of the arguments (normally an object).
    // `reply` is called exactly once:
    //  - an unknown name: before dispatch returns, with "Command {name} not found", and
    //    dispatch answers false (declined);
    //  - a synchronous command (run_conversion, the four exports): on the calling thread,
    //    before dispatch returns; progress events go through Shell::send_event from there;
    //  - an asynchronous command (open_image, load_project, save_project): later, from the
    //    shell's pool thread, after dispatch has returned.
    // A shell that must answer on its main loop marshals the reply there itself. The window
    // calls this for a synchronous command from its command thread, so that the command
    // does not hold the main loop; the harness calls it from its one thread.
    bool dispatch(std::string_view command, std::string_view args_json, DispatchReply reply);

    // Whether `command` names one of the synchronous commands.
    static bool is_synchronous(std::string_view command);

private:
    Shell& shell_;
};

}  // namespace ombrilane
