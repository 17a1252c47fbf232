#pragma once
// Small fixtures made in the tests: pictures built in code, written with the real codecs
// into a temporary folder that is removed afterwards.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "engine/image_io.h"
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

// A picture whose pixel (x, y) is given by `pixel`, returning {r, g, b, a}.
RgbaPicture make_picture(std::uint32_t width, std::uint32_t height,
                         const std::function<std::array<std::uint8_t, 4>(std::uint32_t, std::uint32_t)>& pixel);

// The picture written as a file of `format` with that format's reference encoder: PNG
// (8-bit RGBA), JPEG (quality 95, no chroma subsampling, alpha dropped), GIF (one frame,
// alpha 0 as the transparent index, at most 255 other colours), BMP (24-bit, alpha
// dropped) or lossless WebP (with alpha).
std::vector<std::uint8_t> encode_fixture(const RgbaPicture& picture, ombrilane::ImageFormat format);

// A GIF with one frame per picture (all the size of the first); only the first is shown.
std::vector<std::uint8_t> gif_fixture(std::span<const RgbaPicture> frames);

// A PNG of any colour type and bit depth; `samples` are in the file's own layout
// (16-bit samples big-endian, rows without filter bytes).
std::vector<std::uint8_t> png_fixture(std::uint32_t width, std::uint32_t height, std::uint8_t colour_type,
                                      std::uint8_t bit_depth, std::span<const std::uint8_t> samples);

void write_bytes(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);
std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path);
std::string read_text(const std::filesystem::path& path);

}  // namespace ombrilane::testing
