#pragma once
// The page's calls of the shell's own services, read from the JSON text it posts:
// the save dialog, the text-file write and the opener.
#include <string>
#include <string_view>
#include <variant>

#include "app/shell/native_dialogs.h"
#include "common/result.h"

namespace ombrilane {

struct SaveDialogCall {
    FileDialogRequest dialog;
};
struct WriteTextFileCall {
    std::string path;
    std::string contents;
};
struct OpenUrlCall {
    std::string url;
};
using ServiceCall = std::variant<SaveDialogCall, WriteTextFileCall, OpenUrlCall>;

// {"op":"save_dialog","options":{"defaultPath":…,"filters":[{"name":…,"extensions":[…]}]}},
// {"op":"write_text_file","path":…,"contents":…} or {"op":"open_url","url":…}.
Result<ServiceCall> parse_service_call(std::string_view json);

}  // namespace ombrilane
