// WebP decoding with libwebp; an animation decodes as its first frame on the canvas.
#include <webp/decode.h>
#include <webp/demux.h>

#include <cstring>
#include <memory>
#include <string>

#include "engine/image_decoders.h"

namespace ombrilane {

namespace {

// Every enum value has its own text. A status outside the switch falls through to the generic
// message.
std::string status_text(VP8StatusCode status) {
    switch (status) {
        case VP8_STATUS_OK: return "OK";
        case VP8_STATUS_OUT_OF_MEMORY: return "WebP decoding failed: out of memory";
        case VP8_STATUS_INVALID_PARAM: return "WebP decoding failed: invalid parameter";
        case VP8_STATUS_BITSTREAM_ERROR: return "WebP decoding failed: bitstream error";
        case VP8_STATUS_UNSUPPORTED_FEATURE: return "WebP decoding failed: unsupported feature";
        case VP8_STATUS_SUSPENDED: return "WebP decoding failed: suspended";
        case VP8_STATUS_USER_ABORT: return "WebP decoding failed: user abort";
        case VP8_STATUS_NOT_ENOUGH_DATA: return "WebP decoding failed: not enough data";
    }
    return "WebP decoding failed";
}

struct AnimDecoderFree {
    void operator()(WebPAnimDecoder* dec) const { WebPAnimDecoderDelete(dec); }
};

Result<DecodedPicture> decode_first_frame(std::span<const std::uint8_t> bytes, std::uint32_t width,
                                          std::uint32_t height) {
    WebPAnimDecoderOptions options;
    // Frames come out as RGBA, decoded on this thread.
    if (!WebPAnimDecoderOptionsInit(&options)) return failure(status_text(VP8_STATUS_INVALID_PARAM));
    options.color_mode = MODE_RGBA;
    options.use_threads = 0;
    WebPData data{bytes.data(), bytes.size()};
    std::unique_ptr<WebPAnimDecoder, AnimDecoderFree> dec(WebPAnimDecoderNew(&data, &options));
    if (!dec) return failure("WebP decoding failed: invalid animation");
    WebPAnimInfo info{};
    // The canvas must have the same size as WebPGetFeatures reported, because the picture
    // allocated below uses that size.
    if (!WebPAnimDecoderGetInfo(dec.get(), &info) || info.canvas_width != width || info.canvas_height != height)
        return failure("WebP decoding failed: invalid animation");
    std::uint8_t* frame = nullptr;
    int timestamp = 0;
    // Only the first call to WebPAnimDecoderGetNext is made. It yields the whole first canvas,
    // composited, as width·height·4 bytes.
    if (!WebPAnimDecoderGetNext(dec.get(), &frame, &timestamp) || !frame)
        return failure("WebP decoding failed: the animation has no readable frame");
    DecodedPicture picture = make_decoded_picture(width, height, 4, 8);
    // The frame buffer belongs to the decoder and is freed with `dec` on return, so it is copied
    // into the picture here.
    std::memcpy(picture.samples8.data(), frame, picture.samples8.size());
    return picture;
}

}  // namespace

Result<DecodedPicture> decode_webp(std::span<const std::uint8_t> bytes) {
    WebPBitstreamFeatures features{};
    // Reads only the header features; no pixels are decoded yet.
    VP8StatusCode status = WebPGetFeatures(bytes.data(), bytes.size(), &features);
    if (status != VP8_STATUS_OK) return failure(status_text(status));
    if (features.width <= 0 || features.height <= 0) return failure(status_text(VP8_STATUS_BITSTREAM_ERROR));
    auto width = static_cast<std::uint32_t>(features.width);
    auto height = static_cast<std::uint32_t>(features.height);
    // The animation decoder keeps a canvas and a copy of it besides our picture.
    unsigned channels = features.has_animation ? 4 : features.has_alpha ? 4 : 3;
    // The size limit is checked before any buffer is allocated, including on the animated path.
    if (auto too_large = decoded_size_error(width, height, channels, 1)) return failure(*too_large);
    if (features.has_animation) return decode_first_frame(bytes, width, height);

    DecodedPicture picture = make_decoded_picture(width, height, static_cast<std::uint8_t>(channels), 8);
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) return failure(status_text(VP8_STATUS_INVALID_PARAM));
    config.output.colorspace = channels == 4 ? MODE_RGBA : MODE_RGB;
    // Decodes straight into the picture's own samples, one row per width·channels bytes. For
    // example, a 10-pixel-wide RGB row is 30 bytes.
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = picture.samples8.data();
    config.output.u.RGBA.stride = static_cast<int>(width * channels);
    config.output.u.RGBA.size = picture.samples8.size();
    status = WebPDecode(bytes.data(), bytes.size(), &config);
    // Runs before the status check, so it also runs when decoding fails.
    WebPFreeDecBuffer(&config.output);
    if (status != VP8_STATUS_OK) return failure(status_text(status));
    return picture;
}

}  // namespace ombrilane
