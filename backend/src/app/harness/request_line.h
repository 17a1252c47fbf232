#pragma once
// One harness request line: {"cmd": NAME, "args": ARGS, "dialog": [ANSWER, ...]}.
#include <string>
#include <vector>

#include "app/shell.h"
#include "common/result.h"

namespace ombrilane::harness {

struct Request {
    std::string command;
    // The arguments as compact JSON text, exactly the value the line held; "{}" when the
    // line has no "args".
    std::string args_json;
    // One answer per dialog the command opens, in order: a path, or nothing (cancelled).
    std::vector<ChosenItem> dialog_answers;
};

// Reads one line; the error text says what is wrong with it.
Result<Request> parse_request_line(std::string_view line);

}  // namespace ombrilane::harness
