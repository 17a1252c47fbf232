// PNG files whose image data libdeflate inflates and hands to libspng stored: the pixels
// are the ones libspng finds in the file itself, and every file that is not plain goes to
// libspng untouched, so that its errors stay its own.
#include "engine/png_stored_data.h"

#include <gtest/gtest.h>
#include <libdeflate.h>
#include <spng.h>

#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/image_decoders.h"

namespace ombrilane {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A 64 MiB chunk limit, used for png_with_stored_image_data and for both of libspng's limits in
// libspng_error.
constexpr std::size_t kChunkLimit = 64u << 20;

// Appends v big-endian, the way PNG stores lengths and CRCs: 13 becomes 00 00 00 0D.
void put_be32(Bytes& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// One chunk; `crc_offset` spoils its CRC.
Bytes chunk(const std::string& type, const Bytes& data, std::uint32_t crc_offset = 0) {
    Bytes out;
    put_be32(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t type_at = out.size();
    out.insert(out.end(), type.begin(), type.end());
    out.insert(out.end(), data.begin(), data.end());
    // The CRC-32 covers the 4 type bytes plus the data, hence data.size() + 4 bytes from type_at.
    // crc_offset is added afterwards, so any non-zero value leaves every byte the same except a
    // wrong CRC.
    put_be32(out, static_cast<std::uint32_t>(libdeflate_crc32(0, &out[type_at], data.size() + 4)) + crc_offset);
    return out;
}

// The 13 bytes of IHDR data: width, height, bit depth, colour type, compression and filter methods
// 0, then the interlace method.
Bytes ihdr(std::uint32_t w, std::uint32_t h, std::uint8_t depth, std::uint8_t colour_type, std::uint8_t interlace = 0) {
    Bytes data;
    put_be32(data, w);
    put_be32(data, h);
    data.insert(data.end(), {depth, colour_type, 0, 0, interlace});
    return data;
}

// A whole zlib stream (2-byte header, deflate data, Adler-32) of raw at the given libdeflate
// level; level 0 is used where a test wants stored blocks.
Bytes zlib(const Bytes& raw, int level = 6) {
    libdeflate_compressor* c = libdeflate_alloc_compressor(level);
    // The buffer starts at the bound and is then cut to the size actually written.
    Bytes out(libdeflate_zlib_compress_bound(c, raw.size()));
    out.resize(libdeflate_zlib_compress(c, raw.data(), raw.size(), out.data(), out.size()));
    libdeflate_free_compressor(c);
    return out;
}

struct Shape {
    std::uint8_t colour_type, depth;
};

// Samples per pixel for each PNG colour type: RGB has 3, grey with alpha 2, RGBA 4, and grey and
// palette (0 and 3) have 1.
unsigned channels_of(std::uint8_t colour_type) {
    switch (colour_type) {
        case 2: return 3;
        case 4: return 2;
        case 6: return 4;
        default: return 1;
    }
}

// Filtered rows of random samples, every filter type in turn.
Bytes random_rows(std::mt19937& rng, std::uint32_t w, std::uint32_t h, Shape shape) {
    // Bytes per row, without the filter byte, rounded up: five pixels of 2-bit grey make 10 bits,
    // so 2 bytes.
    const std::size_t row = (std::size_t{w} * channels_of(shape.colour_type) * shape.depth + 7) / 8;
    Bytes raw;
    for (std::uint32_t y = 0; y < h; ++y) {
        // Each row starts with its filter type; y % 5 cycles through the five PNG filters 0-4.
        raw.push_back(static_cast<std::uint8_t>(y % 5));
        // Mostly a ramp of y*9+i, with about one byte in seven random, so the data compresses yet
        // still varies.
        for (std::size_t i = 0; i < row; ++i)
            raw.push_back(static_cast<std::uint8_t>(rng() % 7 == 0 ? rng() : y * 9 + i));
    }
    return raw;
}

// Pieces that assemble places around the IHDR, IDAT and IEND chunks it writes itself.
struct Parts {
    Bytes before;  // chunks between IHDR and the image data
    std::vector<Bytes> idat;
    Bytes after;  // chunks between the image data and IEND
    Bytes trailer;  // bytes after IEND
};

// Writes the PNG signature, IHDR, parts.before, one IDAT per entry of parts.idat, parts.after,
// IEND and parts.trailer, in that order.
Bytes assemble(const Bytes& header, const Parts& parts) {
    Bytes file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    auto add = [&](const Bytes& b) { file.insert(file.end(), b.begin(), b.end()); };
    add(chunk("IHDR", header));
    add(parts.before);
    for (const Bytes& data : parts.idat) add(chunk("IDAT", data));
    add(parts.after);
    add(chunk("IEND", {}));
    add(parts.trailer);
    return file;
}

// The image data split into `pieces` IDAT chunks.
std::vector<Bytes> split(const Bytes& stream, std::size_t pieces) {
    std::vector<Bytes> out;
    // The piece size is rounded up, so fewer pieces than asked can come out: 11 bytes in 5 pieces
    // gives a step of 3 and four chunks of 3, 3, 3 and 2 bytes. An empty stream gives no chunk.
    const std::size_t step = (stream.size() + pieces - 1) / pieces;
    for (std::size_t at = 0; at < stream.size(); at += step)
        out.emplace_back(stream.begin() + at, stream.begin() + std::min(stream.size(), at + step));
    return out;
}

// A palette of every index the depth can name.
Bytes palette_chunks(std::mt19937& rng, std::uint8_t depth, bool with_trns) {
    // 2^depth entries of three random bytes each: 16 for depth 4, 256 for depth 8.
    const int entries = 1 << depth;
    Bytes plte;
    for (int i = 0; i < entries * 3; ++i) plte.push_back(static_cast<std::uint8_t>(rng()));
    Bytes out = chunk("PLTE", plte);
    if (with_trns) {
        Bytes alpha;
        // tRNS covers only the first entries/2 + 1 entries, fewer than the palette holds.
        for (int i = 0; i < entries / 2 + 1; ++i) alpha.push_back(static_cast<std::uint8_t>(rng()));
        const Bytes t = chunk("tRNS", alpha);
        out.insert(out.end(), t.begin(), t.end());
    }
    return out;
}

// A sound tEXt chunk. kBadText carries other text and a CRC off by one, so a reader that checks
// CRCs finds it broken.
const Bytes kText = chunk("tEXt", {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 'h', 'i'});
const Bytes kBadText = chunk("tEXt", {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 'h', 'o'}, 1);

// Compares every field of two decodes. The ASSERTs end only this helper when either decode failed,
// printing that decode's error.
void expect_same_picture(const Result<DecodedPicture>& a, const Result<DecodedPicture>& b, const std::string& where) {
    ASSERT_TRUE(a) << where << ": " << a.error();
    ASSERT_TRUE(b) << where << ": " << b.error();
    EXPECT_EQ(a->width, b->width) << where;
    EXPECT_EQ(a->height, b->height) << where;
    EXPECT_EQ(a->channels, b->channels) << where;
    EXPECT_EQ(a->bit_depth, b->bit_depth) << where;
    EXPECT_TRUE(a->samples8 == b->samples8) << where;
    EXPECT_TRUE(a->samples16 == b->samples16) << where;
}

// Every shape, one or many IDAT chunks, ancillary chunks on both sides, bytes after IEND:
// the file is taken, and its pixels are those of its twin that carries one more ancillary
// chunk with a wrong CRC, which libspng drops and which sends the twin down the old road.
TEST(PngStoredData, PlainFilesDecodeToThePixelsLibspngFindsInThem) {
    // Every combination of colour type and bit depth that PNG allows.
    const Shape shapes[] = {{0, 1}, {0, 2}, {0, 4}, {0, 8}, {0, 16}, {2, 8}, {2, 16}, {3, 1},
                            {3, 2}, {3, 4}, {3, 8}, {4, 8}, {4, 16}, {6, 8}, {6, 16}};
    std::mt19937 rng(3);
    for (const Shape& shape : shapes) {
        // Variant 0 is a bare file. Variant 1 adds tRNS. Variant 2 adds tEXt before the data, five
        // IDAT pieces and three bytes after IEND. Variant 3 stores the stream at level 0 and puts
        // tEXt on both sides. Palette pictures also get tRNS in variant 3.
        for (int variant = 0; variant < 4; ++variant) {
            const std::uint32_t w = 1 + rng() % 70, h = 1 + rng() % 40;
            const Bytes raw = random_rows(rng, w, h, shape);
            Parts parts;
            if (shape.colour_type == 3) parts.before = palette_chunks(rng, shape.depth, variant % 2 == 1);
            // Grey takes a single 2-byte tRNS sample; RGB takes three.
            if (shape.colour_type == 0 && variant == 1) parts.before = chunk("tRNS", {0, 3});
            if (shape.colour_type == 2 && variant == 1) parts.before = chunk("tRNS", {0, 1, 0, 2, 0, 3});
            if (variant >= 2) parts.before.insert(parts.before.end(), kText.begin(), kText.end());
            parts.idat = split(zlib(raw, variant == 3 ? 0 : 6), variant == 2 ? 5 : 1);
            if (variant == 3) parts.after = kText;
            if (variant == 2) parts.trailer = {1, 2, 3};
            const Bytes file = assemble(ihdr(w, h, shape.depth, shape.colour_type), parts);
            const std::string where = "colour type " + std::to_string(shape.colour_type) + ", depth " +
                                      std::to_string(shape.depth) + ", variant " + std::to_string(variant);

            const auto stored = png_with_stored_image_data(file, kChunkLimit);
            ASSERT_TRUE(stored) << where;
            Parts twin_parts = parts;
            twin_parts.before.insert(twin_parts.before.end(), kBadText.begin(), kBadText.end());
            const Bytes twin = assemble(ihdr(w, h, shape.depth, shape.colour_type), twin_parts);
            // A single bad ancillary CRC must be enough for the twin to be refused, so the
            // comparison below sets the stored road against the other.
            ASSERT_FALSE(png_with_stored_image_data(twin, kChunkLimit)) << where;
            expect_same_picture(decode_png(file), decode_png(twin), where);
        }
    }
}

// Files whose chunks are sound but whose content libspng refuses: the stored file meets
// the same refusal, with the same text, as the file itself.
TEST(PngStoredData, BrokenContentFailsAsInTheFileItself) {
    std::mt19937 rng(6);
    struct Case {
        const char* what;
        Shape shape;
        Bytes before;
        bool bad_filter;
    };
    Bytes long_palette;
    for (int i = 0; i < 17 * 3; ++i) long_palette.push_back(static_cast<std::uint8_t>(i));
    // Every case has sound CRCs and a sound zlib stream, so the stored road accepts it and the
    // refusal comes from libspng. For example, 17 palette entries exceed the 16 of depth 4, and
    // RGB does not allow depth 4.
    const Case cases[] = {
        {"a palette longer than the depth allows", {3, 4}, chunk("PLTE", long_palette), false},
        {"a palette picture without a palette", {3, 8}, {}, false},
        {"a filter type that does not exist", {2, 8}, {}, true},
        {"a depth the colour type does not allow", {2, 4}, {}, false},
    };
    for (const Case& c : cases) {
        Bytes raw = random_rows(rng, 12, 6, c.shape);
        // raw holds 6 rows, so raw.size()/6 is one row with its filter byte. Halving, dividing and
        // multiplying back lands on the start of row 3, whose filter byte becomes 7, past the last
        // filter type 4.
        if (c.bad_filter) raw[raw.size() / 2 / (raw.size() / 6) * (raw.size() / 6)] = 7;
        Parts parts;
        parts.before = c.before;
        parts.idat = {zlib(raw)};
        const Bytes file = assemble(ihdr(12, 6, c.shape.depth, c.shape.colour_type), parts);
        // Appended after file was built, so only the twin carries the broken tEXt.
        parts.before.insert(parts.before.end(), kBadText.begin(), kBadText.end());
        const Bytes twin = assemble(ihdr(12, 6, c.shape.depth, c.shape.colour_type), parts);
        ASSERT_TRUE(png_with_stored_image_data(file, kChunkLimit)) << c.what;
        const auto decoded = decode_png(file);
        const auto expected = decode_png(twin);
        ASSERT_FALSE(expected) << c.what;
        ASSERT_FALSE(decoded) << c.what;
        EXPECT_EQ(decoded.error(), expected.error()) << c.what;
    }
}

// What the stored file holds: the same chunks, and image data in stored blocks that
// inflate to the rows.
TEST(PngStoredData, StoredFileKeepsTheOtherChunksAndStoresTheRows) {
    std::mt19937 rng(9);
    const Bytes raw = random_rows(rng, 33, 17, {2, 8});
    Parts parts;
    parts.before = kText;
    parts.idat = split(zlib(raw), 3);
    parts.after = kText;
    parts.trailer = {9, 9};
    const Bytes file = assemble(ihdr(33, 17, 8, 2), parts);
    const auto stored = png_with_stored_image_data(file, kChunkLimit);
    ASSERT_TRUE(stored);

    // The expected file keeps tEXt on both sides and the trailer, and replaces the three IDAT
    // chunks with one holding the rows compressed at level 0.
    Parts expected_parts = parts;
    Bytes stream = zlib(raw, 0);
    expected_parts.idat = {stream};
    EXPECT_EQ(Bytes(stored->begin(), stored->end()), assemble(ihdr(33, 17, 8, 2), expected_parts));
    // Byte 2 is the first deflate byte after the 2-byte zlib header; its bits 1-2 are the block
    // type, 00 for stored.
    EXPECT_EQ(stream[2] & 0x06, 0) << "the first block is a stored one";
}

// A file that png_with_stored_image_data must refuse, with the chunk limit to pass it.
struct Refused {
    const char* what;
    Bytes file;
    std::size_t chunk_limit = kChunkLimit;
};

std::vector<Refused> refused_files() {
    std::mt19937 rng(4);
    const Bytes raw = random_rows(rng, 20, 10, {6, 8});
    const Bytes stream = zlib(raw);
    const Bytes header = ihdr(20, 10, 8, 6);
    auto with = [&](auto change) {
        Parts parts;
        parts.idat = {stream};
        change(parts);
        return assemble(header, parts);
    };
    std::vector<Refused> out;
    Bytes file = with([](Parts&) {});
    // 8 signature bytes, 8 of IHDR length and type, 13 of data, then byte 3 of the CRC, which is
    // its last byte.
    file[8 + 8 + 13 + 3] ^= 1;  // IHDR's CRC
    out.push_back({"a wrong IHDR CRC", file});
    out.push_back({"a wrong IDAT CRC", [&] {
                       Bytes f = with([](Parts&) {});
                       // IDAT starts after the signature (8 bytes) and the 25-byte IHDR chunk; its
                       // CRC follows its 8-byte head and the stream.
                       const std::size_t idat_crc = 8 + 25 + 8 + stream.size();
                       f[idat_crc] ^= 1;
                       return f;
                   }()});
    out.push_back({"a wrong IEND CRC", [&] {
                       Bytes f = with([](Parts&) {});
                       // The file ends with IEND's CRC.
                       f[f.size() - 1] ^= 1;
                       return f;
                   }()});
    out.push_back({"a wrong CRC in an ancillary chunk", with([](Parts& p) { p.after = kBadText; })});
    out.push_back({"no IEND", [&] {
                       Bytes f = with([](Parts&) {});
                       // IEND is 12 bytes: a zero length, its type and its CRC.
                       f.resize(f.size() - 12);
                       return f;
                   }()});
    out.push_back({"cut short", [&] {
                       Bytes f = with([](Parts&) {});
                       // Removing 20 bytes drops IEND and the last 8 bytes of the IDAT chunk: its
                       // CRC and the end of its data.
                       f.resize(f.size() - 20);
                       return f;
                   }()});
    // The first 10 stream bytes go in one IDAT, then tEXt, then the rest in a second IDAT.
    out.push_back({"two runs of image data", with([&](Parts& p) {
                       p.idat = {Bytes(stream.begin(), stream.begin() + 10)};
                       p.after = kText;
                       const Bytes second = chunk("IDAT", Bytes(stream.begin() + 10, stream.end()));
                       p.after.insert(p.after.end(), second.begin(), second.end());
                   })});
    out.push_back({"no image data", with([](Parts& p) { p.idat.clear(); })});
    // A zero byte after the Adler-32, inside the same IDAT.
    out.push_back({"a byte after the zlib stream", with([&](Parts& p) { p.idat[0].push_back(0); })});
    // One byte fewer than the rows IHDR calls for, or one more, while the zlib stream itself stays
    // sound.
    out.push_back({"rows too short", with([&](Parts& p) { p.idat = {zlib(Bytes(raw.begin(), raw.end() - 1))}; })});
    out.push_back({"rows too long", with([&](Parts& p) {
                       Bytes longer = raw;
                       longer.push_back(0);
                       p.idat = {zlib(longer)};
                   })});
    // The last stream byte belongs to the Adler-32.
    out.push_back({"a wrong Adler-32", with([&](Parts& p) { p.idat[0].back() ^= 1; })});
    // The same plain file, checked with a chunk limit of only 16 bytes.
    out.push_back({"a chunk over the limit", with([](Parts&) {}), 16});
    {
        Parts parts;
        parts.idat = {stream};
        // The same stream under headers that do not fit it: interlace method 1, colour type 5,
        // which PNG does not define, and width 0.
        out.push_back({"interlaced", assemble(ihdr(20, 10, 8, 6, 1), parts)});
        out.push_back({"an unknown colour type", assemble(ihdr(20, 10, 8, 5), parts)});
        out.push_back({"a zero width", assemble(ihdr(0, 10, 8, 6), parts)});
    }
    out.push_back({"no signature", Bytes{1, 2, 3}});
    return out;
}

TEST(PngStoredData, AnythingButAPlainFileIsLeftAsItIs) {
    // Each file from refused_files must come back with no value.
    for (const Refused& r : refused_files())
        EXPECT_FALSE(png_with_stored_image_data(r.file, r.chunk_limit)) << r.what;
}

// libspng on its own, with zlib, called as the decoder calls it.
std::optional<std::string> libspng_error(const Bytes& file) {
    spng_ctx* ctx = spng_ctx_new(0);
    // Sets libspng's limits on chunk size and on cached chunk memory.
    spng_set_chunk_limits(ctx, kChunkLimit, kChunkLimit);
    int err = spng_set_png_buffer(ctx, file.data(), file.size());
    spng_ihdr header{};
    // Each step runs only while err is still 0, so the code reported is that of the first failing
    // call.
    if (!err) err = spng_get_ihdr(ctx, &header);
    spng_trns trns{};
    if (!err) {
        // Reading the transparency chunk reads every chunk before the image data.
        const int trns_error = spng_get_trns(ctx, &trns);
        // SPNG_ECHUNKAVAIL means the file has no tRNS chunk, which is not an error here; any other
        // non-zero code is kept.
        if (trns_error != SPNG_ECHUNKAVAIL) err = trns_error;
    }
    std::size_t size = 0;
    // The RGBA8 size sets the buffer that spng_decode_image fills; after an earlier error it stays
    // 0 and the buffer goes unused.
    if (!err) err = spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &size);
    Bytes out(size);
    if (!err) err = spng_decode_image(ctx, out.data(), out.size(), SPNG_FMT_RGBA8, SPNG_DECODE_TRNS);
    spng_ctx_free(ctx);
    // The context is freed before returning; the text is spng_strerror of the first failing code.
    if (err) return std::string(spng_strerror(err));
    return std::nullopt;
}

// Both decodes must fail or both succeed; on a mismatch the message shows the error of the one
// that failed. Failures must match in text, and successes in picture.
void expect_same_outcome(const Result<DecodedPicture>& a, const Result<DecodedPicture>& b, const std::string& where) {
    ASSERT_EQ(bool(a), bool(b)) << where << ": " << (a ? b.error() : a.error());
    if (!a) {
        EXPECT_EQ(a.error(), b.error()) << where;
        return;
    }
    expect_same_picture(a, b, where);
}

// Thousands of files broken at random (bytes changed, cut short, lengthened, chunks lost)
// decode, or fail with the same text, exactly as libspng decodes them on its own.
TEST(PngStoredData, BrokenFilesMeetTheSameFateAsWithLibspngAlone) {
    std::mt19937 rng(12);
    std::vector<Bytes> originals;
    // Five sound files, the palette one with tRNS, each with tEXt after the data and a stream at a
    // random level 1-9 split into one to three IDAT chunks.
    for (const Shape shape : {Shape{2, 8}, Shape{6, 8}, Shape{0, 16}, Shape{3, 4}, Shape{4, 8}}) {
        const Bytes raw = random_rows(rng, 23, 11, shape);
        Parts parts;
        if (shape.colour_type == 3) parts.before = palette_chunks(rng, shape.depth, true);
        parts.idat = split(zlib(raw, 1 + static_cast<int>(rng() % 9)), 1 + rng() % 3);
        parts.after = kText;
        originals.push_back(assemble(ihdr(23, 11, shape.depth, shape.colour_type), parts));
    }
    for (int round = 0; round < 3000; ++round) {
        Bytes file = originals[rng() % originals.size()];
        // One to three random edits per round: XOR a byte with 1-255, which always changes it, cut
        // the file at that offset, insert a random byte, or erase 1 to 40 bytes.
        const int changes = 1 + static_cast<int>(rng() % 3);
        for (int c = 0; c < changes; ++c) {
            const std::size_t at = rng() % file.size();
            switch (rng() % 4) {
                case 0: file[at] ^= static_cast<std::uint8_t>(1 + rng() % 255); break;
                case 1: file.resize(at); break;
                case 2:
                    file.insert(file.begin() + static_cast<std::ptrdiff_t>(at), static_cast<std::uint8_t>(rng()));
                    break;
                default:
                    file.erase(file.begin() + static_cast<std::ptrdiff_t>(at),
                               file.begin() + static_cast<std::ptrdiff_t>(std::min(file.size(), at + 1 + rng() % 40)));
            }
            // A cut at offset 0 can empty the file; one byte is put back so rng() % file.size()
            // never divides by zero.
            if (file.empty()) file.push_back(0x89);
        }
        // The two decoders are compared with each other, not with fixed values, so a round passes
        // whether the file decodes or fails, as long as both agree.
        expect_same_outcome(decode_png(file), decode_png_as_it_is(file), "round " + std::to_string(round));
        // Stops at the first failing round, which keeps the output to one case.
        if (::testing::Test::HasFailure()) break;
    }
}

// Deflate streams changed at random and then given the Adler-32 and the CRCs of what they
// now inflate to, so that libdeflate accepts them: libspng and zlib read each one the same.
TEST(PngStoredData, ChangedImageDataWithMendedChecksumsReadsAsWithZlib) {
    std::mt19937 rng(13);
    libdeflate_decompressor* inflater = libdeflate_alloc_decompressor();
    int taken = 0;
    for (int round = 0; round < 3000; ++round) {
        const Shape shape = round % 2 ? Shape{2, 8} : Shape{0, 8};
        const std::uint32_t w = 5 + rng() % 30, h = 2 + rng() % 12;
        Bytes stream = zlib(random_rows(rng, w, h, shape), 1 + static_cast<int>(rng() % 9));
        for (unsigned c = 0; c < 1 + rng() % 3; ++c) {
            // Flips one bit at an offset from 2 to size - 5: past the 2-byte zlib header and
            // before the 4-byte Adler-32.
            const std::size_t at = 2 + rng() % (stream.size() - 6);
            stream[at] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
        }
        // Inflates the changed deflate data alone, leaving out the header and Adler-32, into 64
        // KiB; the _ex form also reports how much input it used.
        Bytes out(1 << 16);
        std::size_t used_in = 0, used_out = 0;
        if (libdeflate_deflate_decompress_ex(inflater, stream.data() + 2, stream.size() - 6, out.data(), out.size(),
                                             &used_in, &used_out) == LIBDEFLATE_SUCCESS) {
            // When it inflates, the stream is cut just after the deflate data that was read and
            // given the Adler-32 of its output, starting from 1; chunk then computes the IDAT CRC
            // afresh.
            stream.resize(2 + used_in);
            put_be32(stream, libdeflate_adler32(1, out.data(), used_out));
        }
        Parts parts;
        parts.idat = {stream};
        const Bytes file = assemble(ihdr(w, h, 8, shape.colour_type), parts);
        // Counts the files the stored road accepts, showing that the comparison below also covers
        // that road.
        if (png_with_stored_image_data(file, kChunkLimit)) ++taken;
        expect_same_outcome(decode_png(file), decode_png_as_it_is(file), "round " + std::to_string(round));
        if (::testing::Test::HasFailure()) break;
    }
    libdeflate_free_decompressor(inflater);
    EXPECT_GT(taken, 10) << "too few changed streams took the stored road";
    // Records the count as a property in the test's report.
    RecordProperty("stored_road", taken);
}

TEST(PngStoredData, FilesLeftAsTheyAreFailOrDecodeAsLibspngAloneDoes) {
    int failures = 0;
    for (const Refused& r : refused_files()) {
        // libspng_error gives libspng's own verdict on each refused file; decode_png must fail
        // with exactly that text, or succeed where libspng does.
        const auto expected = libspng_error(r.file);
        const auto decoded = decode_png(r.file);
        if (expected) {
            ++failures;
            ASSERT_FALSE(decoded) << r.what;
            EXPECT_EQ(decoded.error(), *expected) << r.what;
            // The reason of the chunk that broke, not the state it left the reader in.
            EXPECT_NE(decoded.error(), "non-recoverable state") << r.what;
        } else {
            EXPECT_TRUE(decoded) << r.what << ": " << decoded.error();
        }
    }
    EXPECT_GE(failures, 8);  // most of them are broken files
}

}  // namespace
}  // namespace ombrilane
