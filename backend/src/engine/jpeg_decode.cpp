// JPEG decoding with the TurboJPEG API of libjpeg-turbo.
#include <turbojpeg.h>

#include <algorithm>
#include <memory>
#include <string>

#include "engine/image_decoders.h"

namespace ombrilane {

namespace {

struct TjFree {
    void operator()(void* handle) const { tjDestroy(handle); }
};
using TjHandle = std::unique_ptr<void, TjFree>;

// Adobe CMYK files store the inks inverted, so a full channel times black gives the colour.
void cmyk_to_rgb(const LargeBuffer<std::uint8_t>& cmyk, LargeBuffer<std::uint8_t>& rgb) {
    std::size_t pixels = cmyk.size() / 4;
    rgb.resize(pixels * 3);
    for (std::size_t i = 0; i < pixels; ++i) {
        unsigned k = cmyk[4 * i + 3];
        for (int c = 0; c < 3; ++c) rgb[3 * i + c] = static_cast<std::uint8_t>((cmyk[4 * i + c] * k + 127) / 255);
    }
}

}  // namespace

Result<DecodedPicture> decode_jpeg(std::span<const std::uint8_t> bytes) {
    TjHandle tj(tjInitDecompress());
    if (!tj) return failure(tjGetErrorStr2(nullptr));
    auto* data = bytes.data();
    auto size = static_cast<unsigned long>(bytes.size());

    int width = 0, height = 0, subsampling = 0, colourspace = 0;
    if (tjDecompressHeader3(tj.get(), data, size, &width, &height, &subsampling, &colourspace) != 0) {
        // After a mere warning (stray bytes between markers, say) the header is read all the
        // same; the decoding below judges the rest of the file.
        if (tjGetErrorCode(tj.get()) != TJERR_WARNING || width <= 0 || height <= 0)
            return failure(tjGetErrorStr2(tj.get()));
    }
    if (width <= 0 || height <= 0) return failure("Invalid JPEG image dimensions");

    bool grey = colourspace == TJCS_GRAY;
    bool cmyk = colourspace == TJCS_CMYK || colourspace == TJCS_YCCK;
    unsigned decoded_channels = grey ? 1 : cmyk ? 4 : 3;
    if (auto too_large = decoded_size_error(width, height, decoded_channels, 1)) return failure(*too_large);

    DecodedPicture picture = make_decoded_picture(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                                                  static_cast<std::uint8_t>(grey ? 1 : 3), 8);
    LargeBuffer<std::uint8_t> cmyk_samples;
    std::uint8_t* out = picture.samples8.data();
    if (cmyk) {
        cmyk_samples.resize(std::size_t{picture.width} * picture.height * 4);
        out = cmyk_samples.data();
    }
    const int pixel_format = grey ? TJPF_GRAY : cmyk ? TJPF_CMYK : TJPF_RGB;
    const std::size_t out_size = std::size_t{picture.width} * picture.height * tjPixelSize[pixel_format];
    auto decompress = [&](std::uint8_t* target) {
        // A progressive file with thousands of scans is a known way to stall a decoder.
        return tjDecompress2(tj.get(), data, size, target, width, 0, height, pixel_format, TJFLAG_LIMITSCANS) == 0;
    };
    if (!decompress(out)) {
        if (tjGetErrorCode(tj.get()) != TJERR_WARNING) return failure(tjGetErrorStr2(tj.get()));
        // Warnings (a truncated file, for one) still leave a complete picture, as other viewers
        // show it. But once a warning has been given, TurboJPEG reports a later fatal error as a
        // warning too, and then rows are left unwritten. Decoding again over two different
        // fills tells them apart: every sample the decoder writes comes out the same in both.
        const std::string text = tjGetErrorStr2(tj.get());
        LargeBuffer<std::uint8_t> check(out_size);
        std::fill_n(out, out_size, std::uint8_t{0});
        std::fill(check.begin(), check.end(), std::uint8_t{255});
        decompress(out);
        decompress(check.data());
        if (!std::equal(check.begin(), check.end(), out)) return failure(text);
    }
    if (cmyk) cmyk_to_rgb(cmyk_samples, picture.samples8);
    return picture;
}

}  // namespace ombrilane
