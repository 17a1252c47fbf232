// GIF decoding with giflib: the first frame, placed on the logical screen, with the
// transparent index of its graphics control extension.
#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "engine/image_decoders.h"

namespace ombrilane {

namespace {

// The read cursor over an in-memory file that giflib pulls bytes from through read_from_memory.
struct MemoryReader {
    std::span<const std::uint8_t> bytes;
    std::size_t position = 0;
};

// giflib's read callback: it copies up to `wanted` bytes from the cursor, fewer at the end of the
// data, and returns how many it gave. A non-positive request yields 0.
int read_from_memory(GifFileType* gif, GifByteType* out, int wanted) {
    auto* reader = static_cast<MemoryReader*>(gif->UserData);
    std::size_t left = reader->bytes.size() - reader->position;
    std::size_t n = std::min<std::size_t>(left, wanted > 0 ? static_cast<std::size_t>(wanted) : 0);
    // An empty file has no data pointer at all, and memcpy must not be handed a null one.
    if (n > 0) std::memcpy(out, reader->bytes.data() + reader->position, n);
    reader->position += n;
    return static_cast<int>(n);
}

// Deleter for the unique_ptr, so every early return in decode_gif closes the handle. The close
// status is discarded.
struct GifCloser {
    void operator()(GifFileType* gif) const {
        int ignored = 0;
        DGifCloseFile(gif, &ignored);
    }
};

// The library's text for the handle's last error code, with a fixed text when it has none.
std::string gif_error(const GifFileType* gif) {
    const char* text = GifErrorString(gif->Error);
    return text ? text : "Failed to decode GIF";
}

}  // namespace

Result<DecodedPicture> decode_gif(std::span<const std::uint8_t> bytes) {
    MemoryReader reader{bytes};
    int error = 0;
    // On failure giflib has no handle to hold the code, so the open error is read from `error`
    // instead.
    std::unique_ptr<GifFileType, GifCloser> gif(DGifOpen(&reader, read_from_memory, &error));
    if (!gif) {
        const char* text = GifErrorString(error);
        return failure(text ? text : "Failed to open GIF");
    }

    // Stays NO_TRANSPARENT_COLOR unless a graphics control extension comes before the image. A
    // later one replaces an earlier one.
    int transparent = NO_TRANSPARENT_COLOR;
    for (;;) {
        GifRecordType record = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif.get(), &record) == GIF_ERROR) return failure(gif_error(gif.get()));
        if (record == TERMINATE_RECORD_TYPE) return failure("GIF file holds no image");
        if (record == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif.get(), &code, &block) == GIF_ERROR) return failure(gif_error(gif.get()));
            // block[0] is the sub-block's length; a graphics control block needs at least four
            // bytes.
            if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4) {
                GraphicsControlBlock gcb{};
                if (DGifExtensionToGCB(block[0], block + 1, &gcb) == GIF_OK) transparent = gcb.TransparentColor;
            }
            // Every remaining sub-block must be read through, or the next record type would be
            // read from the middle of the extension.
            while (block) {
                if (DGifGetExtensionNext(gif.get(), &block) == GIF_ERROR) return failure(gif_error(gif.get()));
            }
            continue;
        }
        // Other record kinds are passed over. The first image descriptor ends the loop, so any
        // later frames are never read.
        if (record != IMAGE_DESC_RECORD_TYPE) continue;

        if (DGifGetImageDesc(gif.get()) == GIF_ERROR) return failure(gif_error(gif.get()));
        const GifImageDesc& frame = gif->Image;
        // The frame's local colour map takes precedence over the file's global one.
        const ColorMapObject* colours = frame.ColorMap ? frame.ColorMap : gif->SColorMap;
        if (!colours) return failure("GIF image has no colour map");
        if (frame.Width <= 0 || frame.Height <= 0) return failure("Invalid GIF image dimensions");

        // The first frame is shown on the logical screen; a file with a zero screen shows
        // the frame alone.
        std::uint32_t width = gif->SWidth > 0 ? static_cast<std::uint32_t>(gif->SWidth) : frame.Width;
        std::uint32_t height = gif->SHeight > 0 ? static_cast<std::uint32_t>(gif->SHeight) : frame.Height;
        std::int64_t left = gif->SWidth > 0 ? frame.Left : 0;
        std::int64_t top = gif->SHeight > 0 ? frame.Top : 0;
        // Two checks: the RGBA screen buffer, and the one-byte-per-pixel line buffer of the frame,
        // which can be larger than the screen.
        if (auto too_large = decoded_size_error(width, height, 4, 1)) return failure(*too_large);
        if (auto too_large = decoded_size_error(frame.Width, frame.Height, 1, 1)) return failure(*too_large);

        DecodedPicture picture = make_decoded_picture(width, height, 4, 8);
        std::fill(picture.samples8.begin(), picture.samples8.end(), 0);  // transparent black
        std::vector<GifPixelType> line(static_cast<std::size_t>(frame.Width));
        // Writes one decoded line, shifted by the frame offset. Pixels off the screen, at the
        // transparent index or past the colour map's length stay transparent black.
        auto put_row = [&](std::int64_t row) {
            std::int64_t y = top + row;
            if (y < 0 || y >= height) return;
            for (int x = 0; x < frame.Width; ++x) {
                std::int64_t px = left + x;
                int index = line[x];
                if (px < 0 || px >= width || index == transparent || index >= colours->ColorCount) continue;
                const GifColorType& c = colours->Colors[index];
                std::uint8_t* out = picture.samples8.data() + 4 * (static_cast<std::size_t>(y) * width + px);
                out[0] = c.Red;
                out[1] = c.Green;
                out[2] = c.Blue;
                out[3] = 255;
            }
        };
        // Interlaced lines arrive in four passes. For a frame 10 rows tall the order is 0, 8, then
        // 4, then 2, 6, then 1, 3, 5, 7, 9, so each line is placed at its real row.
        if (frame.Interlace) {
            static constexpr int kStart[] = {0, 4, 2, 1};
            static constexpr int kStep[] = {8, 8, 4, 2};
            for (int pass = 0; pass < 4; ++pass) {
                for (int row = kStart[pass]; row < frame.Height; row += kStep[pass]) {
                    if (DGifGetLine(gif.get(), line.data(), frame.Width) == GIF_ERROR)
                        return failure(gif_error(gif.get()));
                    put_row(row);
                }
            }
        } else {
            for (int row = 0; row < frame.Height; ++row) {
                if (DGifGetLine(gif.get(), line.data(), frame.Width) == GIF_ERROR)
                    return failure(gif_error(gif.get()));
                put_row(row);
            }
        }
        return picture;
    }
}

}  // namespace ombrilane
