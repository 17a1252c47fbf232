// Previews and resampled pictures stay exactly what they were when these hashes were
// recorded, for every channel count, both bit depths, every filter, keep ratio on and off,
// and every dithering, whichever instruction set the resampler chooses at run time.
#include <glib.h>
#include <gtest/gtest.h>
#include <hwy/targets.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/conversion.h"
#include "engine/image_io.h"
#include "engine/resample.h"
#include "engine/simd_targets.h"
#include "support/instruction_sets.h"
#include "support/test_pictures.h"

namespace ombrilane {
namespace {

// FNV-1a, 64 bits: the hashes below stay valid on any machine.
std::uint64_t fnv1a(std::span<const std::uint8_t> bytes, std::uint64_t h = 0xcbf29ce484222325ull) {
    // Each byte is XORed into the state before the multiply, which is the FNV-1a order; passing an
    // earlier result as h continues one running hash across several spans, which preview_hash
    // relies on to chain the pixels and both tables into a single value.
    for (std::uint8_t b : bytes) {
        h ^= b;
        // The multiply is on an unsigned 64-bit value, so it wraps modulo 2^64 with defined
        // behaviour and gives the same result on every compiler and machine.
        h *= 0x100000001b3ull;
    }
    // An empty span returns h untouched, so an empty picture hashes to the starting value rather
    // than failing.
    return h;
}

// Only the stored samples are hashed, not the width, height or channel count; two pictures with
// the same sample bytes but different shapes hash alike, and the test keys carry the shape
// instead.
std::uint64_t hash_of(const DecodedPicture& picture) {
    // Depth 16 reads samples16; every other depth falls through to samples8, so a picture with any
    // other bit depth is hashed from the 8-bit buffer.
    if (picture.bit_depth == 16) {
        std::vector<std::uint8_t> bytes;
        // Each 16-bit sample is split high byte first, so the bytes hashed do not depend on the
        // host's byte order; 0x1234 feeds 0x12 then 0x34.
        for (std::uint16_t s : picture.samples16) {
            bytes.push_back(static_cast<std::uint8_t>(s >> 8));
            bytes.push_back(static_cast<std::uint8_t>(s));
        }
        return fnv1a(bytes);
    }
    // The 8-bit samples are already bytes and are hashed in place without a copy.
    return fnv1a(std::span<const std::uint8_t>(picture.samples8.data(), picture.samples8.size()));
}

// A sample of every shape of content: smooth ramps, sharp edges, and (with alpha) opaque,
// transparent and half-transparent areas side by side.
std::uint32_t sample_value(std::uint32_t x, std::uint32_t y, unsigned c, unsigned channels, unsigned max) {
    // Only the last channel of a two- or four-channel picture is alpha; grey and RGB pictures take
    // the colour formula for every channel, and channel 3 of an RGBA picture is the alpha.
    const bool alpha = (channels == 2 || channels == 4) && c == channels - 1;
    if (alpha) {
        // Bands five columns wide and seven rows tall cycle through transparent, opaque and two
        // partly transparent patterns; at x=12, y=3 the band is (2+0)%4=2, so with max 255 the
        // value is (444+33)%256=221.
        const std::uint32_t band = (x / 5 + y / 7) % 4;
        return band == 0 ? 0 : band == 1 ? max : (x * 37 + y * 11) % (max + 1);
    }
    // The ramp's step grows with the channel index and is scaled by max/255+1, which is 2 at depth
    // 8 and 258 at depth 16, so 16-bit pictures use the high bits too; at x=1, y=0, c=0, depth 8
    // this gives 53*2=106.
    std::uint32_t v = (x * (53 + 17 * c) + y * (29 + 5 * c)) * (max / 255 + 1);
    // In every cell nine columns wide and four rows tall whose index sum plus the channel is a
    // multiple of three, the value is mirrored; reducing v first keeps max minus it within 0..max,
    // so the subtraction cannot wrap.
    if ((x / 9 + y / 4 + c) % 3 == 0) v = max - v % (max + 1);  // hard edges
    // A small position-dependent term modulo 97 breaks up regular patterns, and the final modulo
    // keeps every sample in 0..max; the largest product at these sizes stays far below the 32-bit
    // limit.
    return (v + (x * y * (c + 3)) % 97) % (max + 1);
}

// PNG colour types by channel count: grey, grey + alpha, RGB, RGBA.
constexpr std::uint8_t kColourType[5] = {0, 0, 4, 2, 6};

// Samples are laid out row by row, pixel by pixel, with the channels of each pixel interleaved,
// which is the order sample_value is called in.
std::vector<std::uint8_t> png_of(std::uint32_t w, std::uint32_t h, unsigned channels, unsigned depth) {
    // The same generator serves both depths; only this maximum and the byte split below differ
    // between them.
    const unsigned max = depth == 16 ? 65535 : 255;
    std::vector<std::uint8_t> samples;
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x)
            for (unsigned c = 0; c < channels; ++c) {
                const std::uint32_t v = sample_value(x, y, c, channels, max);
                // At depth 16 the high byte goes first, because PNG stores multi-byte samples most
                // significant byte first.
                if (depth == 16) samples.push_back(static_cast<std::uint8_t>(v >> 8));
                // At depth 8 the value never exceeds 255, so this single low byte is the whole
                // sample.
                samples.push_back(static_cast<std::uint8_t>(v));
            }
    // channels indexes the colour-type table directly and must be 1 to 4; entry 0 is never read
    // here.
    return testing::png_fixture(w, h, kColourType[channels], static_cast<std::uint8_t>(depth), samples);
}

// The picture goes through the engine's own PNG decoder, so the resampler receives exactly what a
// decoded file would give it; value() takes it as given that decoding succeeds.
DecodedPicture picture_of(std::uint32_t w, std::uint32_t h, unsigned channels, unsigned depth) {
    return decode_image(png_of(w, h, channels, depth), ImageFormat::png).value();
}

// These names go both to resize_filter_from_name and to ConversionRequest::resize_method, and they
// also appear inside every key of kExpected, so renaming one makes its lookups find no recorded
// hash.
const char* const kFilters[] = {"lanczos", "catmullrom", "nearest"};

// Sizes that exercise shrinking by a little and by a lot (many taps), growing, and rows
// whose sample count is not a multiple of any vector width.
struct ResampleSize {
    // sw and sh give the source size passed to picture_of; tw and th give the target size passed
    // to resample.
    std::uint32_t sw, sh, tw, th;
};
// 61x47 to 24x16 shrinks a little, 203x151 to 19x13 shrinks by about ten, 13x9 to 40x29 grows, and
// 61x47 to 59x50 shrinks the width while growing the height; the odd widths keep row lengths off
// the usual vector widths.
constexpr ResampleSize kResampleSizes[] = {{61, 47, 24, 16}, {203, 151, 19, 13}, {13, 9, 40, 29}, {61, 47, 59, 50}};

// The key must match kExpected letter for letter; three channels at depth 8 with lanczos and the
// first size gives "resample/3ch8/lanczos/61x47-24x16".
std::string resample_name(unsigned channels, unsigned depth, const char* filter, const ResampleSize& s) {
    return "resample/" + std::to_string(channels) + "ch" + std::to_string(depth) + "/" + filter + "/" +
           std::to_string(s.sw) + "x" + std::to_string(s.sh) + "-" + std::to_string(s.tw) + "x" +
           std::to_string(s.th);
}

// Four channel counts, two depths, four sizes and three filters make 96 keys, which is the number
// of resample entries in kExpected.
std::map<std::string, std::uint64_t> resample_hashes() {
    std::map<std::string, std::uint64_t> hashes;
    // The loop order only decides the order of insertions; the map keeps its keys sorted, so
    // expect_recorded visits them alphabetically whatever this order is.
    for (unsigned channels = 1; channels <= 4; ++channels)
        for (unsigned depth : {8u, 16u})
            for (const ResampleSize& s : kResampleSizes) {
                // Each source is decoded once and shared by all three filters, since resample
                // takes it by const reference.
                const DecodedPicture source = picture_of(s.sw, s.sh, channels, depth);
                for (const char* filter : kFilters)
                    hashes[resample_name(channels, depth, filter, s)] =
                        hash_of(resample(source, s.tw, s.th, resize_filter_from_name(filter)));
            }
    return hashes;
}

// A request that fails or a preview that cannot be decoded both end up hashed as 0, and no
// recorded hash is 0, so either one shows up as a mismatch.
std::uint64_t preview_hash(const ConversionResult& result) {
    gsize length = 0;
    // g_base64_decode allocates a new buffer and writes its size into length; the buffer must be
    // released with g_free.
    guchar* bytes = g_base64_decode(result.preview_base64.c_str(), &length);
    auto picture = decode_image_from_memory(std::span<const std::uint8_t>(bytes, length));
    // The decoded buffer is released as soon as decoding returns; from here on only
    // picture->pixels and the result's tables are read.
    g_free(bytes);
    if (!picture) return 0;
    // The pixel bytes start the chain and the two tables continue it in a fixed order, so swapping
    // the order of these steps changes every conversion hash even if nothing else changes.
    std::uint64_t h = fnv1a(std::span<const std::uint8_t>(picture->pixels));
    // The tables too: the tile pass must number the tiles as before.
    for (std::uint64_t u : result.tile_to_unique) h = fnv1a(std::span(reinterpret_cast<const std::uint8_t*>(&u), 8), h);
    // The palette map follows the tile table, so a change in which palette a tile uses breaks the
    // hash just as a change in tile numbering does.
    for (std::uint64_t p : result.tile_palette_map)
        h = fnv1a(std::span(reinterpret_cast<const std::uint8_t*>(&p), 8), h);
    return h;
}

// Four channel counts, two depths, three filters, two ratio modes and three ditherings make 144
// keys, matching the convert entries in kExpected.
std::map<std::string, std::uint64_t> conversion_hashes() {
    // tmp lives for the whole function, so the files written under its path stay in place while
    // every request reads them.
    testing::TmpdirRedirect tmp;
    std::map<std::string, std::uint64_t> hashes;
    for (unsigned channels = 1; channels <= 4; ++channels)
        for (unsigned depth : {8u, 16u}) {
            // base is both the file name and the middle of each key, for instance "4ch16".
            const std::string base = std::to_string(channels) + "ch" + std::to_string(depth);
            const auto path = tmp.path() / (base + ".png");
            // One 150x97 source per channel count and depth is written once and read by all
            // eighteen requests that follow.
            testing::write_bytes(path, png_of(150, 97, channels, depth));
            for (const char* filter : kFilters)
                for (bool keep : {false, true})
                    for (const char* dither : {"none", "floyd", "ordered"}) {
                        // Every field other than filter, ratio mode and dither is held constant,
                        // so changing the palette size, background, target size or seed alters
                        // every recorded conversion hash.
                        ConversionRequest r;
                        r.input_path = path.string();
                        r.resize_method = filter;
                        r.palette_count = 16;
                        r.dither_mode = dither;
                        r.background_color = "#204060";
                        r.keep_ratio = keep;
                        // The 64x72 target has a different aspect ratio from the 150x97 source, so
                        // the keep and stretch runs lead to different pictures.
                        r.target_width = 64;
                        r.target_height = 72;
                        r.seed = 3;
                        // The result is tested as a truth value and then dereferenced; a failed
                        // conversion is recorded as 0 instead of stopping the loop.
                        auto result = run_conversion(r, nullptr);
                        // Keys take the form "convert/2ch8/nearest/keep/floyd", with the ratio
                        // mode written as keep or stretch.
                        hashes["convert/" + base + "/" + filter + (keep ? "/keep/" : "/stretch/") + dither] =
                            result ? preview_hash(*result) : 0;
                    }
        }
    return hashes;
}

// Recorded from the program before the resampler moved to portable SIMD.
const std::map<std::string, std::uint64_t> kExpected = {
    {"convert/1ch16/catmullrom/keep/floyd", 0xbf088d24e39c24fcull},
    {"convert/1ch16/catmullrom/keep/none", 0xf9e6fa3d0dc5c8cfull},
    {"convert/1ch16/catmullrom/keep/ordered", 0x9f119795265b52f9ull},
    {"convert/1ch16/catmullrom/stretch/floyd", 0x9005d5b754f52fb7ull},
    {"convert/1ch16/catmullrom/stretch/none", 0x5e7d0a48faa188d6ull},
    {"convert/1ch16/catmullrom/stretch/ordered", 0x0f14631cc7c1ae05ull},
    {"convert/1ch16/lanczos/keep/floyd", 0xca4c4eccb31c300cull},
    {"convert/1ch16/lanczos/keep/none", 0x06c7a9b807646dbfull},
    {"convert/1ch16/lanczos/keep/ordered", 0x72df6ab0c2f74103ull},
    {"convert/1ch16/lanczos/stretch/floyd", 0x6c6d7b2290b2cf54ull},
    {"convert/1ch16/lanczos/stretch/none", 0xda4c7316880c570eull},
    {"convert/1ch16/lanczos/stretch/ordered", 0x237170a9707ed6d6ull},
    {"convert/1ch16/nearest/keep/floyd", 0x7b0527af73909c9eull},
    {"convert/1ch16/nearest/keep/none", 0x2871b1892577103eull},
    {"convert/1ch16/nearest/keep/ordered", 0x793470a5de4c6f0dull},
    {"convert/1ch16/nearest/stretch/floyd", 0x24d6c93e01e3b199ull},
    {"convert/1ch16/nearest/stretch/none", 0xa154c56e6c2c1b09ull},
    {"convert/1ch16/nearest/stretch/ordered", 0xc2d7a44e27ea041full},
    {"convert/1ch8/catmullrom/keep/floyd", 0x8d38011a773d34f8ull},
    {"convert/1ch8/catmullrom/keep/none", 0xb4e529e0bb8a11d1ull},
    {"convert/1ch8/catmullrom/keep/ordered", 0x9774ec31e76cf911ull},
    {"convert/1ch8/catmullrom/stretch/floyd", 0x68dda393886066b9ull},
    {"convert/1ch8/catmullrom/stretch/none", 0x8fd7432dcb1577e8ull},
    {"convert/1ch8/catmullrom/stretch/ordered", 0x593f3776b7662e48ull},
    {"convert/1ch8/lanczos/keep/floyd", 0x2830dd1d97e1491dull},
    {"convert/1ch8/lanczos/keep/none", 0x6b78040d22bd88f0ull},
    {"convert/1ch8/lanczos/keep/ordered", 0x03809adc3d3c9914ull},
    {"convert/1ch8/lanczos/stretch/floyd", 0x0f333f06d0d0c619ull},
    {"convert/1ch8/lanczos/stretch/none", 0x6df3c918f5b2b414ull},
    {"convert/1ch8/lanczos/stretch/ordered", 0x649d671a9d68088aull},
    {"convert/1ch8/nearest/keep/floyd", 0x5d8412340456d4f2ull},
    {"convert/1ch8/nearest/keep/none", 0x1fba7b7c3ea71b21ull},
    {"convert/1ch8/nearest/keep/ordered", 0x4d880732e58be3c2ull},
    {"convert/1ch8/nearest/stretch/floyd", 0xf36a698d45c2debaull},
    {"convert/1ch8/nearest/stretch/none", 0xf88d1fc0fc58c3eaull},
    {"convert/1ch8/nearest/stretch/ordered", 0x159f3b5057332052ull},
    {"convert/2ch16/catmullrom/keep/floyd", 0xc1d8b4dfea95794full},
    {"convert/2ch16/catmullrom/keep/none", 0xb0b04eeb48e54721ull},
    {"convert/2ch16/catmullrom/keep/ordered", 0xdb10d792dc3b1903ull},
    {"convert/2ch16/catmullrom/stretch/floyd", 0xb6c46e00481aec2dull},
    {"convert/2ch16/catmullrom/stretch/none", 0xc448f6078fa49c4eull},
    {"convert/2ch16/catmullrom/stretch/ordered", 0xd2263ea9c6c6fea0ull},
    {"convert/2ch16/lanczos/keep/floyd", 0x984d35f384b65051ull},
    {"convert/2ch16/lanczos/keep/none", 0x4c660e3a2d33f0e6ull},
    {"convert/2ch16/lanczos/keep/ordered", 0x8be9b5ad6219cf00ull},
    {"convert/2ch16/lanczos/stretch/floyd", 0xe6c9a1d21fbec4a1ull},
    {"convert/2ch16/lanczos/stretch/none", 0x5ed7ebda2dbfc596ull},
    {"convert/2ch16/lanczos/stretch/ordered", 0x2337cf440066549full},
    {"convert/2ch16/nearest/keep/floyd", 0x0941e866099b856cull},
    {"convert/2ch16/nearest/keep/none", 0x1f3b11b703436277ull},
    {"convert/2ch16/nearest/keep/ordered", 0xf99236ddb796f6beull},
    {"convert/2ch16/nearest/stretch/floyd", 0x24d6c93e01e3b199ull},
    {"convert/2ch16/nearest/stretch/none", 0xa154c56e6c2c1b09ull},
    {"convert/2ch16/nearest/stretch/ordered", 0xc2d7a44e27ea041full},
    {"convert/2ch8/catmullrom/keep/floyd", 0xb98c44a2a41357e7ull},
    {"convert/2ch8/catmullrom/keep/none", 0xf834c5f3f6daa97cull},
    {"convert/2ch8/catmullrom/keep/ordered", 0x1b841cbed2262f95ull},
    {"convert/2ch8/catmullrom/stretch/floyd", 0x3bbcb05170753ac9ull},
    {"convert/2ch8/catmullrom/stretch/none", 0x9d106d0f5b9460d4ull},
    {"convert/2ch8/catmullrom/stretch/ordered", 0x5c4b758652c1e0b9ull},
    {"convert/2ch8/lanczos/keep/floyd", 0xfd99010efc87b2d4ull},
    {"convert/2ch8/lanczos/keep/none", 0xd01238eaa11d9c3eull},
    {"convert/2ch8/lanczos/keep/ordered", 0x84c85d34d87d42a9ull},
    {"convert/2ch8/lanczos/stretch/floyd", 0x05f20c247378640full},
    {"convert/2ch8/lanczos/stretch/none", 0x3e97ae677d77c961ull},
    {"convert/2ch8/lanczos/stretch/ordered", 0xc43d710839b9b8b1ull},
    {"convert/2ch8/nearest/keep/floyd", 0x5dc9780dd80936a1ull},
    {"convert/2ch8/nearest/keep/none", 0xc9da199c3afb9454ull},
    {"convert/2ch8/nearest/keep/ordered", 0x5da9671f0f61e1a5ull},
    {"convert/2ch8/nearest/stretch/floyd", 0xf36a698d45c2debaull},
    {"convert/2ch8/nearest/stretch/none", 0xf88d1fc0fc58c3eaull},
    {"convert/2ch8/nearest/stretch/ordered", 0x159f3b5057332052ull},
    {"convert/3ch16/catmullrom/keep/floyd", 0x5b38bdbb7cadc791ull},
    {"convert/3ch16/catmullrom/keep/none", 0x9c8a800f4bd7eee0ull},
    {"convert/3ch16/catmullrom/keep/ordered", 0xb933bf20e9fe2a9cull},
    {"convert/3ch16/catmullrom/stretch/floyd", 0x2e135edd683f7670ull},
    {"convert/3ch16/catmullrom/stretch/none", 0x4415ca46b93ff01bull},
    {"convert/3ch16/catmullrom/stretch/ordered", 0x35a6d2929cb7d906ull},
    {"convert/3ch16/lanczos/keep/floyd", 0x1cfa5e1120232f2dull},
    {"convert/3ch16/lanczos/keep/none", 0x6597cfd6bc90eff4ull},
    {"convert/3ch16/lanczos/keep/ordered", 0x58b8501c9e6de48bull},
    {"convert/3ch16/lanczos/stretch/floyd", 0x10eca0010c3247b5ull},
    {"convert/3ch16/lanczos/stretch/none", 0x1c1d6c3fa7b3dab9ull},
    {"convert/3ch16/lanczos/stretch/ordered", 0x83a17283e33b7504ull},
    {"convert/3ch16/nearest/keep/floyd", 0x6195b14601830ba3ull},
    {"convert/3ch16/nearest/keep/none", 0x4ac666d72075fb12ull},
    {"convert/3ch16/nearest/keep/ordered", 0x776170de1fc48b50ull},
    {"convert/3ch16/nearest/stretch/floyd", 0xbe2d47de1adfd52cull},
    {"convert/3ch16/nearest/stretch/none", 0xf8953323ed49f8e5ull},
    {"convert/3ch16/nearest/stretch/ordered", 0x7af4054082f67e88ull},
    {"convert/3ch8/catmullrom/keep/floyd", 0x2c568fa279bcf31eull},
    {"convert/3ch8/catmullrom/keep/none", 0x614fa43e76e01a00ull},
    {"convert/3ch8/catmullrom/keep/ordered", 0xc1fb37db3118669cull},
    {"convert/3ch8/catmullrom/stretch/floyd", 0xef4ae300f8c143d3ull},
    {"convert/3ch8/catmullrom/stretch/none", 0x0c330a45d91808eaull},
    {"convert/3ch8/catmullrom/stretch/ordered", 0x84baf412c643e1c9ull},
    {"convert/3ch8/lanczos/keep/floyd", 0x33b0473743157f00ull},
    {"convert/3ch8/lanczos/keep/none", 0xb2a4b2d7cac60f58ull},
    {"convert/3ch8/lanczos/keep/ordered", 0xcdd6b1521f9abc71ull},
    {"convert/3ch8/lanczos/stretch/floyd", 0x7c01e16374a00482ull},
    {"convert/3ch8/lanczos/stretch/none", 0x75996726a75f17b2ull},
    {"convert/3ch8/lanczos/stretch/ordered", 0x6c385e1b2d33e2d8ull},
    {"convert/3ch8/nearest/keep/floyd", 0xa07eeb992c187995ull},
    {"convert/3ch8/nearest/keep/none", 0xbcc304f09d611bfcull},
    {"convert/3ch8/nearest/keep/ordered", 0x50e28d85b03ac7f5ull},
    {"convert/3ch8/nearest/stretch/floyd", 0xb5ad5d650e264661ull},
    {"convert/3ch8/nearest/stretch/none", 0x00bd4f73f50bc929ull},
    {"convert/3ch8/nearest/stretch/ordered", 0x698c7799fbf5baceull},
    {"convert/4ch16/catmullrom/keep/floyd", 0x4edf0b3e3be7cff0ull},
    {"convert/4ch16/catmullrom/keep/none", 0x9033bd56d0ae3069ull},
    {"convert/4ch16/catmullrom/keep/ordered", 0x4596e8952dc33660ull},
    {"convert/4ch16/catmullrom/stretch/floyd", 0xa54baf17534de640ull},
    {"convert/4ch16/catmullrom/stretch/none", 0x10df309e619e8c9full},
    {"convert/4ch16/catmullrom/stretch/ordered", 0x90cc07e06e9255d9ull},
    {"convert/4ch16/lanczos/keep/floyd", 0xe7d6a039e650c650ull},
    {"convert/4ch16/lanczos/keep/none", 0x6df984ad290d7732ull},
    {"convert/4ch16/lanczos/keep/ordered", 0x7f3e00248d71d20eull},
    {"convert/4ch16/lanczos/stretch/floyd", 0xf1406d2e34512de4ull},
    {"convert/4ch16/lanczos/stretch/none", 0x5d754107c28b92f7ull},
    {"convert/4ch16/lanczos/stretch/ordered", 0x7c5752b657b8504aull},
    {"convert/4ch16/nearest/keep/floyd", 0xdcadeae25e166121ull},
    {"convert/4ch16/nearest/keep/none", 0x67bd32347b5e1120ull},
    {"convert/4ch16/nearest/keep/ordered", 0x717bca788e3c2413ull},
    {"convert/4ch16/nearest/stretch/floyd", 0xf363d0cdc61b2094ull},
    {"convert/4ch16/nearest/stretch/none", 0x55e6810a81af9ae1ull},
    {"convert/4ch16/nearest/stretch/ordered", 0xd35a1bcfe9ee0ea3ull},
    {"convert/4ch8/catmullrom/keep/floyd", 0xeb8bfc050fef58fcull},
    {"convert/4ch8/catmullrom/keep/none", 0x41789d4aafdbf74eull},
    {"convert/4ch8/catmullrom/keep/ordered", 0x5d31d6b2380d04e8ull},
    {"convert/4ch8/catmullrom/stretch/floyd", 0x78aacfcd97773273ull},
    {"convert/4ch8/catmullrom/stretch/none", 0x898ba09b2624d5baull},
    {"convert/4ch8/catmullrom/stretch/ordered", 0xe93175d9278c21beull},
    {"convert/4ch8/lanczos/keep/floyd", 0x8f3b77327a74cb49ull},
    {"convert/4ch8/lanczos/keep/none", 0xa6fee8098ee2bc66ull},
    {"convert/4ch8/lanczos/keep/ordered", 0x96fea037701c6e46ull},
    {"convert/4ch8/lanczos/stretch/floyd", 0x9d74ea190b7de3d6ull},
    {"convert/4ch8/lanczos/stretch/none", 0x1f29a340d258759dull},
    {"convert/4ch8/lanczos/stretch/ordered", 0x8100bf67970b33b8ull},
    {"convert/4ch8/nearest/keep/floyd", 0xb8371cce3cd7b8ebull},
    {"convert/4ch8/nearest/keep/none", 0x05cfadd41c92c02full},
    {"convert/4ch8/nearest/keep/ordered", 0x45878f8291106b13ull},
    {"convert/4ch8/nearest/stretch/floyd", 0xc5f6a699fcbf18fbull},
    {"convert/4ch8/nearest/stretch/none", 0x15635776d147f3ebull},
    {"convert/4ch8/nearest/stretch/ordered", 0x472ff4966a8cc4a4ull},
    {"resample/1ch16/catmullrom/13x9-40x29", 0x2705546c8a3c4bf2ull},
    {"resample/1ch16/catmullrom/203x151-19x13", 0x59bcd6c52dfde478ull},
    {"resample/1ch16/catmullrom/61x47-24x16", 0xfcc293321ae399d6ull},
    {"resample/1ch16/catmullrom/61x47-59x50", 0x198e78db3fce09daull},
    {"resample/1ch16/lanczos/13x9-40x29", 0x90c1a33d380954dbull},
    {"resample/1ch16/lanczos/203x151-19x13", 0x553eb6d11aedf3b5ull},
    {"resample/1ch16/lanczos/61x47-24x16", 0x9eb21651360d202aull},
    {"resample/1ch16/lanczos/61x47-59x50", 0xf3b712c6caa18bbcull},
    {"resample/1ch16/nearest/13x9-40x29", 0xa09b900fc3c69598ull},
    {"resample/1ch16/nearest/203x151-19x13", 0x4dcd97e1f7d3c352ull},
    {"resample/1ch16/nearest/61x47-24x16", 0x62f66bb610bcf275ull},
    {"resample/1ch16/nearest/61x47-59x50", 0xa00c33fc0c262c27ull},
    {"resample/1ch8/catmullrom/13x9-40x29", 0xf97896de0974b1d8ull},
    {"resample/1ch8/catmullrom/203x151-19x13", 0x3e4a983df0022ed3ull},
    {"resample/1ch8/catmullrom/61x47-24x16", 0x8900e44e779b7144ull},
    {"resample/1ch8/catmullrom/61x47-59x50", 0xfa67690734d7bf72ull},
    {"resample/1ch8/lanczos/13x9-40x29", 0x40ecb1bd128ac892ull},
    {"resample/1ch8/lanczos/203x151-19x13", 0xcf8b88ddee9f5470ull},
    {"resample/1ch8/lanczos/61x47-24x16", 0xfae001f3f4ad929full},
    {"resample/1ch8/lanczos/61x47-59x50", 0x062a072aaf9eceacull},
    {"resample/1ch8/nearest/13x9-40x29", 0x9a27fb57488845b0ull},
    {"resample/1ch8/nearest/203x151-19x13", 0x4fadb9cf130157f0ull},
    {"resample/1ch8/nearest/61x47-24x16", 0xed6acfda45a51defull},
    {"resample/1ch8/nearest/61x47-59x50", 0x6a173b6cd03da7bfull},
    {"resample/2ch16/catmullrom/13x9-40x29", 0xfcfa6038dd4f0ad4ull},
    {"resample/2ch16/catmullrom/203x151-19x13", 0x0d0e72b45ba80567ull},
    {"resample/2ch16/catmullrom/61x47-24x16", 0xba8ec47e970a0d08ull},
    {"resample/2ch16/catmullrom/61x47-59x50", 0x0ff5cdc3f43b5b28ull},
    {"resample/2ch16/lanczos/13x9-40x29", 0xb8dd4eddd70cbbb1ull},
    {"resample/2ch16/lanczos/203x151-19x13", 0xed5e57a5088f5bfbull},
    {"resample/2ch16/lanczos/61x47-24x16", 0x1bcc88fbb1bd00a3ull},
    {"resample/2ch16/lanczos/61x47-59x50", 0x10c0b7591bacac04ull},
    {"resample/2ch16/nearest/13x9-40x29", 0x612e934d030171ecull},
    {"resample/2ch16/nearest/203x151-19x13", 0x77d84e5566a8fe83ull},
    {"resample/2ch16/nearest/61x47-24x16", 0xdf34761eca8eacacull},
    {"resample/2ch16/nearest/61x47-59x50", 0xc996eb783f729d3dull},
    {"resample/2ch8/catmullrom/13x9-40x29", 0x812109c994cbf4f2ull},
    {"resample/2ch8/catmullrom/203x151-19x13", 0x8d256adfd78f5c44ull},
    {"resample/2ch8/catmullrom/61x47-24x16", 0x91fbd0261a0fc7d5ull},
    {"resample/2ch8/catmullrom/61x47-59x50", 0x1e1e06a69d0fe71dull},
    {"resample/2ch8/lanczos/13x9-40x29", 0xc21c6c8eaf71fddaull},
    {"resample/2ch8/lanczos/203x151-19x13", 0x0d2dd9608631d5d9ull},
    {"resample/2ch8/lanczos/61x47-24x16", 0x3f6b045bc5ab53efull},
    {"resample/2ch8/lanczos/61x47-59x50", 0x843bd4a3705ab239ull},
    {"resample/2ch8/nearest/13x9-40x29", 0x88c3e16cf392af4bull},
    {"resample/2ch8/nearest/203x151-19x13", 0x91d8801064a2d1f7ull},
    {"resample/2ch8/nearest/61x47-24x16", 0x01169824bf491d0bull},
    {"resample/2ch8/nearest/61x47-59x50", 0x27008ec8271c630full},
    {"resample/3ch16/catmullrom/13x9-40x29", 0x33a89dcf8e0b8cefull},
    {"resample/3ch16/catmullrom/203x151-19x13", 0xcd55ea56048f2b85ull},
    {"resample/3ch16/catmullrom/61x47-24x16", 0x43a84608713e3eb3ull},
    {"resample/3ch16/catmullrom/61x47-59x50", 0x9f708c76dc55713aull},
    {"resample/3ch16/lanczos/13x9-40x29", 0xfdec4ddd63341e14ull},
    {"resample/3ch16/lanczos/203x151-19x13", 0x1d595ae3e802d78cull},
    {"resample/3ch16/lanczos/61x47-24x16", 0xa1cae6f9107acc86ull},
    {"resample/3ch16/lanczos/61x47-59x50", 0xf2857f769abb0d36ull},
    {"resample/3ch16/nearest/13x9-40x29", 0x42a9d49292dd9621ull},
    {"resample/3ch16/nearest/203x151-19x13", 0xc0c86637b20c1c4aull},
    {"resample/3ch16/nearest/61x47-24x16", 0x9e440533fccc2326ull},
    {"resample/3ch16/nearest/61x47-59x50", 0x65beeab772a669dfull},
    {"resample/3ch8/catmullrom/13x9-40x29", 0x1869500ff74c245aull},
    {"resample/3ch8/catmullrom/203x151-19x13", 0xac9f158571fea92aull},
    {"resample/3ch8/catmullrom/61x47-24x16", 0x298f2bce7c15b72aull},
    {"resample/3ch8/catmullrom/61x47-59x50", 0x583089d8e49e7cfdull},
    {"resample/3ch8/lanczos/13x9-40x29", 0x7e78578ded871b8cull},
    {"resample/3ch8/lanczos/203x151-19x13", 0x817676e139731fc2ull},
    {"resample/3ch8/lanczos/61x47-24x16", 0x4fc4cbc85679f888ull},
    {"resample/3ch8/lanczos/61x47-59x50", 0x7f94f91444d8f8b1ull},
    {"resample/3ch8/nearest/13x9-40x29", 0xb15b83a9c9fabdb5ull},
    {"resample/3ch8/nearest/203x151-19x13", 0x8fc201436019ab8aull},
    {"resample/3ch8/nearest/61x47-24x16", 0x5e284957b25b7125ull},
    {"resample/3ch8/nearest/61x47-59x50", 0x0f3d40ef08139017ull},
    {"resample/4ch16/catmullrom/13x9-40x29", 0x6a7a987e0c61b205ull},
    {"resample/4ch16/catmullrom/203x151-19x13", 0x9d60816dc34381d5ull},
    {"resample/4ch16/catmullrom/61x47-24x16", 0x6881335889f782adull},
    {"resample/4ch16/catmullrom/61x47-59x50", 0x4d8a8aab095fb131ull},
    {"resample/4ch16/lanczos/13x9-40x29", 0x920a0f5c44247e79ull},
    {"resample/4ch16/lanczos/203x151-19x13", 0xd21bb2a7b9aa0104ull},
    {"resample/4ch16/lanczos/61x47-24x16", 0x9b6062dab706b2fcull},
    {"resample/4ch16/lanczos/61x47-59x50", 0x9d587b14e89d2f86ull},
    {"resample/4ch16/nearest/13x9-40x29", 0xa5a2ea64b55b6245ull},
    {"resample/4ch16/nearest/203x151-19x13", 0x122ec7074692eef3ull},
    {"resample/4ch16/nearest/61x47-24x16", 0x42b8d942466a3693ull},
    {"resample/4ch16/nearest/61x47-59x50", 0xcafe979b8c2a2cb5ull},
    {"resample/4ch8/catmullrom/13x9-40x29", 0x2300514b27ffcae4ull},
    {"resample/4ch8/catmullrom/203x151-19x13", 0xf20ae10b1fdfd5e5ull},
    {"resample/4ch8/catmullrom/61x47-24x16", 0x21572ff666884baeull},
    {"resample/4ch8/catmullrom/61x47-59x50", 0xfda2aff9e1538c10ull},
    {"resample/4ch8/lanczos/13x9-40x29", 0xd4b023f8db42d880ull},
    {"resample/4ch8/lanczos/203x151-19x13", 0x8aadb7c6e417a2b6ull},
    {"resample/4ch8/lanczos/61x47-24x16", 0x240482902f539973ull},
    {"resample/4ch8/lanczos/61x47-59x50", 0x5288db2b88430cd8ull},
    {"resample/4ch8/nearest/13x9-40x29", 0x8f469a938b59510cull},
    {"resample/4ch8/nearest/203x151-19x13", 0xc90c6526d2d1d983ull},
    {"resample/4ch8/nearest/61x47-24x16", 0x87669c0230498a61ull},
    {"resample/4ch8/nearest/61x47-59x50", 0x181c3aaf6c9bdb21ull},
};

// Only keys present in actual are checked; each one either matches its recorded value or fails,
// and a key missing from kExpected fails with the line to add.
void expect_recorded(const std::map<std::string, std::uint64_t>& actual, const std::string& target) {
    for (const auto& [name, hash] : actual) {
        const auto expected = kExpected.find(name);
        // The longest key, such as "convert/4ch16/catmullrom/stretch/ordered", plus the fixed text
        // and sixteen hex digits fits well within 200 bytes; snprintf would cut anything longer
        // rather than overrun.
        char line[200];
        // The message is written in the same syntax as the kExpected entries, zero-padded to
        // sixteen hex digits, so a line from a failure can be pasted into the table.
        std::snprintf(line, sizeof line, "{\"%s\", 0x%016llxull},", name.c_str(),
                      static_cast<unsigned long long>(hash));
        if (expected == kExpected.end()) {
            // ADD_FAILURE records the failure and lets the loop go on, so one run lists every
            // unrecorded key.
            ADD_FAILURE() << "no recorded hash: " << line;
        } else {
            // target names the instruction set that was in force, so a mismatch shows which one
            // produced it.
            EXPECT_EQ(expected->second, hash) << target << ": " << line;
        }
    }
}

// This runs under whatever instruction set the resampler picks with no restriction in place.
TEST(PreviewHashes, ResampledPicturesAreTheRecordedOnes) { expect_recorded(resample_hashes(), "default target"); }

// Conversion previews are checked apart from the resample pass, so the tile tables and preview
// encoding are covered even if resampling matches.
TEST(PreviewHashes, ConversionPreviewsAreTheRecordedOnes) {
    expect_recorded(conversion_hashes(), "default target");
}

// Each instruction set the resampler is built for and this machine runs, one after the
// other: every one gives the recorded pictures.
TEST(PreviewHashes, EveryInstructionSetGivesTheRecordedPictures) {
    // The list comes from test support and holds the targets to try on this machine, as values
    // that hwy::TargetName accepts.
    const std::vector<std::int64_t> targets = testing::instruction_sets_here();
    std::set<std::string> seen;
    for (std::int64_t target : targets) {
        // The restriction holds until the next call, so both passes below run under this one
        // target only.
        restrict_simd_targets_for_test(target);
        const std::string name = resample_instruction_set();
        // This checks that the restriction really changed which code the resampler runs, by
        // comparing its reported name with the Highway name of the requested target.
        EXPECT_EQ(name, hwy::TargetName(target));
        // Names are collected in a set, so two targets reporting the same name count once.
        seen.insert(name);
        // Both passes are repeated under each target, since conversion runs resampling as one of
        // its steps.
        expect_recorded(resample_hashes(), name);
        expect_recorded(conversion_hashes(), name);
    }
    // This call comes after every target has been tried; 0 is the value this code passes to end
    // the one-target-at-a-time mode.
    restrict_simd_targets_for_test(0);
    std::string names;
    for (const std::string& name : seen) names += name + " ";
    // The names, space-separated in the set's sorted order, are attached to the test's recorded
    // properties, so the report shows which instruction sets were covered.
    RecordProperty("instruction_sets", names);
    // Equal sizes mean each requested target reported its own distinct name, so no two runs
    // silently used the same code.
    EXPECT_EQ(seen.size(), targets.size());
    // With fewer than two distinct names the run compares a single instruction set with itself, so
    // the test requires at least two.
    EXPECT_GE(seen.size(), 2u) << "a single instruction set proves nothing";
}

}  // namespace
}  // namespace ombrilane
