#pragma once
// The command table: the eight commands the page calls, each with its kind and a runner
// that decodes the JSON arguments in the command's fixed key order, calls the engine,
// export or dialog function, and writes the answer as JSON.
#include <span>
#include <string_view>

#include "app/shell.h"
#include "common/result.h"
#include "engine/conversion.h"

namespace ombrilane {

struct Command {
    std::string_view name;
    // Asynchronous commands wait for a dialog, so they run on a pool thread.
    bool asynchronous;
    // Answers the result as JSON text, or the rejection or error text.
    Result<std::string> (*run)(Shell& shell, std::string_view args_json);
};

// In the table's order: open_image, run_conversion, export_plain_text, export_binaries,
// save_binaries_to_disk, save_html_report, save_project, load_project.
std::span<const Command> command_table();

// The decoding step of run_conversion on its own: its fifteen keys in their order.
Result<void> decode_conversion_request(std::string_view args_json, ConversionRequest& request);

// The entry whose name equals `name` byte for byte, or none.
const Command* find_command(std::string_view name);

}  // namespace ombrilane
