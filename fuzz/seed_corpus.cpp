// Writes the starting corpus of each fuzz target into <folder>/<target>/: pictures in
// every format and several sample layouts, one valid request per command, and a few
// byte strings for the structured targets, which read any bytes as a request.
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "engine/image_io.h"
#include "support/test_pictures.h"

using namespace ombrilane;
using ombrilane::testing::encode_fixture;
using ombrilane::testing::make_picture;
using ombrilane::testing::png_fixture;

namespace {

// Creates the folder on every call, so callers never need to prepare it.
void write_seed(const std::filesystem::path& dir, const std::string& name, const std::vector<std::uint8_t>& bytes) {
    std::filesystem::create_directories(dir);
    ombrilane::testing::write_bytes(dir / name, bytes);
}

std::vector<std::uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

// Renders bytes as a JSON array of decimal numbers. For example, {1, 255} gives "[1,255]" and no
// bytes give "[]".
std::string json_bytes(const std::vector<std::uint8_t>& bytes) {
    std::string out = "[";
    for (std::size_t i = 0; i < bytes.size(); ++i) out += (i ? "," : "") + std::to_string(bytes[i]);
    return out + "]";
}

// Writes the same 9 × 7 picture in each of the five formats, plus three PNG fixtures built
// directly. Red reaches at most 8 × 28 = 224 and green 6 × 36 = 216, so neither wraps. Alpha is 0
// only on the diagonal x == y.
void picture_seeds(const std::filesystem::path& dir) {
    const RgbaPicture small = make_picture(9, 7, [](std::uint32_t x, std::uint32_t y) {
        return std::array<std::uint8_t, 4>{std::uint8_t(x * 28), std::uint8_t(y * 36), 90,
                                           std::uint8_t(x == y ? 0 : 255)};
    });
    write_seed(dir, "small.png", encode_fixture(small, ImageFormat::png));
    write_seed(dir, "small.jpg", encode_fixture(small, ImageFormat::jpeg));
    write_seed(dir, "small.gif", encode_fixture(small, ImageFormat::gif));
    write_seed(dir, "small.bmp", encode_fixture(small, ImageFormat::bmp));
    write_seed(dir, "small.webp", encode_fixture(small, ImageFormat::webp));
    const std::vector<std::uint8_t> grey{0, 64, 128, 255, 32, 96};
    write_seed(dir, "grey.png", png_fixture(3, 2, 0, 8, grey));
    write_seed(dir, "grey_alpha16.png", png_fixture(1, 1, 4, 16, std::vector<std::uint8_t>{1, 2, 3, 4}));
    write_seed(dir, "rgb16.png", png_fixture(1, 1, 2, 16, std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6}));
}

// Each seed is one command byte followed by JSON arguments. The 16 × 8 tile has a red left half
// and a green ramp of 30 per row.
void command_seeds(const std::filesystem::path& dir) {
    const RgbaPicture tile = make_picture(16, 8, [](std::uint32_t x, std::uint32_t y) {
        return std::array<std::uint8_t, 4>{std::uint8_t(x < 8 ? 255 : 0), std::uint8_t(y * 30), 0, 255};
    });
    const std::string png = json_bytes(encode_fixture(tile, ImageFormat::png));
    const std::string palettes = R"([["#000000","#FF0000","#00FF00"],["#000000","#0000FF"]])";
    const std::string picture = "fuzz-picture.png";  // written by the target in its working folder
    // An identity curve of 256 entries: entry i holds i.
    const std::string curve = [] {
        std::vector<std::uint8_t> lut(256);
        for (int i = 0; i < 256; ++i) lut[i] = static_cast<std::uint8_t>(i);
        return json_bytes(lut);
    }();
    // The command numbers run from 0 to 7, and numbers 0 and 7 both take empty arguments.
    const std::pair<int, std::string> requests[] = {
        {0, "{}"},
        {1, R"({"inputPath":")" + picture + R"(","resizeMethod":"lanczos3","paletteCount":4,"ditherMode":"floyd",)"
                R"("backgroundColor":"#000000","keepRatio":true,"curveLut":)" + curve +
                R"(,"targetWidth":16,"targetHeight":16,"useDitherMask":true,"ditherMask":[0,255,0,255,0,255],)"
                R"("maskWidth":3,"maskHeight":2,"paletteGroupConstraints":[-1,0,1,-1],"seed":42})"},
        {2, R"({"imageData":)" + png + R"(,"palettes":)" + palettes +
                R"(,"tilePaletteMap":[0,1],"emptyTiles":[false,true],"vramBaseAddress":4096,"batWidth":32,)"
                R"("batHeight":32,"offsetX":1,"offsetY":2})"},
        {3, R"({"imageData":)" + png + R"(,"palettes":)" + palettes +
                R"(,"tilePaletteMap":[1,0],"emptyTiles":[false],"vramBaseAddress":8192,"batBigEndian":true,)"
                R"("palBigEndian":false,"tilesBigEndian":false,"batWidth":4,"batHeight":2,"offsetX":0,"offsetY":0})"},
        {4, R"({"basePath":"out/level1.bin","batData":[1,2],"tilesData":[3,4,5],"palData":[6]})"},
        {5, R"({"basePath":"report/page.html","imageData":)" + png + R"(,"palettes":)" + palettes +
                R"(,"tilePaletteMap":[0,1],"tileCount":2,"uniqueTileCount":3,"vramBaseAddress":4096,)"
                R"("settings":{"resize":"lanczos3","palettes":"4","width":"16"}})"},
        {6, R"({"content":"{\"version\":1}","defaultPath":"/tmp/a/project.tsn"})"},
        {7, "{}"},
    };
    for (const auto& [command, args] : requests) {
        // For example, {2, "{...}"} is written as the file "command2", holding the byte 0x02
        // followed by the JSON text.
        write_seed(dir, "command" + std::to_string(command), bytes_of(std::string(1, static_cast<char>(command)) + args));
    }
    // The first byte is outside 0..7, so this seed starts from an unknown command.
    write_seed(dir, "unknown", bytes_of("\xffopen_images\n{}"));
}

// As the project target reads them, the first line is the dialog's answer and everything after it
// is the file. The seeds cover a plain path, a file URL with a host and percent escapes, content
// that is not UTF-8, a URL with query and fragment, and another scheme with empty content.
void project_seeds(const std::filesystem::path& dir) {
    write_seed(dir, "plain", bytes_of("/tmp/ombrilane/project.tsn\n{\"version\":1,\"imagePath\":\"/tmp/a.png\"}\n"));
    write_seed(dir, "url", bytes_of("file://localhost/tmp/a%20b/%C3%A9t%C3%A9.tsn\n\xEF\xBB\xBF{\"seed\":7}\r\n"));
    write_seed(dir, "not_utf8", bytes_of("file:///tmp/x.tsn?q#f\n{\"name\":\"\xC3\x28\xED\xA0\x80\"}"));
    write_seed(dir, "other_scheme", bytes_of("https://example.org/p.tsn\n"));
}

// A fixed seed writes the same bytes on every run. Each byte is the low 8 bits of one generator
// output.
void random_seeds(const std::filesystem::path& dir, unsigned seed) {
    std::mt19937 random(seed);
    for (std::size_t length : {16u, 64u, 256u, 1024u, 4096u}) {
        std::vector<std::uint8_t> bytes(length);
        for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
        write_seed(dir, "random" + std::to_string(length), bytes);
    }
}

}  // namespace

// Takes exactly one argument and returns 2 otherwise. Each subfolder name must match its target's
// name. The export and conversion targets get different generator seeds, so their random inputs
// differ.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path root = argv[1];
    picture_seeds(root / "decode_image_fuzz");
    command_seeds(root / "command_args_fuzz");
    random_seeds(root / "export_fuzz", 1);
    random_seeds(root / "conversion_fuzz", 2);
    project_seeds(root / "project_file_fuzz");
    return 0;
}
