/*
 * Puts a save filter's first extension onto a file name, or onto a path's last component, when
 * that name has none.
 */
#include "app/shell/save_names.h"

namespace ombrilane {

bool has_extension(std::string_view file_name) {
    const std::size_t dot = file_name.rfind('.');
    // A leading dot does not count, so ".profile" with "tsn" becomes ".profile.tsn".
    return dot != std::string_view::npos && dot > 0;
}

std::string_view default_extension(const DialogFilter& filter) {
    if (filter.extensions.empty()) return {};
    const std::string_view extension = filter.extensions.front();
    // The view's length of 6 keeps the NUL among the refused characters; a dot refuses entries
    // such as "tar.gz".
    if (extension.empty() || extension.find_first_of(std::string_view("/*?[.\0", 6)) != std::string_view::npos) {
        return {};
    }
    return extension;
}

std::string name_with_extension(std::string_view name, std::string_view extension) {
    if (name.empty() || name == "." || name == ".." || extension.empty() || has_extension(name)) {
        return std::string(name);
    }
    std::string extended(name);
    extended += '.';
    extended += extension;
    return extended;
}

std::string path_with_extension(std::string_view path, std::string_view extension) {
    const std::size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    // For "/tmp/demo" and "tsn" the name is "demo" and the prefix "/tmp/", giving "/tmp/demo.tsn";
    // a path ending in "/" has an empty name and stays as it is.
    return std::string(path.substr(0, path.size() - name.size())) + name_with_extension(name, extension);
}

}  // namespace ombrilane
