/*
 * Exercises image loading, decoding and PNG encoding, using pictures that the test_pictures
 * helpers build in memory. Each picture is either written under a chosen name in a temporary
 * folder and read with load_image, where the extension picks the decoder, or handed as bytes to
 * decode_image with a format, or to decode_image_from_memory, which must recognise the format
 * itself. Results are expected-like values carrying an error text. Tests check sizes, channel
 * counts and bit depth, and compare pixels through to_rgba8. Other tests rewrite header bytes, cut
 * files short or point at special files, and expect a refusal with an exact text.
 */
#include "engine/image_io.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/stat.h>
#include <turbojpeg.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "support/test_pictures.h"

namespace ombrilane {
namespace {

using testing::TempDir;

// Six distinct colours, with the top-left pixel transparent (black, so that every format
// that keeps alpha gives it back the same way).
RgbaPicture sample_picture() {
    // Indexed as y * 3 + x, so the first three entries form the top row and the fully transparent
    // pixel sits at (0, 0).
    static constexpr std::array<std::array<std::uint8_t, 4>, 6> kPixels = {{
        {0, 0, 0, 0}, {255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {250, 250, 10, 255}, {90, 40, 200, 255},
    }};
    return testing::make_picture(3, 2, [](std::uint32_t x, std::uint32_t y) { return kPixels[y * 3 + x]; });
}

// One row of the parameterised test below; the extension of file_name, in whatever case, is what
// sends load_image to the decoder for format.
struct FormatCase {
    const char* file_name;
    ImageFormat format;
    std::uint8_t channels;  // as the decoder gives it
    // False means every alpha byte is expected back as 255, so the transparent (0,0,0,0) pixel
    // becomes opaque black.
    bool keeps_alpha;
    // Largest difference per byte that EXPECT_NEAR accepts: 24 for the JPEG cases, 0 for all
    // others.
    int tolerance;  // JPEG is lossy
};

// Names the case in test listings and failures, in place of its bytes.
void PrintTo(const FormatCase& c, std::ostream* out) { *out << c.file_name; }

class LoadEachFormat : public ::testing::TestWithParam<FormatCase> {};

TEST_P(LoadEachFormat, DecodesTheFixtureInItsOwnShape) {
    const FormatCase& c = GetParam();
    TempDir dir;
    RgbaPicture picture = sample_picture();
    testing::write_bytes(dir / c.file_name, testing::encode_fixture(picture, c.format));

    auto decoded = load_image(dir / c.file_name);
    ASSERT_TRUE(decoded.has_value()) << decoded.error();
    EXPECT_EQ(decoded->width, 3u);
    EXPECT_EQ(decoded->height, 2u);
    EXPECT_EQ(decoded->channels, c.channels);
    EXPECT_EQ(decoded->bit_depth, 8);

    // The loop indexes both buffers by the same i, so it relies on to_rgba8 giving four bytes per
    // pixel even for three-channel results.
    RgbaPicture rgba = to_rgba8(*decoded);
    for (std::size_t i = 0; i < rgba.pixels.size(); ++i) {
        int expected = picture.pixels[i];
        // Every fourth byte (i % 4 == 3) is alpha.
        if (i % 4 == 3 && !c.keeps_alpha) expected = 255;
        EXPECT_NEAR(rgba.pixels[i], expected, c.tolerance) << "byte " << i;
    }
}

// The mixed-case extensions (.APNG, .JPG, .Bmp) and the aliases .apng and .jfif check that
// matching ignores case and accepts more than one name per format.
INSTANTIATE_TEST_SUITE_P(Formats, LoadEachFormat,
                         ::testing::Values(FormatCase{"a.png", ImageFormat::png, 4, true, 0},
                                           FormatCase{"a.APNG", ImageFormat::png, 4, true, 0},
                                           FormatCase{"a.JPG", ImageFormat::jpeg, 3, false, 24},
                                           FormatCase{"a.jfif", ImageFormat::jpeg, 3, false, 24},
                                           FormatCase{"a.gif", ImageFormat::gif, 4, true, 0},
                                           FormatCase{"a.Bmp", ImageFormat::bmp, 3, false, 0},
                                           FormatCase{"a.webp", ImageFormat::webp, 4, true, 0}));

// Valid PNG bytes stored under names that do not end in .png must all fail: no extension, an
// unknown one, and a name where only the last extension counts.
TEST(LoadImage, ExtensionChoosesTheDecoderNotTheContent) {
    TempDir dir;
    auto png = testing::encode_fixture(sample_picture(), ImageFormat::png);
    for (const char* name : {"picture.jpg", "picture.tif", "picture", "picture.png.txt"}) {
        testing::write_bytes(dir / name, png);
        auto decoded = load_image(dir / name);
        ASSERT_FALSE(decoded.has_value()) << name;
        EXPECT_FALSE(decoded.error().empty()) << name;
    }
    // The JPEG decoder's own words about a file that is not JPEG.
    EXPECT_EQ(load_image(dir / "picture.jpg").error().rfind("Not a JPEG file", 0), 0u)
        << load_image(dir / "picture.jpg").error();
}

// Both texts are the C library's messages for a missing path and for a directory.
TEST(LoadImage, MissingFileOrFolderGivesTheSystemText) {
    TempDir dir;
    EXPECT_EQ(load_image(dir / "absent.png").error(), "No such file or directory");
    // The .png name gets past the extension check, so any failure comes from opening the path.
    std::filesystem::create_directory(dir / "folder.png");
    EXPECT_EQ(load_image(dir / "folder.png").error(), "Is a directory");
}

TEST(LoadImage, CorruptDataFailsWithATextInEveryFormat) {
    TempDir dir;
    for (const char* name : {"x.png", "x.jpg", "x.gif", "x.bmp", "x.webp"}) {
        // A real file cut short, then an empty one.
        auto format = format_from_extension(name);
        ASSERT_TRUE(format.has_value());
        auto bytes = testing::encode_fixture(sample_picture(), *format);
        // Keeps at most the first 12 bytes; std::min keeps resize from growing a fixture that is
        // shorter than that.
        bytes.resize(std::min<std::size_t>(bytes.size(), 12));
        testing::write_bytes(dir / name, bytes);
        auto cut = load_image(dir / name);
        // For the cut file only failure is checked, not the wording; the empty file must also give
        // a non-empty text.
        EXPECT_FALSE(cut.has_value()) << name;
        // An empty file gives the decoder no data pointer at all (caught under the sanitizers).
        testing::write_bytes(dir / name, std::vector<std::uint8_t>{});
        auto empty = load_image(dir / name);
        ASSERT_FALSE(empty.has_value()) << name;
        EXPECT_FALSE(empty.error().empty()) << name;
    }
}

// Bitwise CRC-32 in the reflected form with polynomial 0xEDB88320, the checksum PNG chunks carry.
// Starting from all ones and inverting at the end gives the standard value. 0u - (crc & 1u) is all
// ones when the low bit is set and zero otherwise, so the polynomial is XORed in only on a 1 bit.
std::uint32_t crc32(const std::uint8_t* data, std::size_t length) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < length; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Big-endian: the byte at `at` gets the top eight bits. Example: 30000 = 0x00007530 becomes 00 00
// 75 30.
void put_be32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

// Real fixtures whose headers are rewritten to claim a picture far beyond 512 MiB.
std::vector<std::uint8_t> huge_claim(ImageFormat format) {
    auto bytes = testing::encode_fixture(sample_picture(), format);
    switch (format) {
        // After the 8-byte signature come the 4-byte length and "IHDR", so width sits at 16 and
        // height at 20. The CRC covers the type and 13 data bytes, 17 bytes from offset 12.
        // Without recomputing it, a decoder could reject the file for its checksum rather than its
        // size.
        case ImageFormat::png:  // IHDR data at 16, its CRC at 29
            put_be32(bytes, 16, 30000);
            put_be32(bytes, 20, 30000);
            put_be32(bytes, 29, crc32(&bytes[12], 17));
            break;
        case ImageFormat::jpeg:
            // Finds the first SOF0 or SOF1 marker. After marker, 2-byte length and 1-byte
            // precision, the height lies at i+5..i+6 and the width at i+7..i+8, both big-endian;
            // 0x9C40 = 40000. The bound i + 8 < size keeps every write inside the buffer.
            for (std::size_t i = 2; i + 8 < bytes.size(); ++i) {
                if (bytes[i] == 0xFF && (bytes[i + 1] == 0xC0 || bytes[i + 1] == 0xC1)) {
                    bytes[i + 5] = bytes[i + 7] = 0x9C;  // 40000 x 40000
                    bytes[i + 6] = bytes[i + 8] = 0x40;
                    break;
                }
            }
            break;
        case ImageFormat::gif:  // logical screen size
            // The "GIF89a"-style signature takes bytes 0..5, then come 16-bit little-endian width
            // and height, here both 0xFFFF = 65535.
            bytes[6] = bytes[7] = bytes[8] = bytes[9] = 0xFF;
            break;
        case ImageFormat::bmp:
            // Width and height are 32-bit little-endian at 18 and 22. The fixture's 3 and 2 leave
            // the upper bytes zero, so writing the low two bytes (0x7530) is enough.
            bytes[18] = 0x30;
            bytes[19] = 0x75;  // width 30000
            bytes[22] = 0x30;
            bytes[23] = 0x75;  // height 30000
            break;
        // WebP is returned unchanged, and the test below leaves it out of its loop.
        case ImageFormat::webp: break;
    }
    return bytes;
}

TEST(LoadImage, RefusesPicturesBeyondTheDecodingLimitFromTheHeader) {
    for (ImageFormat format : {ImageFormat::png, ImageFormat::jpeg, ImageFormat::gif, ImageFormat::bmp}) {
        auto decoded = decode_image(huge_claim(format), format);
        ASSERT_FALSE(decoded.has_value()) << static_cast<int>(format);
        EXPECT_NE(decoded.error().find("512 MiB"), std::string::npos) << decoded.error();
    }
    // A header and nothing after it: the size is still the reason, not the missing data.
    auto header_only = huge_claim(ImageFormat::png);
    // 33 bytes keep the signature and the whole IHDR chunk (4 length + 4 type + 13 data + 4 CRC).
    // An empty IEND chunk with its CRC then follows, so no pixel data exists at all.
    header_only.resize(33);
    const std::uint8_t iend[] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
    header_only.insert(header_only.end(), std::begin(iend), std::end(iend));
    auto decoded = decode_image(header_only, ImageFormat::png);
    ASSERT_FALSE(decoded.has_value());
    // The refusal names the size, so the header check comes before any complaint about absent
    // data.
    EXPECT_TRUE(decoded.error().starts_with("Image too large: 30000x30000 pixels")) << decoded.error();
}

TEST(LoadImage, PngKeepsGreyAndSixteenBitsAndConvertsByTheUsualRules) {
    // Three grey 16-bit pixels, big-endian in the file.
    const std::vector<std::uint8_t> grey16 = {0x00, 0x00, 0x12, 0x34, 0xFF, 0xFF};
    // png_fixture takes width, height, PNG colour type (0 grey, 4 grey+alpha, 6 RGBA), bit depth
    // and raw samples.
    auto decoded = decode_image(testing::png_fixture(3, 1, 0, 16, grey16), ImageFormat::png);
    ASSERT_TRUE(decoded.has_value()) << decoded.error();
    EXPECT_EQ(decoded->bit_depth, 16);
    // The file's big-endian bytes 0x12 0x34 arrive as the native value 0x1234.
    EXPECT_EQ(decoded->samples16[2], 0x1234);
    RgbaPicture rgba = to_rgba8(*decoded);
    // Grey is copied into R, G and B with alpha 255; 0x1234 comes out as 18 (0x12).
    EXPECT_EQ(rgba.pixels, (std::vector<std::uint8_t>{0, 0, 0, 255, 18, 18, 18, 255, 255, 255, 255, 255}));

    // Grey + alpha, 8 and 16 bits.
    const std::vector<std::uint8_t> grey_alpha = {10, 0, 200, 128};
    decoded = decode_image(testing::png_fixture(2, 1, 4, 8, grey_alpha), ImageFormat::png);
    ASSERT_TRUE(decoded.has_value()) << decoded.error();
    // Grey+alpha stays two channels; to_rgba8 spreads grey over RGB and keeps the alpha byte.
    EXPECT_EQ(decoded->channels, 2);
    EXPECT_EQ(to_rgba8(*decoded).pixels, (std::vector<std::uint8_t>{10, 10, 10, 0, 200, 200, 200, 128}));
    const std::vector<std::uint8_t> grey_alpha16 = {0x12, 0x34, 0xFF, 0xFF};
    decoded = decode_image(testing::png_fixture(1, 1, 4, 16, grey_alpha16), ImageFormat::png);
    ASSERT_TRUE(decoded.has_value()) << decoded.error();
    EXPECT_EQ(std::vector<std::uint16_t>(decoded->samples16.begin(), decoded->samples16.end()),
              (std::vector<std::uint16_t>{0x1234, 0xFFFF}));

    // RGBA 16 bits scales every channel, alpha included.
    const std::vector<std::uint8_t> rgba16 = {0xFF, 0xFF, 0x12, 0x34, 0x01, 0x01, 0x7F, 0x7F};
    decoded = decode_image(testing::png_fixture(1, 1, 6, 16, rgba16), ImageFormat::png);
    ASSERT_TRUE(decoded.has_value()) << decoded.error();
    EXPECT_EQ(std::vector<std::uint16_t>(decoded->samples16.begin(), decoded->samples16.end()),
              (std::vector<std::uint16_t>{0xFFFF, 0x1234, 0x0101, 0x7F7F}));
    // Alpha 0x7F7F becomes 127, so alpha is scaled down like the colour channels.
    EXPECT_EQ(to_rgba8(*decoded).pixels, (std::vector<std::uint8_t>{255, 18, 1, 127}));
}

TEST(LoadImage, GifGivesItsFirstFrame) {
    RgbaPicture first = sample_picture();
    // The second frame is one flat colour that appears nowhere in the first, so any mixing of
    // frames would change the result.
    RgbaPicture second = testing::make_picture(3, 2, [](auto, auto) { return std::array<std::uint8_t, 4>{1, 2, 3, 255}; });
    std::vector<RgbaPicture> frames = {first, second};
    auto decoded = decode_image(testing::gif_fixture(frames), ImageFormat::gif);
    ASSERT_TRUE(decoded.has_value()) << decoded.error();
    EXPECT_EQ(to_rgba8(*decoded).pixels, first.pixels);
}

TEST(LoadImage, BmpStoredTopRowFirst) {
    // A negative height in the header: rows in file order from the top.
    RgbaPicture picture = sample_picture();
    RgbaPicture flipped = picture;
    // Row y of flipped takes row 1 - y of picture; 12 bytes are three pixels of four bytes.
    for (std::uint32_t y = 0; y < 2; ++y) std::memcpy(flipped.at(0, y), picture.at(0, 1 - y), 12);
    auto bytes = testing::encode_fixture(flipped, ImageFormat::bmp);
    // -2 in two's complement, written little-endian at offset 22, marks the rows as stored top
    // first, so the reversed fixture must read back as the original picture.
    const std::uint32_t height = static_cast<std::uint32_t>(-2);
    for (int i = 0; i < 4; ++i) bytes[22 + i] = static_cast<std::uint8_t>(height >> (8 * i));
    auto decoded = decode_image(bytes, ImageFormat::bmp);
    ASSERT_TRUE(decoded.has_value()) << decoded.error();
    EXPECT_EQ(decoded->height, 2u);
    RgbaPicture rgba = to_rgba8(*decoded);
    for (std::size_t i = 0; i < rgba.pixels.size(); ++i)
        EXPECT_EQ(rgba.pixels[i], i % 4 == 3 ? 255 : picture.pixels[i]) << "byte " << i;
}

// An 8-bit palette BMP, one row, 40-byte header, palette right after it unless
// `pixel_offset` says otherwise.
std::vector<std::uint8_t> palette_bmp(const std::vector<std::array<std::uint8_t, 3>>& palette,
                                      const std::vector<std::uint8_t>& indices, std::uint32_t pixel_offset) {
    // 14-byte file header plus 40-byte info header.
    std::vector<std::uint8_t> bytes(54, 0);
    // Writes n bytes of v little-endian at `at`.
    auto put = [&](std::size_t at, std::uint32_t v, int n) {
        for (int i = 0; i < n; ++i) bytes[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    bytes[0] = 'B';
    bytes[1] = 'M';
    // Offset 10 is the pixel-data offset; then info-header size at 14, width (one pixel per index)
    // at 18, height 1 at 22, one plane at 26 and 8 bits per pixel at 28. Every other header field
    // stays zero.
    put(10, pixel_offset, 4);
    put(14, 40, 4);
    put(18, static_cast<std::uint32_t>(indices.size()), 4);
    put(22, 1, 4);
    put(26, 1, 2);
    put(28, 8, 2);
    // Each palette entry is stored as blue, green, red and a zero byte.
    for (const auto& [r, g, b] : palette) bytes.insert(bytes.end(), {b, g, r, 0});
    bytes.insert(bytes.end(), indices.begin(), indices.end());
    // Pads the single row to a multiple of 4 bytes: 4 indices need 0 extra, 3 would need 1.
    bytes.resize(bytes.size() + (4 - indices.size() % 4) % 4, 0);
    // The file size at offset 2 is written last, once the total is known.
    put(2, static_cast<std::uint32_t>(bytes.size()), 4);
    return bytes;
}

TEST(LoadImage, BmpIndicesBeyondThePaletteAreBlackAndAPaletteIsRequired) {
    // 54 + 8 places the pixels right after two 4-byte palette entries. Indices 2 and 255 have no
    // entry and are expected as opaque black.
    const auto bytes = palette_bmp({{200, 10, 20}, {1, 2, 3}}, {0, 1, 2, 255}, 54 + 8);
    const auto decoded = decode_image(bytes, ImageFormat::bmp);
    ASSERT_TRUE(decoded.has_value()) << decoded.error();
    EXPECT_EQ(to_rgba8(*decoded).pixels,
              (std::vector<std::uint8_t>{200, 10, 20, 255, 1, 2, 3, 255, 0, 0, 0, 255, 0, 0, 0, 255}));

    // A pixel offset inside the header leaves no room for a palette at all.
    for (std::uint32_t offset : {0u, 14u, 54u}) {
        // With an empty palette, offsets 0, 14 and 54 all lie at or before the end of the header,
        // and each must give exactly "Corrupt BMP".
        const auto none = decode_image(palette_bmp({}, {0, 1, 2, 3}, offset), ImageFormat::bmp);
        ASSERT_FALSE(none.has_value()) << offset;
        EXPECT_EQ(none.error(), "Corrupt BMP");
    }
}

TEST(LoadImage, BmpWhosePixelRowsAreShorterThanItsHeaderSaysIsRefused) {
    // 41 pixels of 3 bytes: rows of 123 bytes, padded to 124.
    const RgbaPicture picture = testing::make_picture(41, 3, [](std::uint32_t x, std::uint32_t y) {
        return std::array<std::uint8_t, 4>{static_cast<std::uint8_t>(x * 6), static_cast<std::uint8_t>(y * 80), 7, 255};
    });
    // 41 pixels × 3 bytes = 123 per row, padded to 124; three rows plus the 54-byte header make
    // 426 bytes.
    const auto whole = testing::encode_fixture(picture, ImageFormat::bmp);
    ASSERT_EQ(whole.size(), 54u + 3 * 124);
    // The last row's padding is no pixel data: a file without it still decodes, the same.
    const std::span<const std::uint8_t> unpadded(whole.data(), whole.size() - 1);
    const auto decoded = decode_image(unpadded, ImageFormat::bmp);
    ASSERT_TRUE(decoded.has_value()) << decoded.error();
    EXPECT_EQ(to_rgba8(*decoded).pixels, to_rgba8(decode_image(whole, ImageFormat::bmp).value()).pixels);

    const std::span<const std::uint8_t> one_row_short(whole.data(), whole.size() - 124);
    // Two bytes short removes the padding byte and one real pixel byte.
    const std::span<const std::uint8_t> one_byte_short(whole.data(), whole.size() - 2);
    // A bare header announcing 10000 x 10000 pixels: refused at once, nothing allocated.
    std::vector<std::uint8_t> header(whole.begin(), whole.begin() + 54);
    for (int i = 0; i < 4; ++i) {
        header[18 + i] = static_cast<std::uint8_t>(10000u >> (8 * i));
        header[22 + i] = static_cast<std::uint8_t>(10000u >> (8 * i));
    }
    const std::pair<const char*, std::span<const std::uint8_t>> cases[] = {
        {"one row short", one_row_short}, {"one byte short", one_byte_short}, {"header alone", header}};
    for (const auto& [name, bytes] : cases) {
        const auto decoded = decode_image(bytes, ImageFormat::bmp);
        ASSERT_FALSE(decoded.has_value()) << name;
        EXPECT_EQ(decoded.error(), "Corrupt BMP: the pixel data is shorter than the header announces") << name;
    }

    // A palette picture of 4-bit indices: two rows of 3 pixels, 2 bytes each, padded to 4.
    std::vector<std::uint8_t> four_bit = palette_bmp({{10, 20, 30}, {40, 50, 60}}, {}, 54 + 8);
    four_bit[28] = 4;
    four_bit[18] = 3;
    four_bit[22] = 2;
    // Three 4-bit pixels need 2 bytes per row. The first stored row is padded to 4 bytes; the last
    // row gets only its 2. The size field at offset 2 still holds the size from before this
    // insert, yet the decode is expected to succeed.
    four_bit.insert(four_bit.end(), {0x01, 0x00, 0, 0, 0x10, 0x10});
    EXPECT_TRUE(decode_image(four_bit, ImageFormat::bmp).has_value()) << "the last row needs 2 bytes, not 4";
    // Removing one byte of the last row's data must make the decode fail.
    four_bit.pop_back();
    EXPECT_FALSE(decode_image(four_bit, ImageFormat::bmp).has_value());
}

TEST(LoadImage, PathWithANulByteIsRefusedNotCutShort) {
    TempDir dir;
    // Were the name cut at the NUL, this picture would be converted in place of the one named.
    testing::write_bytes(dir / "a.png", testing::encode_fixture(sample_picture(), ImageFormat::png));
    for (const std::string& tail : {std::string("/b.png"), std::string("")}) {
        // A C-string reading of this path would stop at the NUL and name a.png, which exists; the
        // empty tail makes the NUL the last character.
        const std::string named = (dir / "a.png").string() + std::string(1, '\0') + tail;
        const auto loaded = load_image(named);
        ASSERT_FALSE(loaded.has_value()) << tail;
        EXPECT_EQ(loaded.error(), "Invalid path: the path holds a NUL byte");
    }
}

TEST(LoadImage, OnlyRegularFilesAreRead) {
    TempDir dir;
    // A named pipe with a .png name; the extension check passes, so the refusal must come from the
    // file type.
    ASSERT_EQ(::mkfifo((dir / "pipe.png").c_str(), 0644), 0);
    std::filesystem::create_directories(dir / "folder.png");
    // A link to a character device that never ends, also with a .png name.
    std::filesystem::create_symlink("/dev/zero", dir / "zero.png");
    const std::pair<std::string, std::string> cases[] = {
        {(dir / "pipe.png").string(), "Not a regular file"},  // the open does not wait for a writer
        {(dir / "zero.png").string(), "Not a regular file"},  // it would never end
        {(dir / "folder.png").string(), "Is a directory"},
    };
    for (const auto& [path, text] : cases) {
        const auto loaded = load_image(path);
        ASSERT_FALSE(loaded.has_value()) << path;
        EXPECT_EQ(loaded.error(), text) << path;
    }
}

// A picture with detail in every block, so that a cut anywhere lands in real data.
RgbaPicture busy_picture() {
    // Red and blue follow x and y. Green takes bits of h, which multiplies x and y by large
    // constants and mixes them, so neighbouring pixels differ.
    return testing::make_picture(40, 24, [](std::uint32_t x, std::uint32_t y) {
        const std::uint32_t h = (x * 2654435761u) ^ (y * 40503u);
        return std::array<std::uint8_t, 4>{static_cast<std::uint8_t>(x * 6), static_cast<std::uint8_t>(h >> 13),
                                           static_cast<std::uint8_t>(y * 9), 255};
    });
}

std::vector<std::uint8_t> progressive_jpeg(const RgbaPicture& picture) {
    // TJSAMP_420 asks turbojpeg for 4:2:0 chroma subsampling.
    return testing::jpeg_fixture(picture, TJSAMP_420, 90, true);
}

// Flattens either sample buffer into bytes so 8- and 16-bit results compare as one type; 16-bit
// samples are copied in host byte order.
std::vector<std::uint8_t> samples_of(const DecodedPicture& picture) {
    if (picture.bit_depth == 16) {
        std::vector<std::uint8_t> bytes(picture.samples16.size() * 2);
        std::memcpy(bytes.data(), picture.samples16.data(), bytes.size());
        return bytes;
    }
    return {picture.samples8.begin(), picture.samples8.end()};
}

TEST(LoadImage, FilesCutShortDecodeTheSameEveryTime) {
    // Fresh memory is filled differently for the two decodes of each cut: a sample that a
    // decoder leaves unwritten shows as a difference.
    const RgbaPicture picture = busy_picture();
    // A picture with few colours for the GIF case: 40 reds, 4 greens, one blue, and alpha 0
    // wherever (x + y) is a multiple of 5.
    const RgbaPicture few_colours = testing::make_picture(40, 24, [](std::uint32_t x, std::uint32_t y) {
        return std::array<std::uint8_t, 4>{static_cast<std::uint8_t>(x * 6), static_cast<std::uint8_t>(y % 4 * 60), 9,
                                           static_cast<std::uint8_t>((x + y) % 5 ? 255 : 0)};
    });
    const std::pair<const char*, std::pair<ImageFormat, std::vector<std::uint8_t>>> cases[] = {
        {"png", {ImageFormat::png, testing::encode_fixture(picture, ImageFormat::png)}},
        {"jpeg", {ImageFormat::jpeg, testing::encode_fixture(picture, ImageFormat::jpeg)}},
        {"progressive jpeg", {ImageFormat::jpeg, progressive_jpeg(picture)}},
        {"gif", {ImageFormat::gif, testing::encode_fixture(few_colours, ImageFormat::gif)}},
        {"bmp", {ImageFormat::bmp, testing::encode_fixture(picture, ImageFormat::bmp)}},
        {"webp", {ImageFormat::webp, testing::encode_fixture(picture, ImageFormat::webp)}},
    };
    for (const auto& [name, fixture] : cases) {
        const auto& [format, bytes] = fixture;
        ASSERT_FALSE(bytes.empty()) << name;
        // Decodes every prefix of the file, from one byte up to the whole.
        for (std::size_t length = 1; length <= bytes.size(); ++length) {
            const std::span<const std::uint8_t> cut(bytes.data(), length);
            // With glibc, M_PERTURB fills fresh allocations with the complement of the given byte:
            // 0x11 fills with 0xEE and 0xEE with 0x11, so the two decodes start from opposite
            // garbage.
            mallopt(M_PERTURB, 0x11);
            auto first = decode_image(cut, format);
            mallopt(M_PERTURB, 0xEE);
            auto second = decode_image(cut, format);
            // Turns the fill off again so later tests allocate normally.
            mallopt(M_PERTURB, 0);
            // Both decodes must agree on success; when they succeed, every sample must match.
            ASSERT_EQ(first.has_value(), second.has_value()) << name << " cut at " << length;
            if (first) {
                ASSERT_EQ(samples_of(*first), samples_of(*second)) << name << " cut at " << length;
            }
        }
    }
}

TEST(LoadImage, JpegCutShortDecodesButAFatalErrorAfterAWarningFails) {
    // Cut in the entropy data of a baseline file: only a warning, the picture stands.
    auto baseline = testing::encode_fixture(busy_picture(), ImageFormat::jpeg);
    // Keeping three quarters of the file cuts into the entropy-coded data.
    baseline.resize(baseline.size() * 3 / 4);
    EXPECT_TRUE(decode_image(baseline, ImageFormat::jpeg).has_value());

    // Stray bytes before the frame header: a warning too, and the same picture.
    const auto clean = testing::encode_fixture(busy_picture(), ImageFormat::jpeg);
    auto stray = clean;
    // Inserts two bytes just before the first SOF0 marker.
    for (std::size_t i = 2; i + 1 < stray.size(); ++i) {
        if (stray[i] == 0xFF && stray[i + 1] == 0xC0) {
            stray.insert(stray.begin() + static_cast<std::ptrdiff_t>(i), {0x12, 0x34});
            break;
        }
    }
    // Confirms a marker was found and the insert happened.
    ASSERT_EQ(stray.size(), clean.size() + 2);
    auto with_stray = decode_image(stray, ImageFormat::jpeg);
    ASSERT_TRUE(with_stray.has_value()) << with_stray.error();
    EXPECT_EQ(samples_of(*with_stray), samples_of(*decode_image(clean, ImageFormat::jpeg)));

    // Cut just after the marker of a later scan's Huffman table: the end-of-file warning,
    // then a table the decoder rejects, before any row is written.
    auto progressive = progressive_jpeg(busy_picture());
    std::size_t first_scan = 0, later_table = 0;
    // Finds the first start-of-scan marker (0xDA), then the first Huffman table marker (0xC4)
    // after it; the loop stops once that table is found.
    for (std::size_t i = 2; i + 1 < progressive.size() && later_table == 0; ++i) {
        if (progressive[i] != 0xFF) continue;
        if (progressive[i + 1] == 0xDA && first_scan == 0) first_scan = i;
        if (progressive[i + 1] == 0xC4 && first_scan != 0) later_table = i;
    }
    ASSERT_NE(later_table, 0u);
    // Keeps the table marker but none of its length or contents.
    progressive.resize(later_table + 2);
    auto decoded = decode_image(progressive, ImageFormat::jpeg);
    ASSERT_FALSE(decoded.has_value());
    // The decoder's own message for the fatal error is passed through, even though an end-of-file
    // warning came first.
    EXPECT_EQ(decoded.error(), "Bogus Huffman table definition");
}

TEST(DecodeFromMemory, RecognisesEachFormatFromItsData) {
    RgbaPicture picture = sample_picture();
    for (ImageFormat format :
         {ImageFormat::png, ImageFormat::jpeg, ImageFormat::gif, ImageFormat::bmp, ImageFormat::webp}) {
        auto decoded = decode_image_from_memory(testing::encode_fixture(picture, format));
        ASSERT_TRUE(decoded.has_value()) << static_cast<int>(format) << ": " << decoded.error();
        EXPECT_EQ(decoded->width, 3u);
        // 24 = 3 × 2 pixels × 4 bytes, so every format arrives as RGBA with 8 bits per sample.
        EXPECT_EQ(decoded->pixels.size(), 24u);
    }
    const std::vector<std::uint8_t> junk = {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'};
    EXPECT_FALSE(decode_image_from_memory(junk).has_value());
    // Neither unrecognised bytes nor an empty buffer may decode.
    EXPECT_FALSE(decode_image_from_memory({}).has_value());
}

TEST(EncodePng, RoundTripsAsEightBitRgbaAndIsDeterministic) {
    // An odd width and an alpha that changes along each row.
    RgbaPicture picture = testing::make_picture(37, 5, [](std::uint32_t x, std::uint32_t y) {
        return std::array<std::uint8_t, 4>{static_cast<std::uint8_t>(x * 7), static_cast<std::uint8_t>(y * 50),
                                           static_cast<std::uint8_t>(x ^ y), static_cast<std::uint8_t>(255 - x)};
    });
    auto first = encode_png(picture);
    auto second = encode_png(picture);
    ASSERT_TRUE(first.has_value()) << first.error();
    // Two encodes of one picture must be byte-identical.
    EXPECT_EQ(*first, *second);
    ASSERT_GT(first->size(), 26u);
    // Offset 24 is the IHDR bit depth: 8 signature bytes, 8 for the chunk's length and type, then
    // 8 for width and height.
    EXPECT_EQ((*first)[24], 8);  // bit depth
    EXPECT_EQ((*first)[25], 6);  // colour type: RGBA
    auto decoded = decode_image_from_memory(*first);
    ASSERT_TRUE(decoded.has_value()) << decoded.error();
    // The round trip is exact, alpha included.
    EXPECT_EQ(decoded->pixels, picture.pixels);
}

TEST(EncodePng, RefusesAPictureWhoseBufferDoesNotMatchItsSize) {
    // 4 × 4 needs 64 bytes; 10 must be refused, as must a default-constructed picture.
    RgbaPicture broken{4, 4, std::vector<std::uint8_t>(10)};
    EXPECT_FALSE(encode_png(broken).has_value());
    EXPECT_FALSE(encode_png(RgbaPicture{}).has_value());
}

}  // namespace
}  // namespace ombrilane
