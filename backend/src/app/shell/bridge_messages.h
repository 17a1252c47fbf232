#pragma once
// What the page posts to the command bridge, taken out of the script engine's values on
// the main thread into plain memory that a command thread may read: {cmd, args}, the
// arguments already written as JSON text by the page.
#include <webkit2/webkit2.h>

#include <optional>
#include <string>

#include "app/shell/main_loop_queue.h"
#include "app/shell/owned_text.h"
#include "app/shell/parted_calls.h"
#include "common/result.h"

namespace ombrilane {

struct CommandMessage {
    std::string command;
    OwnedText args;
    // Set when `args` is one part of a long text: {call, part, parts} of the message.
    std::optional<PartNumbers> part;
};

// Main thread only. The message must be an object whose `cmd` and `args` are strings,
// and, for one part of a long text, whose `call`, `part` and `parts` are whole numbers;
// the arguments' text is converted to UTF-8 once (see string_value_text).
Result<CommandMessage> read_command_message(JSCValue* message, MainLoopQueue& main_loop);

// Main thread only: the text of a string value as UTF-8, converted once, in the script
// engine's own buffer (taking it out would copy it again). Wherever the text goes, that
// buffer is released on the main thread, through `main_loop`.
OwnedText string_value_text(JSCValue* value, MainLoopQueue& main_loop);

}  // namespace ombrilane
