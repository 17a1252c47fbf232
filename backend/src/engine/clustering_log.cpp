#include "engine/clustering_log.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>

#include "common/file_write.h"

namespace ombrilane {

void ClusteringLog::append_list(const IdPalette& palette, std::size_t limit) {
    text_ += '[';
    const std::size_t n = std::min(limit, palette.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (i > 0) text_ += ", ";
        text_ += '"';
        text_ += colours_.strings[palette[i]];
        text_ += '"';
    }
    text_ += ']';
}

bool ClusteringLog::holds_only_colour0(const IdPalette& palette) const {
    return std::all_of(palette.begin(), palette.end(), [&](ColourId id) { return id == colours_.colour0; });
}

ClusteringLog::ClusteringLog(std::uint64_t seed, const std::vector<IdPalette>& initial, const ColourTable& colours)
    : colours_(colours) {
    text_ = "=== CLUSTERING LOG ===\n\n";
    text_ += "Seed: " + std::to_string(seed) + "\n\n";
    text_ += "Initial clusters (after seeding):\n";
    for (std::size_t p = 0; p < initial.size(); ++p) {
        if (holds_only_colour0(initial[p])) continue;
        text_ += "  Palette ";
        text_ += std::to_string(p);
        text_ += ": ";
        text_ += std::to_string(initial[p].size());
        text_ += " colors: ";
        append_list(initial[p], 5);
        text_ += '\n';
    }
    text_ += '\n';
}

void ClusteringLog::add_pass(int pass, const std::vector<IdPalette>& palettes,
                             std::span<const std::uint64_t> tile_counts) {
    text_ += "--- Iteration ";
    text_ += std::to_string(pass);
    text_ += " ---\n";
    for (std::size_t p = 0; p < palettes.size(); ++p) {
        const std::uint64_t tiles = p < tile_counts.size() ? tile_counts[p] : 0;
        if (tiles == 0 && holds_only_colour0(palettes[p])) continue;
        text_ += "  Palette ";
        text_ += std::to_string(p);
        text_ += " (";
        text_ += std::to_string(tiles);
        text_ += " tiles): ";
        text_ += std::to_string(palettes[p].size());
        text_ += " colors\n    Colors: ";
        append_list(palettes[p], 8);
        text_ += '\n';
    }
    text_ += '\n';
}

std::filesystem::path clustering_log_path() {
    std::error_code error;
    std::filesystem::path folder = std::filesystem::temp_directory_path(error);
    if (error) {
        // The variable names something that is not a folder: keep that path, so the write
        // fails and is ignored like any other and the message says where it was meant to go.
        for (const char* name : {"TMPDIR", "TMP", "TEMP", "TEMPDIR"}) {
            if (const char* value = std::getenv(name)) {
                folder = value;
                break;
            }
        }
    }
    return folder / kClusteringLogName;
}

void write_clustering_log(std::string_view text) {
    const std::filesystem::path path = clustering_log_path();
    // Without a folder the bare name would land in the working folder: write nothing then.
    // The log is rewritten at every conversion and is worth nothing after a power cut, so
    // it is not flushed to the disk.
    if (path.has_parent_path()) (void)write_file_atomically(path, text, Flush::skip);
    std::string shown;
    for (char c : path.string()) {
        shown += c;
        if (c == '\\') shown += '\\';
    }
    std::cerr << "Clustering log written to: \"" << shown << "\"\n";
}

}  // namespace ombrilane
