#include "engine/resample.h"

#include <algorithm>
#include <iterator>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

// The filter loops are compiled once per instruction set (Highway's targets) and chosen at
// run time (engine/simd_targets.h). Every
// lane of every build does the same float operations in the same order (and the build
// forbids fused multiply-adds), so the results are the same on every machine.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "engine/resample.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#ifndef OMBRILANE_RESAMPLE_SHARED
#define OMBRILANE_RESAMPLE_SHARED
#include "engine/simd_targets.h"

namespace ombrilane::resample_detail {

// The taps of one axis: for output position i, `count[i]` source positions from
// `first[i]` with their normalised weights at weights[i * stride]; the weights past
// `count[i]` are zero.
struct AxisTaps {
    std::vector<std::uint32_t> first;
    std::vector<std::uint32_t> count;
    std::vector<float> weights;
    std::size_t stride = 0;
};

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
inline T round_clamp(float v) {
    constexpr float kMax = sizeof(T) == 1 ? 255.0f : 65535.0f;
    if (!(v > 0.0f)) return 0;
    if (v >= kMax) return static_cast<T>(kMax);
    return static_cast<T>(v + 0.5f);
}

}  // namespace ombrilane::resample_detail
#endif

HWY_BEFORE_NAMESPACE();
namespace ombrilane::HWY_NAMESPACE {
namespace {

namespace hn = hwy::HWY_NAMESPACE;
using resample_detail::AxisTaps;
using resample_detail::round_clamp;
using resample_detail::samples_of;

using DF = hn::ScalableTag<float>;

template <class T>
HWY_INLINE hn::Vec<DF> load_as_float(DF df, const T* p) {
    const hn::Rebind<T, DF> dt;
    const hn::RebindToSigned<DF> di;
    return hn::ConvertTo(df, hn::PromoteTo(di, hn::LoadU(dt, p)));
}

// acc[i] += sum over taps of w[k] * rows[k][i], four taps at a time, in this order:
// ((w0 r0 + w1 r1) + w2 r2) + w3 r3. This is most of the work of shrinking a large picture.
template <class T>
void add_rows(float* HWY_RESTRICT acc, std::size_t n, const T* const* rows, const float* w, std::uint32_t taps) {
    const DF df;
    const std::size_t lanes = hn::Lanes(df);
    for (std::uint32_t k = 0; k < taps; k += 4) {
        const std::uint32_t left = std::min<std::uint32_t>(4, taps - k);
        const T* r0 = rows[k];
        const T* r1 = left > 1 ? rows[k + 1] : r0;
        const T* r2 = left > 2 ? rows[k + 2] : r0;
        const T* r3 = left > 3 ? rows[k + 3] : r0;
        const float w0 = w[k], w1 = left > 1 ? w[k + 1] : 0.0f, w2 = left > 2 ? w[k + 2] : 0.0f,
                    w3 = left > 3 ? w[k + 3] : 0.0f;
        const auto v0 = hn::Set(df, w0), v1 = hn::Set(df, w1), v2 = hn::Set(df, w2), v3 = hn::Set(df, w3);
        // The first taps write the row: 0 + x is x, but for the sign of a zero, which no
        // output sample can tell.
        const auto pass = [&](auto first) {
            std::size_t i = 0;
            for (; i + lanes <= n; i += lanes) {
                const auto sum = hn::Add(hn::Add(hn::Add(hn::Mul(v0, load_as_float(df, r0 + i)),
                                                         hn::Mul(v1, load_as_float(df, r1 + i))),
                                                 hn::Mul(v2, load_as_float(df, r2 + i))),
                                         hn::Mul(v3, load_as_float(df, r3 + i)));
                hn::StoreU(first ? sum : hn::Add(hn::LoadU(df, acc + i), sum), df, acc + i);
            }
            for (; i < n; ++i) {
                const float sum = ((w0 * static_cast<float>(r0[i]) + w1 * static_cast<float>(r1[i])) +
                                   w2 * static_cast<float>(r2[i])) +
                                  w3 * static_cast<float>(r3[i]);
                acc[i] = first ? sum : acc[i] + sum;
            }
        };
        if (k == 0)
            pass(std::true_type{});
        else
            pass(std::false_type{});
    }
}

// For pictures with alpha every sample contributes as it is to `plain` and times its
// pixel's alpha to `weighted`, one tap after the other: plain[i] += w v and
// weighted[i] += (w a) v.
template <class T, unsigned C>
void add_rows_weighted(float* HWY_RESTRICT plain, float* HWY_RESTRICT weighted, std::size_t n, const T* const* rows,
                       const float* w, std::uint32_t taps) {
    constexpr unsigned kAlpha = C - 1;
    [[maybe_unused]] const DF df;
    for (std::uint32_t k = 0; k < taps; ++k) {
        const T* s = rows[k];
        const float wk = w[k];
        // The first tap writes the rows, as in add_rows.
        const auto pass = [&](auto first) {
            std::size_t i = 0;
#if HWY_TARGET != HWY_SCALAR
            const std::size_t lanes = hn::Lanes(df);  // a multiple of C
            const auto vw = hn::Set(df, wk);
            for (; i + lanes <= n; i += lanes) {
                const auto v = load_as_float(df, s + i);
                hn::Vec<DF> alpha;
                if constexpr (C == 4)
                    alpha = hn::Broadcast<3>(v);
                else
                    alpha = hn::DupOdd(v);
                const auto to_plain = hn::Mul(vw, v), to_weighted = hn::Mul(hn::Mul(vw, alpha), v);
                hn::StoreU(first ? to_plain : hn::Add(hn::LoadU(df, plain + i), to_plain), df, plain + i);
                hn::StoreU(first ? to_weighted : hn::Add(hn::LoadU(df, weighted + i), to_weighted), df, weighted + i);
            }
#endif
            for (; i < n; ++i) {
                const float v = static_cast<float>(s[i]);
                const float a = static_cast<float>(s[i - i % C + kAlpha]);
                plain[i] = first ? wk * v : plain[i] + wk * v;
                weighted[i] = first ? wk * a * v : weighted[i] + wk * a * v;
            }
        };
        if (k == 0)
            pass(std::true_type{});
        else
            pass(std::false_type{});
    }
}

#if HWY_TARGET != HWY_SCALAR
// Sums of four floats of every tap of output x: w[k] * r[k * step .. + 3], from zero.
HWY_INLINE hn::Vec<hn::FixedTag<float, 4>> sum_taps4(const float* r, std::size_t step, const float* w,
                                                     std::uint32_t count) {
    const hn::FixedTag<float, 4> d4;
    auto sum = hn::Zero(d4);
    for (std::uint32_t k = 0; k < count; ++k, r += step) sum = hn::Add(sum, hn::Mul(hn::Set(d4, w[k]), hn::LoadU(d4, r)));
    return sum;
}
#endif

// Writes output pixel `o` from its part sums: C channels, and with alpha the C weighted
// sums after them. With alpha the colour is the alpha-weighted one, or the plain one
// where the result is fully transparent.
template <class T, unsigned C, bool kHasAlpha>
HWY_INLINE void write_pixel(T* o, const float* sum) {
    if constexpr (!kHasAlpha) {
        for (unsigned c = 0; c < C; ++c) o[c] = round_clamp<T>(sum[c]);
    } else {
        constexpr unsigned kColour = C - 1;
        const float alpha = sum[kColour];
        const T a = round_clamp<T>(alpha);
        for (unsigned c = 0; c < kColour; ++c) o[c] = round_clamp<T>(a == 0 ? sum[c] : sum[C + c] / alpha);
        o[kColour] = a;
    }
}

// The horizontal pass of one row. `plain` (and `weighted`, with alpha) hold C floats per
// source pixel and at least (source width + stride) pixels plus four floats, the tail
// zero, so that a tap past an output's count reads a zero weight times a finite value.
template <class T, unsigned C>
void reduce_row(T* HWY_RESTRICT out, const float* plain, const float* weighted, const AxisTaps& across,
                std::uint32_t tw) {
    constexpr bool kHasAlpha = C == 2 || C == 4;
    std::uint32_t x = 0;
    if constexpr ((C == 3 || C == 4) && HWY_TARGET != HWY_SCALAR) {
        // Four lanes per output pixel (for three channels the fourth is the next pixel's and
        // is dropped); where vectors are wider, two outputs side by side, the one with
        // fewer taps running on with zero weights.
#if HWY_TARGET == HWY_AVX2 || HWY_TARGET == HWY_AVX3 || HWY_TARGET == HWY_AVX3_DL
        const hn::Full256<float> d8;
        const hn::FixedTag<float, 4> d4h;
        for (; x + 2 <= tw; x += 2, out += 2 * C) {
            const std::uint32_t count = std::max(across.count[x], across.count[x + 1]);
            const float* w0 = &across.weights[x * across.stride];
            const float* w1 = w0 + across.stride;
            const std::size_t f0 = std::size_t{across.first[x]} * C, f1 = std::size_t{across.first[x + 1]} * C;
            auto lo = hn::Zero(d8), hi = hn::Zero(d8);
            for (std::uint32_t k = 0; k < count; ++k) {
                const auto wk = hn::Combine(d8, hn::Set(d4h, w1[k]), hn::Set(d4h, w0[k]));
                const std::size_t at = std::size_t{k} * C;
                lo = hn::Add(lo, hn::Mul(wk, hn::Combine(d8, hn::LoadU(d4h, plain + f1 + at), hn::LoadU(d4h, plain + f0 + at))));
                if constexpr (kHasAlpha)
                    hi = hn::Add(hi, hn::Mul(wk, hn::Combine(d8, hn::LoadU(d4h, weighted + f1 + at),
                                                             hn::LoadU(d4h, weighted + f0 + at))));
            }
            alignas(32) float a[8], b[8];
            hn::Store(lo, d8, a);
            hn::Store(hi, d8, b);
            float sum0[8], sum1[8];
            for (unsigned c = 0; c < 4; ++c) {
                sum0[c] = a[c];
                sum1[c] = a[4 + c];
                sum0[4 + c] = b[c];
                sum1[4 + c] = b[4 + c];
            }
            write_pixel<T, C, kHasAlpha>(out, sum0);
            write_pixel<T, C, kHasAlpha>(out + C, sum1);
        }
#endif
#if HWY_TARGET != HWY_SCALAR
        const hn::FixedTag<float, 4> d4;
        for (; x < tw; ++x, out += C) {
            const float* w = &across.weights[x * across.stride];
            const std::size_t f = std::size_t{across.first[x]} * C;
            float sum[8] = {};
            hn::StoreU(sum_taps4(plain + f, C, w, across.count[x]), d4, sum);
            if constexpr (kHasAlpha) hn::StoreU(sum_taps4(weighted + f, C, w, across.count[x]), d4, sum + 4);
            write_pixel<T, C, kHasAlpha>(out, sum);
        }
#endif
    } else {
        for (; x < tw; ++x, out += C) {
            const float* w = &across.weights[x * across.stride];
            const std::size_t f = std::size_t{across.first[x]} * C;
            float sum[2 * C] = {};
            for (std::uint32_t k = 0; k < across.count[x]; ++k) {
                for (unsigned c = 0; c < C; ++c) sum[c] += w[k] * plain[f + k * C + c];
                if constexpr (kHasAlpha)
                    for (unsigned c = 0; c < C; ++c) sum[C + c] += w[k] * weighted[f + k * C + c];
            }
            write_pixel<T, C, kHasAlpha>(out, sum);
        }
    }
}

// Vertical pass first, one output row at a time: the source rows of the row's taps are
// summed into float rows of the source width, which the horizontal pass then reduces to
// the target width. Only those rows are held, whatever the picture size.
template <class T, unsigned C>
void filter_picture(const DecodedPicture& source, DecodedPicture& target, const AxisTaps& across,
                    const AxisTaps& down) {
    constexpr bool kHasAlpha = C == 2 || C == 4;
    const std::uint32_t sw = source.width, tw = target.width, th = target.height;
    const T* in = samples_of<T>(source).data();
    T* out = samples_of<T>(target).data();
    const std::size_t source_row = std::size_t{sw} * C;
    const std::size_t row_floats = (std::size_t{sw} + across.stride) * C + 4;
    std::vector<float> rows_buffer(row_floats * (kHasAlpha ? 2 : 1));
    float* plain = rows_buffer.data();
    float* weighted = kHasAlpha ? plain + row_floats : nullptr;
    std::vector<const T*> rows(down.stride);

    for (std::uint32_t y = 0; y < th; ++y) {
        const std::uint32_t taps = down.count[y];
        for (std::uint32_t k = 0; k < taps; ++k) rows[k] = in + (std::size_t{down.first[y]} + k) * source_row;
        const float* wy = &down.weights[y * down.stride];
        if constexpr (kHasAlpha)
            add_rows_weighted<T, C>(plain, weighted, source_row, rows.data(), wy, taps);
        else
            add_rows(plain, source_row, rows.data(), wy, taps);
        reduce_row<T, C>(out + std::size_t{y} * tw * C, plain, weighted, across, tw);
    }
}

template <class T>
void filter_samples(const DecodedPicture& source, DecodedPicture& target, const AxisTaps& across,
                    const AxisTaps& down) {
    switch (source.channels) {
        case 1: return filter_picture<T, 1>(source, target, across, down);
        case 2: return filter_picture<T, 2>(source, target, across, down);
        case 3: return filter_picture<T, 3>(source, target, across, down);
        default: return filter_picture<T, 4>(source, target, across, down);
    }
}

}  // namespace

void FilterPicture8(const DecodedPicture& source, DecodedPicture& target, const AxisTaps& across,
                    const AxisTaps& down) {
    filter_samples<std::uint8_t>(source, target, across, down);
}
void FilterPicture16(const DecodedPicture& source, DecodedPicture& target, const AxisTaps& across,
                     const AxisTaps& down) {
    filter_samples<std::uint16_t>(source, target, across, down);
}
const char* InstructionSetName() { return hwy::TargetName(HWY_TARGET); }

}  // namespace ombrilane::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace ombrilane {

namespace {

// The compiled targets, best first, the baseline last.
struct FilterLoops {
    std::int64_t target;
    void (*filter8)(const DecodedPicture&, DecodedPicture&, const resample_detail::AxisTaps&,
                    const resample_detail::AxisTaps&);
    void (*filter16)(const DecodedPicture&, DecodedPicture&, const resample_detail::AxisTaps&,
                     const resample_detail::AxisTaps&);
    const char* (*name)();
};
#define OMBRILANE_FILTER_LOOPS(NS, TARGET) \
    FilterLoops { TARGET, &NS::FilterPicture8, &NS::FilterPicture16, &NS::InstructionSetName }
constexpr FilterLoops kFilterLoops[] = {OMBRILANE_SIMD_TARGET_TABLE(OMBRILANE_FILTER_LOOPS)};
#undef OMBRILANE_FILTER_LOOPS

const FilterLoops& filter_loops() { return chosen_simd_loops(kFilterLoops); }

using resample_detail::AxisTaps;
using resample_detail::samples_of;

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
    const AxisTaps across = axis_taps(source.width, target.width, filter);
    const AxisTaps down = axis_taps(source.height, target.height, filter);
    if constexpr (sizeof(T) == 1)
        filter_loops().filter8(source, target, across, down);
    else
        filter_loops().filter16(source, target, across, down);
}

}  // namespace

ResizeFilter resize_filter_from_name(std::string_view name) {
    if (name == "catmullrom") return ResizeFilter::catmull_rom;
    if (name == "nearest") return ResizeFilter::nearest;
    return ResizeFilter::lanczos3;
}

const char* resample_instruction_set() { return filter_loops().name(); }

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
#endif  // HWY_ONCE
