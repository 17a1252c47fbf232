/*
 * Fixture helpers for the suites. TempDir is a uniquely named temporary folder removed with
 * everything in it, even read-only entries. TmpdirRedirect points TMPDIR at such a folder for its
 * lifetime. RGBA pictures are built pixel by pixel and encoded as PNG, JPEG, GIF, BMP or WebP
 * bytes through the image libraries, or as PNG through the program's own encoder. Small file
 * helpers read and write whole files.
 */
#include "support/test_pictures.h"

#include <gif_lib.h>
#include <spng.h>
#include <turbojpeg.h>
#include <webp/encode.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <stdexcept>

#include "common/file_read.h"

namespace ombrilane::testing {

TempDir::TempDir() {
    std::random_device rd;
    auto base = std::filesystem::temp_directory_path();
    // create_directory returns false when the name already exists, so another random name is
    // tried, up to 100 times before giving up.
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto candidate = base / ("ombrilane-test-" + std::to_string(rd()));
        if (std::filesystem::create_directory(candidate)) {
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir() {
    // Every step here uses an error code, so the destructor never throws. Failures are left behind
    // silently.
    std::error_code ec;
    // Tests may leave read-only files behind; give write access back before removing.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        // Owner read, write and search are added so that remove_all can enter read-only folders
        // and delete their entries.
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
    }
    std::filesystem::remove_all(path_, ec);
}

TmpdirRedirect::TmpdirRedirect() {
    // dir_ was made under the old folder; only from here on does TMPDIR name it.
    if (const char* old = std::getenv("TMPDIR")) old_tmpdir_ = old;
    setenv("TMPDIR", dir_.path().c_str(), 1);
}

TmpdirRedirect::~TmpdirRedirect() {
    // TMPDIR is restored to the value it had, or removed when it had none.
    if (old_tmpdir_) setenv("TMPDIR", old_tmpdir_->c_str(), 1);
    else unsetenv("TMPDIR");
}

RgbaPicture make_picture(std::uint32_t width, std::uint32_t height,
                         const std::function<std::array<std::uint8_t, 4>(std::uint32_t, std::uint32_t)>& pixel) {
    // Pixels are stored four bytes per pixel, row after row. The product is widened to size_t
    // before multiplying.
    RgbaPicture picture{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            auto p = pixel(x, y);
            std::uint8_t* out = picture.at(x, y);
            for (int c = 0; c < 4; ++c) out[c] = p[c];
        }
    }
    return picture;
}

RgbaPicture distinct_tiles(std::uint32_t tiles_x, std::uint32_t tiles_y) {
    // Tile t, numbered in row order, has its first t+1 pixels red, counted row by row inside the
    // tile. For example, tile 0 has one red pixel and tile 1 has two: (8,0) and (9,0).
    return make_picture(tiles_x * 8, tiles_y * 8, [tiles_x](std::uint32_t x, std::uint32_t y) {
        const std::uint32_t t = (y / 8) * tiles_x + x / 8;
        const bool red = (y % 8) * 8 + x % 8 <= t;
        return std::array<std::uint8_t, 4>{std::uint8_t(red ? 255 : 0), 0, 0, 255};
    });
}

std::vector<std::uint8_t> jpeg_fixture(const RgbaPicture& picture, int subsampling, int quality, bool progressive) {
    tjhandle tj = tjInitCompress();
    if (!tj) throw std::runtime_error("tjInitCompress failed");
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // A pitch of 0 tells TurboJPEG the rows are packed: width times 4 bytes.
    int rc = tjCompress2(tj, picture.pixels.data(), static_cast<int>(picture.width), 0,
                         static_cast<int>(picture.height), TJPF_RGBA, &out, &size, subsampling, quality,
                         progressive ? TJFLAG_PROGRESSIVE : 0);
    std::vector<std::uint8_t> bytes;
    // The output buffer is freed and the handle destroyed before any throw, so failure leaks
    // neither.
    if (rc == 0) bytes.assign(out, out + size);
    tjFree(out);
    tjDestroy(tj);
    if (rc != 0) throw std::runtime_error("tjCompress2 failed");
    return bytes;
}

namespace {

std::vector<std::uint8_t> bmp_fixture(const RgbaPicture& picture) {
    // BMP rows of 24-bit pixels are padded to a multiple of four bytes. For example, width 5 gives
    // 15 bytes, padded to 16.
    const std::uint32_t row = (picture.width * 3 + 3) / 4 * 4;
    const std::uint32_t data_size = row * picture.height;
    // 54 bytes of headers: a 14-byte file header followed by a 40-byte information header.
    std::vector<std::uint8_t> bytes(54 + data_size, 0);
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    bytes[0] = 'B';
    bytes[1] = 'M';
    put32(2, static_cast<std::uint32_t>(bytes.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, picture.width);
    put32(22, picture.height);  // positive: rows bottom-up
    // One colour plane and 24 bits per pixel.
    bytes[26] = 1;
    bytes[28] = 24;
    put32(34, data_size);
    for (std::uint32_t y = 0; y < picture.height; ++y) {
        // Rows are stored bottom-up, so picture row y goes to stored row height-1-y.
        std::uint8_t* out = &bytes[54 + std::size_t{picture.height - 1 - y} * row];
        for (std::uint32_t x = 0; x < picture.width; ++x) {
            const std::uint8_t* p = picture.at(x, y);
            // BMP stores each pixel as blue, green, red; alpha is dropped.
            out[3 * x] = p[2];
            out[3 * x + 1] = p[1];
            out[3 * x + 2] = p[0];
        }
    }
    return bytes;
}

std::vector<std::uint8_t> webp_fixture(const RgbaPicture& picture) {
    std::uint8_t* out = nullptr;
    std::size_t size = WebPEncodeLosslessRGBA(picture.pixels.data(), static_cast<int>(picture.width),
                                              static_cast<int>(picture.height),
                                              static_cast<int>(picture.width * 4), &out);
    if (size == 0) throw std::runtime_error("WebPEncodeLosslessRGBA failed");
    std::vector<std::uint8_t> bytes(out, out + size);
    // The buffer comes from libwebp, so WebPFree releases it once it is copied.
    WebPFree(out);
    return bytes;
}

// giflib's output callback appends to the vector given as UserData in EGifOpen and reports every
// byte as written.
int write_to_vector(GifFileType* gif, const GifByteType* data, int length) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(gif->UserData);
    out->insert(out->end(), data, data + length);
    return length;
}

}  // namespace

std::vector<std::uint8_t> gif_fixture(std::span<const RgbaPicture> frames) {
    if (frames.empty()) throw std::runtime_error("a GIF needs a frame");
    // Index 0 is kept for transparency; the other colours are numbered as they appear.
    std::map<std::uint32_t, int> index_of;
    for (const RgbaPicture& frame : frames)
        for (std::size_t i = 0; i < frame.pixels.size(); i += 4) {
            if (frame.pixels[i + 3] == 0) continue;
            // Colours are keyed on packed RGB. Fully transparent pixels never take a palette slot,
            // whatever their colour.
            std::uint32_t key = (std::uint32_t{frame.pixels[i]} << 16) | (frame.pixels[i + 1] << 8) | frame.pixels[i + 2];
            if (!index_of.contains(key)) index_of.emplace(key, static_cast<int>(index_of.size()) + 1);
        }
    // Index 0 is kept aside, so at most 255 colours fit in the 256-entry palette.
    if (index_of.size() > 255) throw std::runtime_error("too many colours for a GIF fixture");
    std::vector<GifColorType> colours(256, GifColorType{0, 0, 0});
    for (auto [key, index] : index_of)
        colours[index] = GifColorType{static_cast<GifByteType>(key >> 16), static_cast<GifByteType>(key >> 8),
                                      static_cast<GifByteType>(key)};

    std::vector<std::uint8_t> bytes;
    int error = 0;
    GifFileType* gif = EGifOpen(&bytes, write_to_vector, &error);
    if (!gif) throw std::runtime_error("EGifOpen failed");
    // Sets GIF89a, which the graphics-control extension on each frame requires.
    EGifSetGifVersion(gif, true);
    ColorMapObject* map = GifMakeMapObject(256, colours.data());
    // Every frame is written at the first frame's size. Frames are read with that width and
    // height, so each must be at least as large.
    const int width = static_cast<int>(frames[0].width), height = static_cast<int>(frames[0].height);
    bool ok = EGifPutScreenDesc(gif, width, height, 8, 0, map) == GIF_OK;
    for (const RgbaPicture& frame : frames) {
        GraphicsControlBlock gcb{};
        gcb.DisposalMode = DISPOSAL_UNSPECIFIED;
        gcb.TransparentColor = 0;
        GifByteType extension[4];
        // Each frame names index 0 as transparent, so fully transparent pixels show through.
        EGifGCBToExtension(&gcb, extension);
        ok = ok && EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, extension) == GIF_OK;
        // Each frame covers the whole screen and uses the global palette (no local map).
        ok = ok && EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr) == GIF_OK;
        std::vector<GifPixelType> line(static_cast<std::size_t>(width));
        for (int y = 0; ok && y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const std::uint8_t* p = frame.at(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
                std::uint32_t key = (std::uint32_t{p[0]} << 16) | (p[1] << 8) | p[2];
                line[x] = static_cast<GifPixelType>(p[3] == 0 ? 0 : index_of.at(key));
            }
            ok = EGifPutLine(gif, line.data(), width) == GIF_OK;
        }
    }
    // The file is closed even after an earlier failure, which is why `ok` comes after the call.
    // Close also frees the handle.
    ok = EGifCloseFile(gif, &error) == GIF_OK && ok;
    GifFreeMapObject(map);
    if (!ok) throw std::runtime_error("GIF encoding failed");
    return bytes;
}

std::vector<std::uint8_t> png_fixture(std::uint32_t width, std::uint32_t height, std::uint8_t colour_type,
                                      std::uint8_t bit_depth, std::span<const std::uint8_t> samples) {
    // The image is encoded into a buffer held by the context, not into a file.
    spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
    spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
    spng_ihdr ihdr{};
    ihdr.width = width;
    ihdr.height = height;
    ihdr.bit_depth = bit_depth;
    ihdr.color_type = colour_type;
    // libspng takes 16-bit samples in host byte order.
    std::vector<std::uint8_t> host(samples.begin(), samples.end());
    // The samples come in PNG byte order (big-endian). Each 16-bit pair is rebuilt and stored back
    // in host order.
    if (bit_depth == 16) {
        for (std::size_t i = 0; i + 1 < host.size(); i += 2) {
            const std::uint16_t v = static_cast<std::uint16_t>((host[i] << 8) | host[i + 1]);
            std::memcpy(&host[i], &v, 2);
        }
    }
    int rc = spng_set_ihdr(ctx, &ihdr);
    if (rc == 0) rc = spng_encode_image(ctx, host.data(), host.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
    std::size_t length = 0;
    // The buffer is requested only after a successful encode. On failure it stays null and becomes
    // the throw below.
    void* buffer = rc == 0 ? spng_get_png_buffer(ctx, &length, &rc) : nullptr;
    spng_ctx_free(ctx);
    if (!buffer) throw std::runtime_error("PNG fixture encoding failed");
    std::vector<std::uint8_t> bytes(static_cast<std::uint8_t*>(buffer), static_cast<std::uint8_t*>(buffer) + length);
    // The PNG buffer is taken out of the context before spng_ctx_free, so it must be released here
    // with free.
    std::free(buffer);
    return bytes;
}

std::vector<std::uint8_t> encode_fixture(const RgbaPicture& picture, ombrilane::ImageFormat format) {
    switch (format) {
        case ombrilane::ImageFormat::png: {
            // PNG fixtures use the program's own encoder. Its error text becomes the exception
            // message.
            auto bytes = ombrilane::encode_png(picture);
            if (!bytes) throw std::runtime_error(bytes.error());
            return *bytes;
        }
        // JPEG at quality 95 with no chroma subsampling, baseline instead of progressive.
        case ombrilane::ImageFormat::jpeg: return jpeg_fixture(picture, TJSAMP_444, 95, false);
        case ombrilane::ImageFormat::gif: return gif_fixture(std::span(&picture, 1));
        case ombrilane::ImageFormat::bmp: return bmp_fixture(picture);
        case ombrilane::ImageFormat::webp: return webp_fixture(picture);
    }
    throw std::runtime_error("unknown fixture format");
}

void write_bytes(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    // Truncates an existing file. A failed open or write shows up as the stream's failed state,
    // and the function then throws.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path) {
    // Any read failure gives an empty vector, so a missing file and an empty file look the same to
    // callers.
    return read_whole_regular_file<std::vector<std::uint8_t>>(path).value_or(std::vector<std::uint8_t>{});
}

std::string read_text(const std::filesystem::path& path) {
    // As with read_bytes, a failed read gives an empty string.
    return read_whole_regular_file<std::string>(path).value_or(std::string{});
}

}  // namespace ombrilane::testing
