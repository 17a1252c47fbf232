/*
 * Turns what a native dialog answers into a local path, then reads or writes project text there.
 * Each dialog command shows its dialog through the shell and treats no chosen item as a
 * cancellation. It then converts the item with local_path_of and works on the resulting path,
 * which goes back to the page as text through path_text. open_image drops a bad item silently,
 * while load_project and save_project report it as an error.
 */
#include "app/dialog_commands.h"

#include "app/percent_decoding.h"
#include "app/utf8_text.h"
#include "common/ascii_case.h"
#include "common/file_read.h"
#include "common/file_write.h"

namespace ombrilane {

const DialogFilter kPictureFilter{"Images", {"png", "jpg", "jpeg", "webp", "gif", "bmp"}};
const DialogFilter kProjectFilter{"Ombrilane Project", {"tsn"}};

namespace {

// "scheme://…": a URL rather than a path.
std::optional<std::string_view> url_scheme(std::string_view item) {
    const std::size_t colon = item.find("://");
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    const std::string_view scheme = item.substr(0, colon);
    const auto is_alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!is_alpha(scheme[0])) return std::nullopt;
    for (const char c : scheme)
        if (!is_alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return std::nullopt;
    return scheme;
}

}  // namespace

// Walks the '/'-separated components and keeps the last one that is neither empty nor ".". For
// example, "dir/game.tsn/./" yields "game.tsn", while "", "/" or "a/.." fall back to the default
// name. Only '/' splits, so a backslash stays inside the name.
std::string preset_project_file_name(const std::optional<std::string>& default_path) {
    if (!default_path) return std::string(kDefaultProjectFileName);
    std::string_view last;
    std::string_view rest = *default_path;
    while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        const std::string_view component = rest.substr(0, slash);
        if (!component.empty() && component != ".") last = component;
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
    }
    if (last.empty() || last == "..") return std::string(kDefaultProjectFileName);
    return std::string(last);
}

Result<std::filesystem::path> local_path_of(std::string_view item) {
    if (item.empty()) return failure("the dialog answered an empty path");
    const auto scheme = url_scheme(item);
    if (!scheme) {
        // The system would stop the name at the NUL and use another file than the one named.
        if (item.find('\0') != std::string_view::npos) return failure("NUL byte in " + std::string(item));
        return std::filesystem::path(std::string(item));
    }
    if (!equals_ignoring_ascii_case(*scheme, "file")) return failure("not a local file: " + std::string(item));
    std::string_view rest = item.substr(scheme->size() + 3);
    const std::size_t slash = rest.find('/');
    const std::string_view host = rest.substr(0, slash);
    if (slash == std::string_view::npos || (!host.empty() && !equals_ignoring_ascii_case(host, "localhost")))
        return failure("not a local file: " + std::string(item));
    rest.remove_prefix(slash);
    // Query and fragment are cut before decoding, so an escaped %3F or %23 stays part of the file
    // name.
    rest = rest.substr(0, rest.find_first_of("?#"));
    auto decoded = decode_percent_escapes(rest);
    if (!decoded) return failure("malformed percent escape in " + std::string(item));
    // Decoding can produce a NUL from %00, so the decoded text is checked again.
    if (decoded->find('\0') != std::string::npos) return failure("NUL byte in " + std::string(item));
    return std::filesystem::path(std::move(*decoded));
}

std::string path_text(const std::filesystem::path& path) { return lossy_utf8(path.native()); }

Result<std::string> read_utf8_file(const std::filesystem::path& path) {
    auto read = read_whole_regular_file<std::string>(path, kMaxProjectFileBytes);
    if (!read) return failure(read.error());
    std::string content = std::move(*read);
    if (const auto bad = first_invalid_utf8(content))
        return failure("invalid UTF-8 data at byte " + std::to_string(*bad));
    return content;
}

std::optional<std::string> open_image(Shell& shell) {
    const ChosenItem item = shell.show_open_file_dialog(kPictureFilter);
    if (!item) return std::nullopt;
    const auto path = local_path_of(*item);
    if (!path) return std::nullopt;
    return path_text(*path);
}

Result<std::optional<LoadedProject>> load_project(Shell& shell) {
    const ChosenItem item = shell.show_open_file_dialog(kProjectFilter);
    if (!item) return std::optional<LoadedProject>{};
    const auto path = local_path_of(*item);
    if (!path) return failure("Invalid path: " + path.error());
    auto content = read_utf8_file(*path);
    if (!content) return failure("Failed to read project file: " + content.error());
    return std::optional<LoadedProject>{LoadedProject{path_text(*path), std::move(*content)}};
}

Result<std::optional<std::string>> save_project(Shell& shell, std::string_view content,
                                                const std::optional<std::string>& default_path) {
    const ChosenItem item = shell.show_save_file_dialog(kProjectFilter, preset_project_file_name(default_path));
    if (!item) return std::optional<std::string>{};
    const auto path = local_path_of(*item);
    if (!path) return failure("Invalid path: " + path.error());
    // write_file_atomically answers an error text or nothing, and the path is returned only after
    // it succeeds.
    if (const auto error = write_file_atomically(*path, content)) return failure("Failed to write project file: " + *error);
    return std::optional<std::string>{path_text(*path)};
}

}  // namespace ombrilane
