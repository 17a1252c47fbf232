// Argument text from the page for each of the eight commands, through the real dispatcher.
// The first byte picks the command (or, past the eighth, a name read from the input); the
// rest is the argument text. Dialogs answer "cancelled", so nothing is read or written
// through them; the two commands that write where the page says are kept inside the
// scratch folder.
#include <boost/json.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>

#include "app/commands.h"
#include "app/dispatcher.h"
#include "app/json_args.h"
#include "common/file_write.h"
#include "engine/image_io.h"
#include "fuzz_scratch.h"

using namespace ombrilane;
namespace json = boost::json;

namespace {

class CancellingShell : public Shell {
public:
    void send_event(std::string_view, std::string_view payload_json) override {
        std::error_code ec;
        json::parse(payload_json, ec);
        if (ec) fuzzing::broken("an event payload that is not JSON");
    }
    ChosenItem show_open_file_dialog(const DialogFilter&) override { return std::nullopt; }
    ChosenItem show_save_file_dialog(const DialogFilter&, std::string_view) override { return std::nullopt; }
    // Inline, so that the answer is known when dispatch returns.
    void run_on_pool(std::function<void()> task) override { task(); }
};

// The picture the seeds' run_conversion requests name, in the working folder.
void write_seed_picture() {
    RgbaPicture picture{16, 8, std::vector<std::uint8_t>(16 * 8 * 4)};
    for (std::size_t i = 0; i < picture.pixels.size(); ++i) picture.pixels[i] = static_cast<std::uint8_t>(i * 37);
    if (auto png = encode_png(picture)) write_file_atomically("fuzz-picture.png", std::span<const std::uint8_t>(*png));
}

// The page's path with every ".." component defused and made relative to the scratch
// folder; the odd parts (empty and "." components, trailing separators, NUL bytes, bad
// UTF-8) stay.
std::string confined_path(std::string_view path) {
    std::string out = (fuzzing::scratch_dir() / "w").string() + "/";
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        std::string_view part = path.substr(start, end - start);
        out += part == ".." ? std::string_view("dotdot") : part;
        if (end < path.size()) out += '/';
        start = end + 1;
    }
    return out;
}

// Argument text for a command that writes under `basePath`: the same text with the path
// confined, or nothing when the command's own decoding might yet accept a path we could
// not rewrite.
std::optional<std::string> confine_base_path(std::string_view command, std::string_view args) {
    json::parse_options options;
    options.max_depth = 4096;
    std::error_code ec;
    json::value value = json::parse(args, ec, {}, options);
    if (!ec && value.is_object()) {
        json::object& object = value.as_object();
        if (auto* base = object.if_contains("basePath"); base && base->is_string()) {
            *base = confined_path(base->as_string());
            return json::serialize(value);
        }
    }
    std::string ignored;
    if (ArgTable(command).text("basePath", ignored).decode(args)) return std::nullopt;
    return std::string(args);  // rejected before anything is written
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    write_seed_picture();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const auto table = command_table();
    std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::string name;
    if (data[0] < table.size()) {
        name = table[data[0]].name;
    } else {
        const std::size_t line_end = rest.find('\n');
        name = rest.substr(0, line_end);
        rest = line_end == std::string_view::npos ? std::string_view() : rest.substr(line_end + 1);
    }

    std::string args(rest);
    // Targets up to the limit are accepted and take many seconds under the sanitizers; the
    // conversion target covers the engine itself.
    if (name == "run_conversion") {
        ConversionRequest request;
        if (decode_conversion_request(args, request) &&
            std::uint64_t{request.target_width} * request.target_height > (1u << 16))
            return 0;
    }
    const bool writes = name == "save_binaries_to_disk" || name == "save_html_report";
    if (writes) {
        auto confined = confine_base_path(name, rest);
        if (!confined) return 0;
        args = std::move(*confined);
    }

    CancellingShell shell;
    Dispatcher dispatcher(shell);
    int replies = 0;
    dispatcher.dispatch(name, args, [&](DispatchAnswer answer) {
        ++replies;
        if (!answer) {
            if (answer.error().empty()) fuzzing::broken("an error without a text");
            return;
        }
        std::error_code ec;
        json::parse(*answer, ec);
        if (ec) fuzzing::broken("an answer that is not JSON");
    });
    if (replies != 1) fuzzing::broken("not exactly one answer");

    if (writes) {
        std::error_code ignored;
        std::filesystem::remove_all(fuzzing::scratch_dir() / "w", ignored);
    }
    return 0;
}
