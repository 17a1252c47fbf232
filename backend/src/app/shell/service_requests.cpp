/*
 * Parses the JSON text the page posts into one of three shell service calls, chosen by its "op"
 * string. Each required field must be a string, and a wrong type ends the parse with an "Invalid
 * message" error text. For the save dialog, the options and each of their fields may be absent or
 * null. The default path is split into a preset name and, when its folder exists, a start folder.
 */
#include "app/shell/service_requests.h"

#include <boost/json.hpp>

#include <filesystem>

namespace ombrilane {

namespace json = boost::json;

namespace {

Result<std::string> string_field(const json::object& object, std::string_view key) {
    const json::value* value = object.if_contains(key);
    // A missing key and a value that is not a string give the same error.
    if (!value || !value->is_string()) return failure("Invalid message: `" + std::string(key) + "` must be a string");
    return std::string(value->get_string());
}

// The preset name is the default path's last component; a folder in front of it opens
// the dialog there when it is absolute.
void apply_default_path(FileDialogRequest& dialog, const std::string& default_path) {
    std::filesystem::path path(default_path);
    // Strips trailing empty and "." components: "/home/me/out/" and "/home/me/out/." both become
    // "/home/me/out", whose file name is "out".
    while (path.has_relative_path() && (path.filename().empty() || path.filename() == ".")) {
        path = path.parent_path();
    }
    const auto name = path.filename().string();
    // An empty name, "." or ".." sets no preset name.
    if (!name.empty() && name != "." && name != "..") dialog.preset_name = name;
    // For "/" the parent is the path itself, which this skips; a relative default path never sets
    // a start folder.
    if (path.is_absolute() && path.has_parent_path() && path.parent_path() != path) {
        std::error_code ec;
        // A folder that does not exist or cannot be checked leaves the start folder unset; the
        // error code keeps is_directory from throwing.
        if (std::filesystem::is_directory(path.parent_path(), ec)) dialog.start_folder = path.parent_path().string();
    }
}

Result<ServiceCall> parse_save_dialog(const json::object& object) {
    SaveDialogCall call;
    call.dialog.save = true;
    const json::value* options = object.if_contains("options");
    // With no options the dialog has save set and nothing else.
    if (!options || options->is_null()) return call;
    if (!options->is_object()) return failure("Invalid message: `options` must be an object");
    const auto& fields = options->get_object();
    if (const auto* default_path = fields.if_contains("defaultPath"); default_path && !default_path->is_null()) {
        if (!default_path->is_string()) return failure("Invalid message: `defaultPath` must be a string");
        apply_default_path(call.dialog, std::string(default_path->get_string()));
    }
    if (const auto* filters = fields.if_contains("filters"); filters && !filters->is_null()) {
        if (!filters->is_array()) return failure("Invalid message: `filters` must be an array");
        for (const auto& entry : filters->get_array()) {
            const auto* filter = entry.if_object();
            const auto* name = filter ? filter->if_contains("name") : nullptr;
            const auto* extensions = filter ? filter->if_contains("extensions") : nullptr;
            // One malformed filter fails the whole call, not just that filter.
            if (!name || !name->is_string() || !extensions || !extensions->is_array()) {
                return failure("Invalid message: a filter needs a `name` and a list of `extensions`");
            }
            DialogFilter dialog_filter{std::string(name->get_string()), {}};
            for (const auto& extension : extensions->get_array()) {
                if (!extension.is_string()) return failure("Invalid message: extensions must be strings");
                dialog_filter.extensions.emplace_back(extension.get_string());
            }
            call.dialog.filters.push_back(std::move(dialog_filter));
        }
    }
    return call;
}

}  // namespace

Result<ServiceCall> parse_service_call(std::string_view text) {
    boost::system::error_code ec;
    // The error-code overload reports bad JSON without throwing.
    json::value root = json::parse(json::string_view(text.data(), text.size()), ec);
    if (ec) return failure("Invalid message: not valid JSON (" + ec.message() + ")");
    if (!root.is_object()) return failure("Invalid message: expected an object");
    const auto& object = root.get_object();
    auto op = string_field(object, "op");
    if (!op) return failure(op.error());

    if (*op == "save_dialog") return parse_save_dialog(object);
    if (*op == "write_text_file") {
        auto path = string_field(object, "path");
        if (!path) return failure(path.error());
        auto contents = string_field(object, "contents");
        if (!contents) return failure(contents.error());
        return WriteTextFileCall{std::move(*path), std::move(*contents)};
    }
    if (*op == "open_url") {
        auto url = string_field(object, "url");
        if (!url) return failure(url.error());
        return OpenUrlCall{std::move(*url)};
    }
    // An unrecognised op is an error; fields other than the ones read are ignored.
    return failure("Unknown shell service: " + *op);
}

}  // namespace ombrilane
