#pragma once
// Planar tile encoding and the tile pass that merges identical tiles.
#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/palette_build.h"
#include "engine/pce_hardware.h"
#include "engine/picture.h"

namespace ombrilane {

// Limits the encoder's diagnostic trace to the first tile after start or after an export.
extern std::atomic<bool> DEBUG_TILE_LOGGED;

// Encodes tile (tx, ty), which lies wholly inside `picture`, with the nearest palette entry
// of each pixel.
PlanarTile encode_tile_planar(const RgbaPicture& picture, std::uint32_t tx, std::uint32_t ty,
                              std::span<const std::string> palette);

struct TilePassResult {
    std::vector<PlanarTile> unique_tiles;      // blank tile first
    std::vector<std::uint64_t> tile_to_unique;  // one per tile, in tile order
    std::uint64_t tile_count = 0;
};

// Observer of the export variant's traces; the conversion passes none.
struct TilePassObserver {
    virtual ~TilePassObserver() = default;
    // Before a non-empty tile is encoded.
    virtual void before_encode(std::uint64_t tile, std::uint32_t tx, std::uint32_t ty, std::uint64_t palette_number,
                               std::span<const std::string> palette) = 0;
    // After the search: `appended` is true when the tile was new.
    virtual void after_search(std::uint64_t tile, std::uint32_t tx, std::uint32_t ty, std::uint64_t unique_number,
                              bool appended, const PlanarTile& bytes) = 0;
};

// The planar tiles that palette application already knows: for every tile it mapped, the
// palette positions it chose, which are the positions the encoder would find again in the
// final picture (each written colour is its palette's earliest entry of that colour).
struct MappedTiles {
    std::vector<PlanarTile> tiles;  // one per tile, in tile order
    std::vector<bool> mapped;       // true where `tiles` holds the tile's encoding
};

// The map and the flags may be shorter than the tile count: a missing flag is "not empty",
// a missing map entry is palette 0, a palette number beyond the list is an empty palette.
// A tile that `mapped` holds is taken from it instead of being encoded again; `mapped` must
// come from palette application of this picture with the same map, flags and palettes.
TilePassResult run_tile_pass(const RgbaPicture& picture, std::span<const Palette> palettes,
                             std::span<const std::uint64_t> tile_palette_map, const std::vector<bool>& empty_tiles,
                             TilePassObserver* observer = nullptr, const MappedTiles* mapped = nullptr);

}  // namespace ombrilane
