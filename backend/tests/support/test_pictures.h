#pragma once
// Small fixtures made in the tests: pictures built in code, written with the real codecs
// into a temporary folder that is removed afterwards.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/image_io.h"
#include "engine/palette_build.h"
#include "engine/picture.h"

namespace ombrilane::testing {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// A fresh folder that TMPDIR points at while this lives; the old value comes back after.
// The clustering log lands in the temporary folder, so each test gets a folder of its own.
class TmpdirRedirect {
public:
    TmpdirRedirect();
    ~TmpdirRedirect();
    TmpdirRedirect(const TmpdirRedirect&) = delete;
    TmpdirRedirect& operator=(const TmpdirRedirect&) = delete;
    const std::filesystem::path& path() const { return dir_.path(); }

private:
    std::optional<std::string> old_tmpdir_;
    TempDir dir_;
};

// A picture whose pixel (x, y) is given by `pixel`, returning {r, g, b, a}.
RgbaPicture make_picture(std::uint32_t width, std::uint32_t height,
                         const std::function<std::array<std::uint8_t, 4>(std::uint32_t, std::uint32_t)>& pixel);

// The picture written as a file of `format` with that format's reference encoder: PNG
// (8-bit RGBA), JPEG (quality 95, no chroma subsampling, alpha dropped), GIF (one frame,
// alpha 0 as the transparent index, at most 255 other colours), BMP (24-bit, alpha
// dropped) or lossless WebP (with alpha).
std::vector<std::uint8_t> encode_fixture(const RgbaPicture& picture, ombrilane::ImageFormat format);

// A JPEG with the given chroma subsampling (a TJSAMP_ value of libjpeg-turbo), quality and
// scan mode; alpha dropped.
std::vector<std::uint8_t> jpeg_fixture(const RgbaPicture& picture, int subsampling, int quality, bool progressive);

// A GIF with one frame per picture (all the size of the first); only the first is shown.
std::vector<std::uint8_t> gif_fixture(std::span<const RgbaPicture> frames);

// A PNG of any colour type and bit depth; `samples` are in the file's own layout
// (16-bit samples big-endian, rows without filter bytes).
std::vector<std::uint8_t> png_fixture(std::uint32_t width, std::uint32_t height, std::uint8_t colour_type,
                                      std::uint8_t bit_depth, std::span<const std::uint8_t> samples);

// Tile t of a picture `tiles_x` tiles wide has its first t + 1 pixels red, the rest black,
// so every tile differs and tile t becomes unique tile t + 1.
RgbaPicture distinct_tiles(std::uint32_t tiles_x, std::uint32_t tiles_y);

// An export request (binary or text) for the picture as PNG, with VRAM base $4000 and a
// 32x32 BAT.
template <class Request>
Request export_request_for(const RgbaPicture& picture, std::vector<Palette> palettes, std::vector<std::uint64_t> map,
                           std::vector<bool> empty = {}) {
    Request request;
    request.image_data = encode_png(picture).value();
    request.palettes = std::move(palettes);
    request.tile_palette_map = std::move(map);
    request.empty_tiles = std::move(empty);
    request.vram_base_address = 0x4000;
    request.bat_width = 32;
    request.bat_height = 32;
    return request;
}

void write_bytes(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);
std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path);
std::string read_text(const std::filesystem::path& path);

}  // namespace ombrilane::testing
