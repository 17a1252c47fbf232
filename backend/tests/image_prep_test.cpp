/*
 * Exercises image preparation with exact expected numbers: placing a picture inside a target while
 * keeping its ratio, alpha blending, resizing to a target either stretched or on a colour-zero
 * canvas, per-channel curves, reduction to three bits per channel, filter lookup by name, and
 * resampling with each filter. Pictures are built with make_picture and converted between
 * RgbaPicture and DecodedPicture with from_rgba8 and to_rgba8.
 */
#include "engine/image_prep.h"

#include <gtest/gtest.h>

#include <array>
#include <numeric>

#include "support/test_pictures.h"

namespace ombrilane {
namespace {

using Pixel = std::array<std::uint8_t, 4>;

// A flat picture of one colour, as a DecodedPicture.
DecodedPicture uniform(std::uint32_t width, std::uint32_t height, Pixel colour) {
    return from_rgba8(testing::make_picture(width, height, [&](auto, auto) { return colour; }));
}

Pixel pixel_at(const RgbaPicture& picture, std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* p = picture.at(x, y);
    return {p[0], p[1], p[2], p[3]};
}

TEST(FitInside, KeepsTheAspectRatioAndCentres) {
    struct Case {
        std::uint32_t w, h, tw, th;
        FitPlacement expected;
    };
    // First case: 256 × 200 / 300 = 170.67 gives height 171, and (256 - 171) / 2 = 42.5 gives y =
    // 42. For 3×1 in 8×8, 8 / 3 = 2.67 gives 3 rows at y = 2. The 1000×1 height 0.008 is raised to
    // 1.
    const Case cases[] = {
        {300, 200, 256, 256, {0, 42, 256, 171}},  // 170.67 rounds up
        {200, 300, 256, 256, {42, 0, 171, 256}},
        {256, 256, 256, 256, {0, 0, 256, 256}},
        {3, 1, 8, 8, {0, 2, 8, 3}},           // the odd leftover row goes to the bottom
        {1000, 1, 8, 8, {0, 3, 8, 1}},        // never below 1
        {10, 10, 1024, 512, {256, 0, 512, 512}},
    };
    for (const Case& c : cases) {
        FitPlacement fit = fit_inside(c.w, c.h, c.tw, c.th);
        EXPECT_EQ(fit.x, c.expected.x) << c.w << "x" << c.h;
        EXPECT_EQ(fit.y, c.expected.y) << c.w << "x" << c.h;
        EXPECT_EQ(fit.width, c.expected.width) << c.w << "x" << c.h;
        EXPECT_EQ(fit.height, c.expected.height) << c.w << "x" << c.h;
    }
}

// First case: red 200 × 128 / 255 = 100.4 gives 100 and green gives 50. Alpha would be exactly 255
// in real arithmetic (128 + 255 × 127 / 255), but the expected 254 matches single-precision
// rounding followed by truncation.
TEST(BlendOver, SingleFloatArithmeticWithTruncation) {
    std::uint8_t canvas[4] = {0, 0, 0, 255};
    const std::uint8_t half[4] = {200, 100, 0, 128};
    blend_over(canvas, half);
    EXPECT_EQ(Pixel(std::to_array(canvas)), (Pixel{100, 50, 0, 254}));

    std::uint8_t untouched[4] = {9, 8, 7, 255};
    const std::uint8_t clear[4] = {200, 100, 0, 0};
    // A top pixel with alpha 0 leaves the canvas as it was.
    blend_over(untouched, clear);
    EXPECT_EQ(Pixel(std::to_array(untouched)), (Pixel{9, 8, 7, 255}));

    // Over an opaque canvas, 32 of the 254 partial alphas come out as 254.
    int alpha_254 = 0;
    // Every partial alpha over opaque black must give 254 or 255, with exactly 32 of them giving
    // 254.
    for (int alpha = 1; alpha < 255; ++alpha) {
        std::uint8_t b[4] = {0, 0, 0, 255};
        const std::uint8_t t[4] = {255, 255, 255, static_cast<std::uint8_t>(alpha)};
        blend_over(b, t);
        alpha_254 += b[3] == 254;
        EXPECT_GE(b[3], 254);
    }
    EXPECT_EQ(alpha_254, 32);
}

TEST(ResizeToTarget, KeepRatioPlacesThePictureOnAColourZeroCanvas) {
    const Rgba colour0{16, 16, 16, 255};
    DecodedPicture fitted = resize_to_target(uniform(300, 200, {10, 200, 30, 255}), 256, 256,
                                             ResizeFilter::lanczos3, true, colour0);
    RgbaPicture rgba = to_rgba8(fitted);
    ASSERT_EQ(rgba.width, 256u);
    ASSERT_EQ(rgba.height, 256u);
    // The picture fills rows 42 to 212 (42 + 171 = 213) across the full width; rows above and
    // below show colour0.
    for (std::uint32_t y : {0u, 41u, 213u, 255u}) EXPECT_EQ(pixel_at(rgba, 100, y), (Pixel{16, 16, 16, 255})) << y;
    for (std::uint32_t y : {42u, 127u, 212u})
        for (std::uint32_t x : {0u, 255u}) EXPECT_EQ(pixel_at(rgba, x, y), (Pixel{10, 200, 30, 255})) << x << "," << y;
}

TEST(ResizeToTarget, ExactSizePassesThroughOnTheStretchRoadAndBlendsOnTheOther) {
    RgbaPicture source = testing::make_picture(8, 8, [](std::uint32_t x, std::uint32_t y) {
        return Pixel{static_cast<std::uint8_t>(x * 30), static_cast<std::uint8_t>(y * 30), 77,
                     static_cast<std::uint8_t>(x == 0 ? 0 : x == 1 ? 128 : 255)};
    });
    const Rgba black{0, 0, 0, 255};
    for (ResizeFilter filter : {ResizeFilter::lanczos3, ResizeFilter::catmull_rom, ResizeFilter::nearest}) {
        // At the target size the stretch path returns the pixels untouched, alpha included, for
        // each filter.
        RgbaPicture stretched = to_rgba8(resize_to_target(from_rgba8(source), 8, 8, filter, false, black));
        EXPECT_EQ(stretched.pixels, source.pixels);
    }
    RgbaPicture kept = to_rgba8(resize_to_target(from_rgba8(source), 8, 8, ResizeFilter::lanczos3, true, black));
    EXPECT_EQ(pixel_at(kept, 0, 3), (Pixel{0, 0, 0, 255}));        // transparent: the canvas
    EXPECT_EQ(pixel_at(kept, 5, 3), pixel_at(source, 5, 3));       // opaque: unchanged
    // Alpha 128 over the opaque black canvas gives 254, as in the blend test.
    EXPECT_EQ(pixel_at(kept, 1, 2)[3], 254);                       // half: blended
}

TEST(ResizeToTarget, TransparentPictureStaysTransparentOnlyWhenStretched) {
    const Rgba colour0{0, 255, 0, 255};
    DecodedPicture clear = uniform(16, 12, {50, 60, 70, 0});
    // A fully transparent source stays transparent, keeping its colour, when stretched; with the
    // ratio kept, only colour0 shows.
    RgbaPicture stretched = to_rgba8(resize_to_target(clear, 8, 8, ResizeFilter::lanczos3, false, colour0));
    RgbaPicture kept = to_rgba8(resize_to_target(clear, 8, 8, ResizeFilter::lanczos3, true, colour0));
    for (std::uint32_t i = 0; i < 64; ++i) {
        EXPECT_EQ(pixel_at(stretched, i % 8, i / 8), (Pixel{50, 60, 70, 0}));
        EXPECT_EQ(pixel_at(kept, i % 8, i / 8), (Pixel{0, 255, 0, 255}));
    }
}

TEST(Curve, AppliedOnlyWithExactly256Entries) {
    std::vector<std::uint8_t> invert(256);
    // iota on reverse iterators fills from the end, so invert[i] = 255 - i.
    std::iota(invert.rbegin(), invert.rend(), 0);
    const RgbaPicture source = testing::make_picture(2, 1, [](std::uint32_t x, auto) {
        return x == 0 ? Pixel{0, 0, 0, 255} : Pixel{10, 100, 250, 7};
    });
    RgbaPicture curved = source;
    apply_curve(curved, invert);
    // R, G and B are inverted while both alphas (255 and 7) come through unchanged.
    EXPECT_EQ(curved.pixels, (std::vector<std::uint8_t>{255, 255, 255, 255, 245, 155, 5, 7}));
    // Curves of any length other than 256 leave the picture as it is.
    for (std::size_t length : {0u, 255u, 257u}) {
        RgbaPicture untouched = source;
        std::vector<std::uint8_t> wrong(length, 255);
        apply_curve(untouched, wrong);
        EXPECT_EQ(untouched.pixels, source.pixels) << length;
    }
}

TEST(QuantiseForPalettes, TransparencyToColourZeroThenRgb333) {
    const RgbaPicture curved = testing::make_picture(4, 1, [](std::uint32_t x, auto) {
        switch (x) {
            case 0: return Pixel{200, 200, 200, 0};  // transparent: colour 0
            case 1: return Pixel{18, 127, 236, 1};   // partial alpha: kept, made opaque
            case 2: return Pixel{19, 128, 237, 255};
            default: return Pixel{16, 16, 16, 255};
        }
    });
    const RgbaPicture before = curved;
    RgbaPicture quantised = quantise_for_palettes(curved, Rgba{0x10, 0x10, 0x10, 255});
    // The input is left unchanged; the result is a new picture.
    EXPECT_EQ(curved.pixels, before.pixels);
    // Transparent becomes colour0 (16,16,16), which like the last pixel reduces to 0. The other
    // values agree with rounding v × 7 / 255 to one of 8 levels and mapping level n back to n ×
    // 255 / 7 rounded: 18 gives 0.49 and so 0, while 19 gives 0.52 and so 36. Alpha 1 becomes 255.
    EXPECT_EQ(quantised.pixels, (std::vector<std::uint8_t>{0, 0, 0, 255, 0, 109, 219, 255, 36, 146, 255, 255,
                                                           0, 0, 0, 255}));
}

TEST(ResizeFilterName, ExactLowerCaseNamesOnly) {
    const std::pair<const char*, ResizeFilter> cases[] = {
        {"catmullrom", ResizeFilter::catmull_rom}, {"nearest", ResizeFilter::nearest},
        {"lanczos", ResizeFilter::lanczos3},       {"Nearest", ResizeFilter::lanczos3},
        {"CatmullRom", ResizeFilter::lanczos3},    {"", ResizeFilter::lanczos3},
    };
    // Only these exact lower-case names select a filter; other casings, unknown names and the
    // empty string give lanczos3.
    for (const auto& [name, filter] : cases) EXPECT_EQ(resize_filter_from_name(name), filter) << name;
}

TEST(Resample, ExactSizesAndFormatForEveryFilter) {
    for (ResizeFilter filter : {ResizeFilter::lanczos3, ResizeFilter::catmull_rom, ResizeFilter::nearest}) {
        // Sizes both above and below 37 × 23 in each direction, plus 1 × 1.
        for (auto [w, h] : {std::pair{5u, 41u}, std::pair{1u, 1u}, std::pair{97u, 3u}}) {
            DecodedPicture out = resample(uniform(37, 23, {10, 200, 30, 255}), w, h, filter);
            ASSERT_EQ(out.width, w);
            ASSERT_EQ(out.height, h);
            ASSERT_EQ(out.samples8.size(), std::size_t{w} * h * 4);
            // A flat picture stays flat, whichever way it is scaled.
            RgbaPicture rgba = to_rgba8(out);
            for (std::uint32_t i = 0; i < w * h; ++i) ASSERT_EQ(pixel_at(rgba, i % w, i / w), (Pixel{10, 200, 30, 255}));
        }
    }
    DecodedPicture grey16;
    grey16.width = 4;
    grey16.height = 4;
    grey16.channels = 1;
    grey16.bit_depth = 16;
    grey16.samples16.assign(16, 40000);
    // A 16-bit one-channel picture keeps its depth and channel count through resampling.
    DecodedPicture out = resample(grey16, 2, 3, ResizeFilter::catmull_rom);
    EXPECT_EQ(out.bit_depth, 16);
    EXPECT_EQ(out.channels, 1);
    EXPECT_EQ(std::vector<std::uint16_t>(out.samples16.begin(), out.samples16.end()),
              std::vector<std::uint16_t>(6, 40000));
}

TEST(Resample, NearestRepeatsSourcePixels) {
    RgbaPicture source = testing::make_picture(2, 2, [](std::uint32_t x, std::uint32_t y) {
        return Pixel{static_cast<std::uint8_t>(10 + x), static_cast<std::uint8_t>(20 + y), 0, 255};
    });
    RgbaPicture out = to_rgba8(resample(from_rgba8(source), 4, 4, ResizeFilter::nearest));
    // Doubling with nearest makes each output pixel (x, y) equal source pixel (x / 2, y / 2).
    for (std::uint32_t y = 0; y < 4; ++y)
        for (std::uint32_t x = 0; x < 4; ++x) EXPECT_EQ(pixel_at(out, x, y), pixel_at(source, x / 2, y / 2));
}

TEST(Resample, TransparentPixelsLendNoColour) {
    // Opaque red beside transparent green: shrunk together, the colour stays red.
    RgbaPicture source = testing::make_picture(8, 2, [](std::uint32_t x, auto) {
        return x < 4 ? Pixel{255, 0, 0, 255} : Pixel{0, 255, 0, 0};
    });
    // The colour must stay pure red, so transparent pixels add no colour. Alpha must stay between
    // 100 and 160, near half, since half the area is transparent.
    for (ResizeFilter filter : {ResizeFilter::lanczos3, ResizeFilter::catmull_rom}) {
        RgbaPicture out = to_rgba8(resample(from_rgba8(source), 1, 1, filter));
        EXPECT_EQ(out.pixels[0], 255);
        EXPECT_EQ(out.pixels[1], 0);
        EXPECT_EQ(out.pixels[2], 0);
        EXPECT_GT(out.pixels[3], 100);
        EXPECT_LT(out.pixels[3], 160);
    }
}

}  // namespace
}  // namespace ombrilane
