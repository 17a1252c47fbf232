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
#include "engine/palette_work.h"

namespace ombrilane {

inline constexpr std::string_view kClusteringLogName = "ombrilane_clustering.log";

// Palettes are given as colour ids of `colours`, which outlives the log.
class ClusteringLog {
public:
    // Header and seed; then the palettes as seeded and pre-loaded.
    ClusteringLog(std::uint64_t seed, const std::vector<IdPalette>& initial, const ColourTable& colours);
    // One pass's section: the rebuilt palettes and each palette's tile count.
    void add_pass(int pass, const std::vector<IdPalette>& palettes, std::span<const std::uint64_t> tile_counts);
    const std::string& text() const { return text_; }

private:
    // ["#000000", "#242424"]: the first `limit` entries, each quoted.
    void append_list(const IdPalette& palette, std::size_t limit);
    bool holds_only_colour0(const IdPalette& palette) const;

    const ColourTable& colours_;
    std::string text_;
};

// "ombrilane_clustering.log" in the system's temporary folder (TMPDIR honoured).
std::filesystem::path clustering_log_path();

// Writes the text whole (a failure is ignored: the log is only a diagnostic), then names
// the file on standard error in either case.
void write_clustering_log(std::string_view text);

}  // namespace ombrilane
