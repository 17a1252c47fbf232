/*
 * Builds the per-pixel choice between a dithered and a plain rendering from a painted byte mask.
 * resize_mask first maps the mask onto the output grid, either stretched or fitted and centred.
 * Bytes it does not reach stay 255, which means plain. combine_with_mask then picks RGBA pixels
 * with that scaled mask, and combine_tiles_with_mask makes the same pick inside 8x8 planar tiles.
 * Both combiners expect the mask at the output width, row-major, one byte per pixel.
 */
#include "engine/dither_mask.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace ombrilane {

namespace {

// Truncates toward zero and bounds to the unsigned 32-bit range; NaN (0 / 0) gives 0.
std::uint32_t to_u32(float value) {
    // The negated test also catches NaN, so NaN and every value at or below zero map to 0.
    if (!(value > 0.0f)) return 0;
    if (value >= 4294967296.0f) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(value);
}

}  // namespace

std::vector<std::uint8_t> resize_mask(std::span<const std::uint8_t> mask, std::uint32_t mask_width,
                                      std::uint32_t mask_height, std::uint32_t target_width,
                                      std::uint32_t target_height, bool keep_ratio) {
    const std::uint64_t mw = mask_width, mh = mask_height, tw = target_width, th = target_height;
    // The size wraps like the page's own 32-bit product; every write is bounded by it, so
    // an absurd target gives a short mask (plain pixels beyond it), never a stray write.
    std::vector<std::uint8_t> scaled(static_cast<std::uint32_t>(target_width * target_height), 255);
    if (tw == 0 || th == 0) return scaled;
    // With a wrapped, short buffer this stops the row loops before any row that would only partly
    // fit.
    const std::uint64_t rows_held = scaled.size() / tw;  // rows wholly inside the buffer

    // The source index is checked against the real mask length, so a mask shorter than mask_width
    // x mask_height leaves those target bytes at 255.
    auto copy = [&](std::uint64_t y, std::uint64_t x, std::uint64_t sy, std::uint64_t sx) {
        const std::uint64_t source = sy * mw + sx;
        if (source < mask.size()) scaled[y * tw + x] = mask[source];
    };

    if (keep_ratio) {
        const float r = static_cast<float>(mw) / static_cast<float>(mh);
        const float t = static_cast<float>(tw) / static_cast<float>(th);
        std::uint64_t fw = tw, fh = th;
        // A wider mask fills the full width and gets a shorter height; otherwise it fills the
        // height. For a 200x100 mask into 100x100, r = 2 > t = 1, so fh = round(100 / 2) = 50, fw
        // = 100, ox = 0 and oy = 25.
        if (r > t) {
            fh = std::min<std::uint64_t>(th, to_u32(std::round(static_cast<float>(tw) / r)));
        } else {
            fw = std::min<std::uint64_t>(tw, to_u32(std::round(r * static_cast<float>(th))));
        }
        const std::uint64_t ox = (tw - fw) / 2, oy = (th - fh) / 2;
        if (fw == 0 || fh == 0) return scaled;
        for (std::uint64_t y = oy; y < oy + fh && y < rows_held; ++y) {
            // Nearest-neighbour row pick, clamped to the last mask row. In the 200x100 into
            // 100x100 case, y = 74 gives (49 * 100 / 50) = 98.
            const std::uint64_t sy =
                std::min(mh - 1, std::uint64_t{to_u32(static_cast<float>(y - oy) * static_cast<float>(mh) /
                                                      static_cast<float>(fh))});
            for (std::uint64_t x = ox; x < ox + fw; ++x) {
                const std::uint64_t sx =
                    std::min(mw - 1, std::uint64_t{to_u32(static_cast<float>(x - ox) * static_cast<float>(mw) /
                                                          static_cast<float>(fw))});
                copy(y, x, sy, sx);
            }
        }
    } else {
        for (std::uint64_t y = 0; y < rows_held; ++y) {
            // Stretching without the clamp: a 4x4 mask to 8x8 takes y = 5 from row 5 * 4 / 8 =
            // 2.5, truncated to 2.
            const std::uint64_t sy = to_u32(static_cast<float>(y) * static_cast<float>(mh) / static_cast<float>(th));
            for (std::uint64_t x = 0; x < tw; ++x) {
                const std::uint64_t sx =
                    to_u32(static_cast<float>(x) * static_cast<float>(mw) / static_cast<float>(tw));
                copy(y, x, sy, sx);
            }
        }
    }
    return scaled;
}

RgbaPicture combine_with_mask(const RgbaPicture& dithered, const RgbaPicture& plain,
                              std::span<const std::uint8_t> scaled_mask) {
    RgbaPicture out = dithered;
    // Bounded by both the stated size and the whole pixels actually held, so a short pixel vector
    // is never overrun.
    const std::uint64_t pixel_count =
        std::min<std::uint64_t>(std::uint64_t{dithered.width} * dithered.height, dithered.pixels.size() / 4);
    for (std::uint64_t p = 0; p < pixel_count; ++p) {
        // The output starts as a copy of the dithered picture, so only pixels that take the plain
        // one need writing.
        if (p < scaled_mask.size() && scaled_mask[p] < 128) continue;
        // A plain picture of another size is a caller's error: keep what exists.
        if (4 * p + 4 <= plain.pixels.size()) std::memcpy(out.pixels.data() + 4 * p, plain.pixels.data() + 4 * p, 4);
    }
    return out;
}

MappedTiles combine_tiles_with_mask(const MappedTiles& dithered, const MappedTiles& plain,
                                    std::span<const std::uint8_t> scaled_mask, std::uint32_t width) {
    MappedTiles out = dithered;
    // Partial tiles at the right edge are not counted. If the width is below 8 the loop below does
    // nothing.
    const std::size_t tiles_across = width / 8;
    const std::size_t count = std::min({dithered.tiles.size(), dithered.mapped.size(), plain.tiles.size(),
                                        plain.mapped.size()});
    // Tiles beyond the shortest of the four vectors are dropped from the result.
    out.mapped.resize(count);
    out.tiles.resize(count);
    for (std::size_t t = 0; t < count && tiles_across > 0; ++t) {
        out.mapped[t] = dithered.mapped[t] && plain.mapped[t];
        if (!out.mapped[t]) continue;
        // Tile t sits at tile column t % tiles_across and tile row t / tiles_across. With width 32
        // there are 4 tiles across, so t = 5 starts at pixel (8, 8).
        const std::uint64_t left = (t % tiles_across) * 8, top = (t / tiles_across) * 8;
        for (unsigned y = 0; y < 8; ++y) {
            // Bit 7 - x set where pixel x of the row takes the dithered index.
            unsigned from_dithered = 0;
            for (unsigned x = 0; x < 8; ++x) {
                const std::uint64_t p = (top + y) * width + left + x;
                if (p < scaled_mask.size() && scaled_mask[p] < 128) from_dithered |= 0x80u >> x;
            }
            // Each byte that planar_row_bytes gives for row y is mixed bit by bit: bits set in
            // from_dithered come from the dithered tile, the rest from the plain one.
            for (unsigned byte : planar_row_bytes(y))
                out.tiles[t][byte] = static_cast<std::uint8_t>((dithered.tiles[t][byte] & from_dithered) |
                                                               (plain.tiles[t][byte] & ~from_dithered));
        }
    }
    return out;
}

}  // namespace ombrilane
