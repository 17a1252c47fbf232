#include "engine/clustering_log.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>

#include "common/file_write.h"

namespace ombrilane {

namespace {

// ["#000000", "#242424"]: the first `limit` entries, each quoted.
std::string list_rendering(const Palette& palette, std::size_t limit) {
    std::string out = "[";
    const std::size_t n = std::min(limit, palette.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (i > 0) out += ", ";
        out += '"';
        out += palette[i];
        out += '"';
    }
    out += ']';
    return out;
}

bool holds_only_colour0(const Palette& palette, std::string_view colour0) {
    return std::all_of(palette.begin(), palette.end(), [&](const std::string& c) { return c == colour0; });
}

}  // namespace

ClusteringLog::ClusteringLog(std::uint64_t seed, const std::vector<Palette>& initial, std::string_view colour0) {
    text_ = "=== CLUSTERING LOG ===\n\n";
    text_ += "Seed: " + std::to_string(seed) + "\n\n";
    text_ += "Initial clusters (after seeding):\n";
    for (std::size_t p = 0; p < initial.size(); ++p) {
        if (holds_only_colour0(initial[p], colour0)) continue;
        text_ += "  Palette " + std::to_string(p) + ": " + std::to_string(initial[p].size()) +
                 " colors: " + list_rendering(initial[p], 5) + "\n";
    }
    text_ += "\n";
}

void ClusteringLog::add_pass(int pass, const std::vector<Palette>& palettes,
                             std::span<const std::uint64_t> tile_counts, std::string_view colour0) {
    text_ += "--- Iteration " + std::to_string(pass) + " ---\n";
    for (std::size_t p = 0; p < palettes.size(); ++p) {
        const std::uint64_t tiles = p < tile_counts.size() ? tile_counts[p] : 0;
        if (tiles == 0 && holds_only_colour0(palettes[p], colour0)) continue;
        text_ += "  Palette " + std::to_string(p) + " (" + std::to_string(tiles) + " tiles): " +
                 std::to_string(palettes[p].size()) + " colors\n";
        text_ += "    Colors: " + list_rendering(palettes[p], 8) + "\n";
    }
    text_ += "\n";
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
