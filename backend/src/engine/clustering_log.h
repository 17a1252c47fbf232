#pragma once
// The clustering log: a diagnostic text of how the palettes evolved during one build,
// written whole to the system's temporary folder at every conversion.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/palette_build.h"

namespace ombrilane {

inline constexpr std::string_view kClusteringLogName = "ombrilane_clustering.log";

class ClusteringLog {
public:
    // Header and seed; then the palettes as seeded and pre-loaded.
    ClusteringLog(std::uint64_t seed, const std::vector<Palette>& initial, std::string_view colour0);
    // One pass's section: the rebuilt palettes and each palette's tile count.
    void add_pass(int pass, const std::vector<Palette>& palettes, std::span<const std::uint64_t> tile_counts,
                  std::string_view colour0);
    const std::string& text() const { return text_; }

private:
    std::string text_;
};

// "ombrilane_clustering.log" in the system's temporary folder (TMPDIR honoured).
std::filesystem::path clustering_log_path();

// Writes the text whole (a failure is ignored: the log is only a diagnostic), then names
// the file on standard error in either case.
void write_clustering_log(std::string_view text);

}  // namespace ombrilane
