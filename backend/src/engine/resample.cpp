#include "engine/resample.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

// The vector helpers below are internal and inlined: no ABI crosses a file boundary.
#pragma GCC diagnostic ignored "-Wpsabi"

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
LargeBuffer<T>& samples_of(DecodedPicture& picture) {
    if constexpr (sizeof(T) == 1)
        return picture.samples8;
    else
        return picture.samples16;
}
template <class T>
const LargeBuffer<T>& samples_of(const DecodedPicture& picture) {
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

using f32x4 = float __attribute__((vector_size(16)));
using u8x4 = std::uint8_t __attribute__((vector_size(4)));
using u16x4 = std::uint16_t __attribute__((vector_size(8)));

f32x4 load4(const std::uint8_t* p) {
    u8x4 v;
    std::memcpy(&v, p, sizeof v);
    return __builtin_convertvector(v, f32x4);
}

f32x4 load4(const std::uint16_t* p) {
    u16x4 v;
    std::memcpy(&v, p, sizeof v);
    return __builtin_convertvector(v, f32x4);
}

f32x4 load4f(const float* p) {
    f32x4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void store4f(float* p, f32x4 v) { std::memcpy(p, &v, sizeof v); }

f32x4 splat(float w) { return f32x4{w, w, w, w}; }

using f32x8 = float __attribute__((vector_size(32)));
using u8x8 = std::uint8_t __attribute__((vector_size(8)));
using u16x8 = std::uint16_t __attribute__((vector_size(16)));

inline f32x8 load8(const std::uint8_t* p) {
    u8x8 v;
    std::memcpy(&v, p, sizeof v);
    return __builtin_convertvector(v, f32x8);
}
inline f32x8 load8(const std::uint16_t* p) {
    u16x8 v;
    std::memcpy(&v, p, sizeof v);
    return __builtin_convertvector(v, f32x8);
}

// acc[i] += sum over taps of w[k] * rows[k][i], four taps and eight samples at a time.
// This is most of the work of shrinking a large picture. Every lane does the same
// operations in the same order (and no fused multiply-add), so all builds of it agree.
template <class T>
__attribute__((always_inline)) inline void add_rows_body(float* acc, std::size_t n, const T* const* rows,
                                                         const float* w, std::uint32_t taps) {
    for (std::uint32_t k = 0; k < taps; k += 4) {
        const std::uint32_t left = std::min<std::uint32_t>(4, taps - k);
        const T* r0 = rows[k];
        const T* r1 = left > 1 ? rows[k + 1] : r0;
        const T* r2 = left > 2 ? rows[k + 2] : r0;
        const T* r3 = left > 3 ? rows[k + 3] : r0;
        const float w0 = w[k], w1 = left > 1 ? w[k + 1] : 0.0f, w2 = left > 2 ? w[k + 2] : 0.0f,
                    w3 = left > 3 ? w[k + 3] : 0.0f;
        const f32x8 v0 = {w0, w0, w0, w0, w0, w0, w0, w0}, v1 = {w1, w1, w1, w1, w1, w1, w1, w1},
                    v2 = {w2, w2, w2, w2, w2, w2, w2, w2}, v3 = {w3, w3, w3, w3, w3, w3, w3, w3};
        std::size_t i = 0;
        for (; i + 8 <= n; i += 8) {
            f32x8 a;
            std::memcpy(&a, acc + i, sizeof a);
            a += ((v0 * load8(r0 + i) + v1 * load8(r1 + i)) + v2 * load8(r2 + i)) + v3 * load8(r3 + i);
            std::memcpy(acc + i, &a, sizeof a);
        }
        for (; i < n; ++i)
            acc[i] += ((w0 * static_cast<float>(r0[i]) + w1 * static_cast<float>(r1[i])) +
                       w2 * static_cast<float>(r2[i])) +
                      w3 * static_cast<float>(r3[i]);
    }
}

__attribute__((target_clones("avx2", "default"))) void add_rows(float* acc, std::size_t n,
                                                                const std::uint8_t* const* rows, const float* w,
                                                                std::uint32_t taps) {
    add_rows_body(acc, n, rows, w, taps);
}
__attribute__((target_clones("avx2", "default"))) void add_rows(float* acc, std::size_t n,
                                                                const std::uint16_t* const* rows, const float* w,
                                                                std::uint32_t taps) {
    add_rows_body(acc, n, rows, w, taps);
}

// For pictures with alpha each pixel contributes its samples as they are (alpha among
// them) and its samples times its alpha: 2 * C floats per pixel in the row.
template <class T, unsigned C>
void add_rows_weighted(float* acc, std::uint32_t width, const T* const* rows, const float* w, std::uint32_t taps) {
    constexpr unsigned kColour = C - 1;
    for (std::uint32_t k = 0; k < taps; ++k) {
        const T* s = rows[k];
        const float wk = w[k];
        float* out = acc;
        for (std::uint32_t x = 0; x < width; ++x, s += C, out += 2 * C) {
            if constexpr (C == 4) {
                const f32x4 v = load4(s);
                store4f(out, load4f(out) + splat(wk) * v);
                store4f(out + 4, load4f(out + 4) + splat(wk * v[3]) * v);
            } else {
                const float a = static_cast<float>(s[kColour]);
                for (unsigned c = 0; c < C; ++c) {
                    const float v = static_cast<float>(s[c]);
                    out[c] += wk * v;
                    out[C + c] += wk * a * v;
                }
            }
        }
    }
}

// Vertical pass first, one output row at a time: the source rows of the row's taps are
// summed into one float row of the source width, which the horizontal pass then reduces
// to the target width. Only that one float row is held, whatever the picture size.
//
// With alpha, the colour of an output pixel is the alpha-weighted one, so that transparent
// pixels lend no colour, or the plain one where the result is fully transparent.
template <class T, unsigned C>
void filter_picture(const DecodedPicture& source, DecodedPicture& target, ResizeFilter filter) {
    constexpr bool kAlpha = C == 2 || C == 4;
    constexpr unsigned kColour = kAlpha ? C - 1 : C;
    constexpr unsigned kParts = kAlpha ? 2 * C : C;
    const std::uint32_t sw = source.width, tw = target.width, th = target.height;
    const AxisTaps across = axis_taps(sw, tw, filter);
    const AxisTaps down = axis_taps(source.height, th, filter);
    const T* in = samples_of<T>(source).data();
    T* out = samples_of<T>(target).data();
    const std::size_t source_row = std::size_t{sw} * C;
    std::vector<float> row(std::size_t{sw} * kParts + 1);  // + 1: see the horizontal pass
    std::vector<const T*> rows(down.stride);

    for (std::uint32_t y = 0; y < th; ++y) {
        std::fill(row.begin(), row.end(), 0.0f);
        const std::uint32_t taps = down.count[y];
        for (std::uint32_t k = 0; k < taps; ++k) rows[k] = in + (std::size_t{down.first[y]} + k) * source_row;
        const float* wy = &down.weights[y * down.stride];
        if constexpr (kAlpha)
            add_rows_weighted<T, C>(row.data(), sw, rows.data(), wy, taps);
        else
            add_rows(row.data(), source_row, rows.data(), wy, taps);

        T* o = out + std::size_t{y} * tw * C;
        for (std::uint32_t x = 0; x < tw; ++x, o += C) {
            float sum[kParts] = {};
            const float* wx = &across.weights[x * across.stride];
            const float* r = row.data() + std::size_t{across.first[x]} * kParts;
            if constexpr (kParts == 3 || kParts == 4 || kParts == 8) {
                // Four lanes at a time; for three parts the fourth lane reads the next
                // pixel (or the row's padding) and is dropped.
                f32x4 lo = {}, hi = {};
                for (std::uint32_t k = 0; k < across.count[x]; ++k, r += kParts) {
                    const f32x4 w = splat(wx[k]);
                    lo += w * load4f(r);
                    if constexpr (kParts == 8) hi += w * load4f(r + 4);
                }
                for (unsigned c = 0; c < std::min(kParts, 4u); ++c) sum[c] = lo[c];
                if constexpr (kParts == 8)
                    for (unsigned c = 0; c < 4; ++c) sum[4 + c] = hi[c];
            } else {
                for (std::uint32_t k = 0; k < across.count[x]; ++k, r += kParts) {
                    for (unsigned c = 0; c < kParts; ++c) sum[c] += wx[k] * r[c];
                }
            }
            if constexpr (!kAlpha) {
                for (unsigned c = 0; c < C; ++c) o[c] = round_clamp<T>(sum[c]);
            } else {
                const float alpha = sum[kColour];
                const T a = round_clamp<T>(alpha);
                for (unsigned c = 0; c < kColour; ++c)
                    o[c] = round_clamp<T>(a == 0 ? sum[c] : sum[C + c] / alpha);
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
