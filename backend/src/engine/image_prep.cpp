/*
 * Prepares a decoded picture for palette work. It resizes to the target, then applies a
 * per-channel curve and quantises colours. Without keep_ratio the picture is stretched to the
 * target. With it, fit_inside computes a scaled size and centred offset, and fit_to_rgba8 blends
 * the scaled picture over a canvas filled with opaque colour0. resize_to_target keeps the
 * decoder's sample format only when it stretches; its fitted path always returns 8-bit RGBA.
 */
#include "engine/image_prep.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/rgb333_rows.h"

namespace ombrilane {

namespace {

// Rounds the scaled length and keeps it between 1 and `limit`; a NaN product also gives 1.
std::uint32_t fitted_length(std::uint32_t length, double ratio, std::uint32_t limit) {
    double scaled = std::round(static_cast<double>(length) * ratio);
    if (!(scaled >= 1.0)) return 1;
    return static_cast<std::uint32_t>(std::min(scaled, static_cast<double>(limit)));
}

}  // namespace

FitPlacement fit_inside(std::uint32_t source_width, std::uint32_t source_height, std::uint32_t target_width,
                        std::uint32_t target_height) {
    FitPlacement fit;
    if (source_width == target_width && source_height == target_height) {
        fit.width = source_width;
        fit.height = source_height;
    } else {
        double across = static_cast<double>(target_width) / source_width;
        double down = static_cast<double>(target_height) / source_height;
        // Choosing the smaller ratio keeps both sides within the target. A 400x200 picture into
        // 160x144 gets min(0.4, 0.72) = 0.4, so 160x80, placed at x = 0 and y = (144 - 80) / 2 =
        // 32. A zero source width with a zero target width gives NaN, and the down ratio is used
        // alone.
        double ratio = std::isnan(across) ? down : std::min(across, down);
        fit.width = fitted_length(source_width, ratio, std::max<std::uint32_t>(target_width, 1));
        fit.height = fitted_length(source_height, ratio, std::max<std::uint32_t>(target_height, 1));
    }
    // The fitted size never exceeds the target (a zero target aside, which gets 1).
    fit.x = fit.width <= target_width ? (target_width - fit.width) / 2 : 0;
    fit.y = fit.height <= target_height ? (target_height - fit.height) / 2 : 0;
    return fit;
}

void blend_over(std::uint8_t* bottom, const std::uint8_t* top) {
    // Straight-alpha "over" compositing: a fully transparent top leaves the bottom unchanged, and
    // an opaque top replaces it.
    if (top[3] == 0) return;
    if (top[3] == 255) {
        std::copy_n(top, 4, bottom);
        return;
    }
    // Single precision in this order: on an opaque canvas `a` comes out one unit in the last
    // place below 1 for some alphas, which gives alpha 254.
    const float ft = static_cast<float>(top[3]) / 255.0f;
    const float fb = static_cast<float>(bottom[3]) / 255.0f;
    const float a = (ft + fb) - ft * fb;
    if (a == 0.0f) return;
    for (int c = 0; c < 3; ++c) {
        float cb = static_cast<float>(bottom[c]) / 255.0f;
        float ct = static_cast<float>(top[c]) / 255.0f;
        float v = ((cb * fb) * (1.0f - ft) + ct * ft) / a * 255.0f;
        // The colour is truncated, not rounded.
        bottom[c] = static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f));
    }
    bottom[3] = static_cast<std::uint8_t>(std::clamp(a * 255.0f, 0.0f, 255.0f));
}

RgbaPicture fit_to_rgba8(DecodedPicture picture, std::uint32_t target_width, std::uint32_t target_height,
                         ResizeFilter filter, bool keep_ratio, Rgba colour0) {
    if (!keep_ratio) {
        if (picture.width == target_width && picture.height == target_height) return to_rgba8(picture);
        return to_rgba8(resample(picture, target_width, target_height, filter));
    }

    const FitPlacement fit = fit_inside(picture.width, picture.height, target_width, target_height);
    if (fit.width != picture.width || fit.height != picture.height)
        picture = resample(picture, fit.width, fit.height, filter);  // the decoded picture goes at once
    const RgbaPicture placed = to_rgba8(picture);
    // Releases the decoded samples before the full-size canvas is allocated.
    picture = DecodedPicture{};

    // The canvas is the fitted picture itself: no other copy of the target size is made.
    RgbaPicture canvas{target_width, target_height,
                       std::vector<std::uint8_t>(std::size_t{target_width} * target_height * 4)};
    const std::uint8_t fill[4] = {colour0.r, colour0.g, colour0.b, 255};
    for (std::size_t i = 0; i < canvas.pixels.size(); i += 4) std::copy_n(fill, 4, &canvas.pixels[i]);

    // With a zero target side, fit_inside still gives a length of 1; clamping to the space left
    // after the offset makes that 0, so nothing is drawn.
    const std::uint32_t rows = std::min(fit.height, target_height - fit.y);
    const std::uint32_t columns = std::min(fit.width, target_width - fit.x);
    for (std::uint32_t y = 0; y < rows; ++y) {
        std::uint8_t* out = canvas.at(fit.x, fit.y + y);
        const std::uint8_t* in = placed.at(0, y);
        for (std::uint32_t x = 0; x < columns; ++x) blend_over(out + 4 * x, in + 4 * x);
    }
    return canvas;
}

DecodedPicture resize_to_target(DecodedPicture picture, std::uint32_t target_width, std::uint32_t target_height,
                                ResizeFilter filter, bool keep_ratio, Rgba colour0) {
    if (!keep_ratio) {
        if (picture.width == target_width && picture.height == target_height) return picture;
        return resample(picture, target_width, target_height, filter);
    }
    // The fitted path goes through RGBA, so the result is always 8-bit with four channels.
    return from_rgba8(fit_to_rgba8(std::move(picture), target_width, target_height, filter, true, colour0));
}

void apply_curve(RgbaPicture& picture, std::span<const std::uint8_t> curve) {
    // Any other length leaves the picture unchanged.
    if (curve.size() != 256) return;
    // Only red, green and blue go through the curve; alpha is kept. A trailing partial pixel is
    // skipped.
    for (std::size_t i = 0; i + 3 < picture.pixels.size(); i += 4) {
        picture.pixels[i] = curve[picture.pixels[i]];
        picture.pixels[i + 1] = curve[picture.pixels[i + 1]];
        picture.pixels[i + 2] = curve[picture.pixels[i + 2]];
    }
}

RgbaPicture quantise_for_palettes(const RgbaPicture& curved, Rgba colour0) {
    RgbaPicture quantised{curved.width, curved.height, std::vector<std::uint8_t>(curved.pixels.size())};
    const std::size_t whole = curved.pixels.size() / 4;
    // Only whole pixels go to quantise_rows, with colour0 passed along.
    quantise_rows(curved.pixels.data(), quantised.pixels.data(), whole, colour0);
    // A partial pixel stays as it was.
    std::copy(curved.pixels.begin() + static_cast<std::ptrdiff_t>(4 * whole), curved.pixels.end(),
              quantised.pixels.begin() + static_cast<std::ptrdiff_t>(4 * whole));
    return quantised;
}

}  // namespace ombrilane
