#pragma once
// What the page posts to the command bridge, taken out of the script engine's values on
// the main thread into plain memory that a command thread may read: {cmd, args}, the
// arguments already written as JSON text by the page.
#include <webkit2/webkit2.h>

#include <string>

#include "app/shell/owned_text.h"
#include "common/result.h"

namespace ombrilane {

struct CommandMessage {
    std::string command;
    OwnedText args;
};

// Main thread only. The message must be an object whose `cmd` and `args` are strings;
// the arguments' text is converted to UTF-8 once, into a buffer this takes over.
Result<CommandMessage> read_command_message(JSCValue* message);

// Main thread only: the text of a string value as UTF-8, converted once.
OwnedText string_value_text(JSCValue* value);

}  // namespace ombrilane
