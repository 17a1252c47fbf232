#include "engine/resample.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace ombrilane {

namespace {

double lanczos3(double x) {
    x = std::abs(x);
    if (x < 1e-12) return 1.0;
    if (x >= 3.0) return 0.0;
    double px = std::numbers::pi * x;
    return 3.0 * std::sin(px) * std::sin(px / 3.0) / (px * px);
}

double catmull_rom(double x) {
    x = std::abs(x);
    if (x < 1.0) return (1.5 * x - 2.5) * x * x + 1.0;
    if (x < 2.0) return ((-0.5 * x + 2.5) * x - 4.0) * x + 2.0;
    return 0.0;
}

// The taps of one axis: for output position i, `count[i]` source positions from
// `first[i]` with their normalised weights at weights[i * stride].
struct AxisTaps {
    std::vector<std::uint32_t> first;
    std::vector<std::uint32_t> count;
    std::vector<float> weights;
    std::size_t stride = 0;
};

AxisTaps axis_taps(std::uint32_t source, std::uint32_t target, ResizeFilter filter) {
    const double radius = filter == ResizeFilter::catmull_rom ? 2.0 : 3.0;
    const double scale = static_cast<double>(source) / target;
    // When shrinking, the kernel widens so that every source sample contributes.
    const double stretch = std::max(scale, 1.0);
    const double support = radius * stretch;
    AxisTaps taps;
    taps.stride = static_cast<std::size_t>(std::ceil(support)) * 2 + 2;
    taps.first.resize(target);
    taps.count.resize(target);
    taps.weights.assign(taps.stride * target, 0.0f);
    std::vector<double> w(taps.stride);
    for (std::uint32_t i = 0; i < target; ++i) {
        double centre = (i + 0.5) * scale;
        auto lo = static_cast<std::int64_t>(std::floor(centre - support));
        auto hi = static_cast<std::int64_t>(std::ceil(centre + support));
        lo = std::max<std::int64_t>(lo, 0);
        hi = std::min<std::int64_t>(hi, source);
        double sum = 0.0;
        std::size_t n = 0;
        for (std::int64_t j = lo; j < hi && n < taps.stride; ++j, ++n) {
            double x = (static_cast<double>(j) + 0.5 - centre) / stretch;
            w[n] = filter == ResizeFilter::catmull_rom ? catmull_rom(x) : lanczos3(x);
            sum += w[n];
        }
        // Trim taps that carry nothing, so the inner loops stay short.
        std::size_t begin = 0, end = n;
        while (begin < end && w[begin] == 0.0) ++begin;
        while (end > begin && w[end - 1] == 0.0) --end;
        float* out = &taps.weights[i * taps.stride];
        if (end == begin || sum == 0.0) {
            taps.first[i] = static_cast<std::uint32_t>(std::min<double>(std::floor(centre), source - 1));
            taps.count[i] = 1;
            out[0] = 1.0f;
            continue;
        }
        taps.first[i] = static_cast<std::uint32_t>(lo + static_cast<std::int64_t>(begin));
        taps.count[i] = static_cast<std::uint32_t>(end - begin);
        for (std::size_t k = begin; k < end; ++k) out[k - begin] = static_cast<float>(w[k] / sum);
    }
    return taps;
}

template <class T>
std::vector<T>& samples_of(DecodedPicture& picture) {
    if constexpr (sizeof(T) == 1)
        return picture.samples8;
    else
        return picture.samples16;
}
template <class T>
const std::vector<T>& samples_of(const DecodedPicture& picture) {
    if constexpr (sizeof(T) == 1)
        return picture.samples8;
    else
        return picture.samples16;
}

template <class T>
T round_clamp(float v) {
    constexpr float kMax = sizeof(T) == 1 ? 255.0f : 65535.0f;
    if (!(v > 0.0f)) return 0;
    if (v >= kMax) return static_cast<T>(kMax);
    return static_cast<T>(v + 0.5f);
}

// Vertical pass first, one output row at a time: the source rows of the row's taps are
// summed into one float row of the source width, which the horizontal pass then reduces
// to the target width. Only that one float row is held, whatever the picture size.
//
// For pictures with alpha every source pixel contributes three parts: its plain colour,
// its colour times alpha, and its alpha. The colour of an output pixel is the
// alpha-weighted one, or the plain one where the result is fully transparent.
template <class T, unsigned C>
void filter_picture(const DecodedPicture& source, DecodedPicture& target, ResizeFilter filter) {
    constexpr bool kAlpha = C == 2 || C == 4;
    constexpr unsigned kColour = kAlpha ? C - 1 : C;
    constexpr unsigned kParts = kAlpha ? 2 * kColour + 1 : C;
    const std::uint32_t sw = source.width, tw = target.width, th = target.height;
    const AxisTaps across = axis_taps(sw, tw, filter);
    const AxisTaps down = axis_taps(source.height, th, filter);
    const T* in = samples_of<T>(source).data();
    T* out = samples_of<T>(target).data();
    const std::size_t source_row = std::size_t{sw} * C;
    std::vector<float> row(std::size_t{sw} * kParts);

    for (std::uint32_t y = 0; y < th; ++y) {
        std::fill(row.begin(), row.end(), 0.0f);
        const float* wy = &down.weights[y * down.stride];
        for (std::uint32_t k = 0; k < down.count[y]; ++k) {
            const T* s = in + (down.first[y] + k) * source_row;
            const float w = wy[k];
            float* acc = row.data();
            if constexpr (!kAlpha) {
                for (std::size_t i = 0; i < source_row; ++i) acc[i] += w * static_cast<float>(s[i]);
            } else {
                for (std::uint32_t x = 0; x < sw; ++x, s += C, acc += kParts) {
                    const float a = static_cast<float>(s[kColour]);
                    const float wa = w * a;
                    for (unsigned c = 0; c < kColour; ++c) {
                        const float v = static_cast<float>(s[c]);
                        acc[c] += w * v;
                        acc[kColour + c] += wa * v;
                    }
                    acc[2 * kColour] += wa;
                }
            }
        }

        T* o = out + std::size_t{y} * tw * C;
        for (std::uint32_t x = 0; x < tw; ++x, o += C) {
            float sum[kParts] = {};
            const float* wx = &across.weights[x * across.stride];
            const float* r = row.data() + std::size_t{across.first[x]} * kParts;
            for (std::uint32_t k = 0; k < across.count[x]; ++k, r += kParts) {
                for (unsigned c = 0; c < kParts; ++c) sum[c] += wx[k] * r[c];
            }
            if constexpr (!kAlpha) {
                for (unsigned c = 0; c < C; ++c) o[c] = round_clamp<T>(sum[c]);
            } else {
                const float alpha = sum[2 * kColour];
                const T a = round_clamp<T>(alpha);
                for (unsigned c = 0; c < kColour; ++c)
                    o[c] = round_clamp<T>(a == 0 ? sum[c] : sum[kColour + c] / alpha);
                o[kColour] = a;
            }
        }
    }
}

template <class T>
void nearest_picture(const DecodedPicture& source, DecodedPicture& target) {
    const unsigned channels = source.channels;
    const std::uint64_t sw = source.width, sh = source.height, tw = target.width, th = target.height;
    std::vector<std::uint32_t> column(tw);
    for (std::uint64_t x = 0; x < tw; ++x)
        column[x] = static_cast<std::uint32_t>(std::min(sw - 1, ((2 * x + 1) * sw) / (2 * tw)));
    const T* in = samples_of<T>(source).data();
    T* out = samples_of<T>(target).data();
    for (std::uint64_t y = 0; y < th; ++y) {
        const std::uint64_t sy = std::min(sh - 1, ((2 * y + 1) * sh) / (2 * th));
        const T* s = in + sy * sw * channels;
        T* o = out + y * tw * channels;
        for (std::uint64_t x = 0; x < tw; ++x)
            for (unsigned c = 0; c < channels; ++c) o[x * channels + c] = s[std::size_t{column[x]} * channels + c];
    }
}

template <class T>
void resample_samples(const DecodedPicture& source, DecodedPicture& target, ResizeFilter filter) {
    if (filter == ResizeFilter::nearest) return nearest_picture<T>(source, target);
    switch (source.channels) {
        case 1: return filter_picture<T, 1>(source, target, filter);
        case 2: return filter_picture<T, 2>(source, target, filter);
        case 3: return filter_picture<T, 3>(source, target, filter);
        default: return filter_picture<T, 4>(source, target, filter);
    }
}

}  // namespace

ResizeFilter resize_filter_from_name(std::string_view name) {
    if (name == "catmullrom") return ResizeFilter::catmull_rom;
    if (name == "nearest") return ResizeFilter::nearest;
    return ResizeFilter::lanczos3;
}

DecodedPicture resample(const DecodedPicture& picture, std::uint32_t width, std::uint32_t height,
                        ResizeFilter filter) {
    if (width == picture.width && height == picture.height) return picture;
    DecodedPicture target;
    target.width = width;
    target.height = height;
    target.channels = picture.channels;
    target.bit_depth = picture.bit_depth;
    if (width == 0 || height == 0 || picture.width == 0 || picture.height == 0) {
        if (picture.bit_depth == 16)
            target.samples16.assign(target.sample_count(), 0);
        else
            target.samples8.assign(target.sample_count(), 0);
        return target;
    }
    if (picture.bit_depth == 16) {
        target.samples16.resize(target.sample_count());
        resample_samples<std::uint16_t>(picture, target, filter);
    } else {
        target.samples8.resize(target.sample_count());
        resample_samples<std::uint8_t>(picture, target, filter);
    }
    return target;
}

}  // namespace ombrilane
