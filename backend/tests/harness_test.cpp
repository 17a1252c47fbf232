// Drives the ombrilane-harness program through its line protocol.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <boost/json.hpp>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/image_io.h"
#include "support/small_disk.h"
#include "support/test_pictures.h"

namespace ombrilane {
namespace {

namespace json = boost::json;

// Resolves the running test program's real path and looks for the harness at
// bin/ombrilane-harness, two levels up from that program.
std::filesystem::path harness_program() {
    return std::filesystem::canonical("/proc/self/exe").parent_path().parent_path() / "bin" / "ombrilane-harness";
}

// Runs the harness on `input` and answers its output lines.
std::vector<std::string> run_harness(const testing::TempDir& dir, const std::string& input) {
    const auto program = harness_program();
    // This is EXPECT rather than ASSERT, so a missing program still runs the command; the output
    // is then empty and the caller's line-count check fails.
    EXPECT_TRUE(std::filesystem::exists(program)) << program << " is not built";
    // The input goes through a file and reaches the harness by shell redirection; standard error
    // is discarded.
    testing::write_bytes(dir / "in.jsonl", std::vector<std::uint8_t>(input.begin(), input.end()));
    const std::string command =
        program.string() + " < " + (dir / "in.jsonl").string() + " > " + (dir / "out.jsonl").string() + " 2>/dev/null";
    // A zero status means the harness exited cleanly, even when single requests inside it failed.
    EXPECT_EQ(std::system(command.c_str()), 0);
    std::istringstream out(testing::read_text(dir / "out.jsonl"));
    std::vector<std::string> lines;
    // Each output line is one answer or one event.
    for (std::string line; std::getline(out, line);) lines.push_back(line);
    return lines;
}

// Serializes the path as a JSON string literal, quotes and escapes included, so it can be spliced
// into a request.
std::string quoted(const std::filesystem::path& path) { return json::serialize(json::string(path.string())); }

TEST(Harness, ConversionRequestAnswersItsEightEventsAndItsResult) {
    testing::TempDir dir;
    // Red grows with x and green with y, in steps of 16, so each pixel of the 16 by 16 picture has
    // its own colour.
    const RgbaPicture picture = testing::make_picture(16, 16, [](std::uint32_t x, std::uint32_t y) {
        return std::array<std::uint8_t, 4>{static_cast<std::uint8_t>(x * 16), static_cast<std::uint8_t>(y * 16), 0, 255};
    });
    const auto png = encode_png(picture);
    ASSERT_TRUE(png.has_value());
    testing::write_bytes(dir / "in.png", *png);
    const std::string request =
        R"({"cmd":"run_conversion","args":{"inputPath":)" + quoted(dir / "in.png") +
        R"(,"resizeMethod":"nearest","paletteCount":2,"ditherMode":"none","backgroundColor":"#000000",)"
        R"("keepRatio":false,"curveLut":[],"targetWidth":16,"targetHeight":8,"useDitherMask":false,"ditherMask":[],)"
        R"("maskWidth":0,"maskHeight":0,"paletteGroupConstraints":[],"seed":7}})";
    // One request gives eight progress events and then the result, nine lines in all.
    const auto lines = run_harness(dir, request + "\n");
    ASSERT_EQ(lines.size(), 9u);
    const int percents[] = {5, 15, 25, 35, 50, 70, 90, 100};
    for (int i = 0; i < 8; ++i) {
        const auto event = json::parse(lines[i]).as_object();
        EXPECT_EQ(event.at("event"), "conversion-progress");
        EXPECT_EQ(event.at("payload").at("percent"), percents[i]);
    }
    // The last event is also checked word for word, stage text included.
    EXPECT_EQ(lines[7], R"({"event":"conversion-progress","payload":{"percent":100,"stage":"Terminé!"}})");
    const auto result = json::parse(lines[8]).as_object().at("ok").as_object();
    EXPECT_EQ(result.at("tile_count"), 2);
    // The palette list has 16 entries even though paletteCount is 2.
    EXPECT_EQ(result.at("palettes").as_array().size(), 16u);
    EXPECT_EQ(result.at("tile_to_unique").as_array().size(), 2u);
    // The preview comes back base64-encoded; only its opening characters are checked.
    EXPECT_TRUE(json::value_to<std::string>(result.at("preview_base64")).starts_with("iVBORw0KGgo"));
}

TEST(Harness, OneAnswerPerRequestWithScriptedDialogs) {
    testing::TempDir dir;
    testing::write_bytes(dir / "p.tsn", std::vector<std::uint8_t>{'{', '}'});
    // There are ten input lines but only nine answers: the blank second line gets none, while the
    // line that is not JSON gets an error.
    const std::string script =
        "not json\n"
        "\n"
        R"({"cmd":"open_image","dialog":["/pictures/a.png"]})" "\n"
        R"({"cmd":"open_image"})" "\n"
        R"({"cmd":"load_project","args":{},"dialog":[)" + quoted(dir / "p.tsn") + "]}\n" +
        R"({"cmd":"save_project","args":{"content":"abc","defaultPath":null},"dialog":[null]})" "\n"
        R"({"cmd":"save_project","args":{"content":"abc"},"dialog":[)" + quoted(dir / "q.tsn") + "]}\n" +
        R"({"cmd":"nope","args":[1,2.50,-3e2]})" "\n"
        R"({"cmd":"run_conversion","args":5})" "\n"
        R"({"args":{}})" "\n";
    const auto lines = run_harness(dir, script);
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_TRUE(lines[0].starts_with(R"({"error":"request is not JSON)")) << lines[0];
    // open_image takes its path from the request's dialog list; without a list the answer is null.
    EXPECT_EQ(lines[1], R"({"ok":"/pictures/a.png"})");
    EXPECT_EQ(lines[2], R"({"ok":null})");
    // load_project answers a pair: the chosen path and the file's text.
    EXPECT_EQ(lines[3], R"({"ok":[)" + quoted(dir / "p.tsn") + R"(,"{}"]})");
    // A null dialog answer gives ok null; the next save writes q.tsn and answers with its path.
    EXPECT_EQ(lines[4], R"({"ok":null})");
    EXPECT_EQ(lines[5], R"({"ok":)" + quoted(dir / "q.tsn") + "}");
    EXPECT_EQ(testing::read_text(dir / "q.tsn"), "abc");
    EXPECT_EQ(lines[6], R"({"error":"Command nope not found"})");
    // args 5 is not an object, so the first required key, inputPath, is reported missing.
    EXPECT_EQ(lines[7], R"({"error":"invalid args `inputPath` for command `run_conversion`: )"
                        R"(command run_conversion missing required key inputPath"})");
    // A request without cmd still gets an error answer.
    EXPECT_TRUE(lines[8].starts_with(R"({"error":)")) << lines[8];
}

// Builds an 8 by 8 conversion request for any path; serializing the path as JSON lets an embedded
// NUL travel as an escape.
std::string conversion_of(const std::string& path) {
    return R"({"cmd":"run_conversion","args":{"inputPath":)" + json::serialize(json::string(path)) +
           R"(,"resizeMethod":"nearest","paletteCount":2,"ditherMode":"none","backgroundColor":"#000000",)"
           R"("keepRatio":false,"curveLut":[],"targetWidth":8,"targetHeight":8,"useDitherMask":false,"ditherMask":[],)"
           R"("maskWidth":0,"maskHeight":0,"paletteGroupConstraints":[],"seed":1}})";
}

TEST(Harness, HostilePathsAndFilesAreRefusedWithATextAndLoseNothing) {
    testing::TempDir dir;
    const RgbaPicture picture = testing::make_picture(8, 8, [](std::uint32_t x, std::uint32_t) {
        return std::array<std::uint8_t, 4>{static_cast<std::uint8_t>(x * 30), 0, 0, 255};
    });
    testing::write_bytes(dir / "a.png", testing::encode_fixture(picture, ImageFormat::png));
    // A bare BMP header announcing 10000 x 10000 pixels, without any of them.
    std::vector<std::uint8_t> header = testing::encode_fixture(picture, ImageFormat::bmp);
    // Keeps only the 54 header bytes and drops every pixel.
    header.resize(54);
    // Offsets 18 and 22 hold the BMP width and height as little-endian 32-bit values, and each is
    // set to 10000 one byte at a time, the cast keeping the low eight bits of each shift.
    for (int i = 0; i < 4; ++i) header[18 + i] = header[22 + i] = static_cast<std::uint8_t>(10000u >> (8 * i));
    testing::write_bytes(dir / "short.bmp", header);
    ASSERT_EQ(::mkfifo((dir / "pipe.tsn").c_str(), 0644), 0);
    testing::write_bytes(dir / "real.tsn", std::vector<std::uint8_t>{'o', 'l', 'd'});
    std::filesystem::create_symlink("real.tsn", dir / "link.tsn");

    const std::string script =
        conversion_of((dir / "a.png").string() + std::string(1, '\0') + ".png") + "\n" +
        conversion_of((dir / "short.bmp").string()) + "\n" +
        R"({"cmd":"load_project","args":{},"dialog":["/dev/zero"]})" "\n" +
        R"({"cmd":"load_project","args":{},"dialog":[)" + quoted(dir / "pipe.tsn") + "]}\n" +
        R"({"cmd":"save_project","args":{"content":"new"},"dialog":[)" + quoted(dir / "link.tsn") + "]}\n" +
        R"({"cmd":"save_html_report","args":{"basePath":)" + quoted(dir / "level#1 50%.bin") +
        R"(,"imageData":[1,2,3],"palettes":[],"tilePaletteMap":[],"tileCount":0,"uniqueTileCount":1,)"
        R"("vramBaseAddress":16384,"settings":{}}})" "\n";
    const auto lines = run_harness(dir, script);
    ASSERT_EQ(lines.size(), 8u);
    // Both conversions send the 5% loading event before their input is refused, so each one takes
    // two lines.
    const std::string loading = R"({"event":"conversion-progress","payload":{"percent":5,"stage":"Chargement de l'image..."}})";
    EXPECT_EQ(lines[0], loading);
    EXPECT_EQ(lines[1], R"({"error":"Invalid path: the path holds a NUL byte"})");
    EXPECT_EQ(lines[2], loading);
    EXPECT_EQ(lines[3], R"({"error":"Corrupt BMP: the pixel data is shorter than the header announces"})");
    // /dev/zero, a device, and the pipe are both refused as not regular files.
    EXPECT_EQ(lines[4], R"({"error":"Failed to read project file: Not a regular file"})");
    EXPECT_EQ(lines[5], R"({"error":"Failed to read project file: Not a regular file"})");
    EXPECT_EQ(lines[6], R"({"ok":)" + quoted(dir / "link.tsn") + "}");
    // The save follows link.tsn into real.tsn and leaves the link as a link.
    EXPECT_EQ(testing::read_text(dir / "real.tsn"), "new");
    EXPECT_TRUE(std::filesystem::is_symlink(std::filesystem::symlink_status(dir / "link.tsn")));
    // The report answers null on success.
    EXPECT_EQ(lines[7], R"({"ok":null})");
    // The base path level#1 50%.bin gives the folder and stem level#1 50%, and the page links the
    // picture with # as %23, space as %20 and % as %25.
    const std::string page = testing::read_text(dir / "level#1 50%" / "level#1 50%.html");
    EXPECT_NE(page.find(R"(<img src="level%231%2050%25.png")"), std::string::npos);
    EXPECT_EQ(testing::read_bytes(dir / "level#1 50%" / "level#1 50%.png"), (std::vector<std::uint8_t>{1, 2, 3}));
}

TEST(Harness, ExportOnAFullDiskLeavesTheEarlierSetWhole) {
    testing::TempDir dir;
    testing::SmallDisk disk;
    // A file-size limit would also stop the request file, which must hold more than the disk.
    if (!disk.is_file_system()) GTEST_SKIP() << "needs a small file system of its own";
    const auto base = quoted(disk / "level1.bin");
    std::string big = "[";
    // A JSON array of kCapacity * 2 sevens is more tiles data than the disk can hold, while the
    // request file holding it lies outside the small disk.
    for (std::size_t i = 0; i < testing::SmallDisk::kCapacity * 2; ++i) big += i ? ",7" : "7";
    big += "]";
    const std::string script =
        R"({"cmd":"save_binaries_to_disk","args":{"basePath":)" + base +
        R"(,"batData":[1],"tilesData":[2],"palData":[3]}})" "\n" +
        R"({"cmd":"save_binaries_to_disk","args":{"basePath":)" + base + R"(,"batData":[4],"tilesData":)" + big +
        R"(,"palData":[6]}})" "\n";
    const auto lines = run_harness(dir, script);
    ASSERT_EQ(lines.size(), 2u);
    // The first export fits and answers null; the second fails at the tiles file.
    EXPECT_EQ(lines[0], R"({"ok":null})");
    EXPECT_EQ(lines[1], std::string(R"({"error":"Failed to write tiles file: )") + disk.full_text() + "\"}");
    const auto folder = disk / "level1";
    EXPECT_EQ(testing::read_bytes(folder / "level1.bat"), std::vector<std::uint8_t>{1});
    EXPECT_EQ(testing::read_bytes(folder / "level1.tiles"), std::vector<std::uint8_t>{2});
    EXPECT_EQ(testing::read_bytes(folder / "level1.pal"), std::vector<std::uint8_t>{3});
}

}  // namespace
}  // namespace ombrilane
