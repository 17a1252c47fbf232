// A project file and the dialog's answer that names it: the first input line is what the
// dialog answers (a path or a URL), the rest the file's bytes. The answer goes through the
// path reading and the preset name; the bytes are loaded by load_project through the real
// dispatcher, from a file of the scratch folder, and must come back unchanged.
#include <boost/json.hpp>

#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>

#include "app/dialog_commands.h"
#include "app/dispatcher.h"
#include "app/utf8_text.h"
#include "fuzz_scratch.h"

using namespace ombrilane;
namespace json = boost::json;

namespace {

class AnsweringShell : public Shell {
public:
    explicit AnsweringShell(std::string answer) : answer_(std::move(answer)) {}
    void send_event(std::string_view, std::string_view) override {}
    ChosenItem show_open_file_dialog(const DialogFilter&) override { return answer_; }
    ChosenItem show_save_file_dialog(const DialogFilter&, std::string_view) override { return std::nullopt; }
    void run_on_pool(std::function<void()> task) override { task(); }

private:
    std::string answer_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t line_end = input.find('\n');
    const std::string_view item = input.substr(0, line_end);
    const std::string_view content = line_end == std::string_view::npos ? std::string_view() : input.substr(line_end + 1);

    if (const auto path = local_path_of(item)) {
        if (path->native().find('\0') != std::string::npos) fuzzing::broken("a path with a NUL byte");
        if (first_invalid_utf8(path_text(*path))) fuzzing::broken("path text that is not UTF-8");
    } else if (path.error().empty()) {
        fuzzing::broken("a failure without a text");
    }
    const std::string preset = preset_project_file_name(std::string(item));
    if (preset.empty() || preset.find('/') != std::string::npos || preset == "." || preset == "..")
        fuzzing::broken("a preset name that is not a plain name");

    const auto file = fuzzing::scratch_dir() / "project.tsn";
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(content.data(), static_cast<std::streamsize>(content.size()));
    AnsweringShell shell((item.size() % 2 ? "file://" : "") + file.string());
    Dispatcher dispatcher(shell);
    int replies = 0;
    dispatcher.dispatch("load_project", "{}", [&](DispatchAnswer answer) {
        ++replies;
        const bool utf8 = !first_invalid_utf8(content);
        if (answer.has_value() != utf8) fuzzing::broken("a project refused or accepted against its UTF-8");
        if (!answer) return;
        std::error_code ec;
        const json::value value = json::parse(*answer, ec);
        if (ec || !value.is_array() || value.as_array().size() != 2 || !value.as_array()[1].is_string())
            fuzzing::broken("an answer that is not [path, content]");
        if (value.as_array()[1].as_string() != content) fuzzing::broken("the content changed on the way");
    });
    if (replies != 1) fuzzing::broken("not exactly one answer");
    return 0;
}
