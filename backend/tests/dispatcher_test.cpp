/*
 * Tests the Dispatcher, which takes a command name and its JSON argument text, runs the matching
 * handler, and reports the outcome through a reply callback. QueueShell holds back the tasks given
 * to run_on_pool and records the events sent. This lets a test tell commands answered inside
 * dispatch from those answered later by a pool task. The call helper builds a fresh Dispatcher for
 * each call and counts its replies, while the Args helpers build run_conversion argument objects
 * one field at a time. The tests pin which names are synchronous, the exact rejection texts of
 * argument parsing, and how the export commands map to their output records.
 */
#include "app/dispatcher.h"

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <functional>
#include <vector>

#include "app/commands.h"
#include "engine/image_io.h"
#include "support/test_pictures.h"

namespace ombrilane {
namespace {

// Keeps the pool's tasks until the test runs them, so that "after dispatch returns" shows.
class QueueShell : public Shell {
public:
    // Tasks given to run_on_pool, kept in order and run only when a test calls them.
    std::vector<std::function<void()>> tasks;
    // Each event as its name and payload, in the order send_event received them.
    std::vector<std::pair<std::string, std::string>> events;

    void send_event(std::string_view name, std::string_view payload) override { events.emplace_back(name, payload); }
    // Both dialogs behave as if cancelled, so dialog commands answer null.
    ChosenItem show_open_file_dialog(const DialogFilter&) override { return std::nullopt; }
    ChosenItem show_save_file_dialog(const DialogFilter&, std::string_view) override { return std::nullopt; }
    void run_on_pool(std::function<void()> task) override { tasks.push_back(std::move(task)); }
};

// Outcome of one dispatch: whether the name was handled, how many times the callback fired, and
// the last answer it gave.
struct Call {
    bool handled = false;
    int replies = 0;
    // Starts as an error, so a call that never replies cannot pass as a success.
    DispatchAnswer answer = failure("no answer");
};

// The callback refers to the local result, so this helper suits only commands that answer before
// dispatch returns; any pool task it queues must not be run afterwards.
Call call(QueueShell& shell, std::string_view command, std::string_view args) {
    Call result;
    // A new Dispatcher for every call, so calls share nothing but the shell.
    result.handled = Dispatcher(shell).dispatch(command, args, [&result](DispatchAnswer a) {
        ++result.replies;
        result.answer = std::move(a);
    });
    return result;
}

using Args = std::vector<std::pair<std::string, std::string>>;

// A complete run_conversion request whose picture does not exist: accepted arguments end
// with the image library's error, rejected ones with a rejection text.
Args conversion_args() {
    // Values are raw JSON texts, so string values carry their own quotes. The picture path does
    // not exist, so any accepted request fails once the image is opened.
    return {{"inputPath", "\"/nonexistent/picture.png\""}, {"resizeMethod", "\"lanczos\""}, {"paletteCount", "16"},
            {"ditherMode", "\"none\""}, {"backgroundColor", "\"#000000\""}, {"keepRatio", "true"},
            {"curveLut", "[]"}, {"targetWidth", "256"}, {"targetHeight", "224"}, {"useDitherMask", "false"},
            {"ditherMask", "[]"}, {"maskWidth", "0"}, {"maskHeight", "0"}, {"paletteGroupConstraints", "[-1, 3]"},
            {"seed", "42"}};
}

std::string object_text(const Args& args) {
    std::string text = "{";
    // A comma goes before every pair but the first: the text is longer than "{" only once a pair
    // has been added.
    for (const auto& [key, value] : args) text += (text.size() > 1 ? "," : "") + ("\"" + key + "\":" + value);
    return text + "}";
}

// Removes every entry with that key and, if a value is given, appends the key with that value at
// the end; nullopt just drops the key.
Args with(Args args, const std::string& key, const std::optional<std::string>& value) {
    std::erase_if(args, [&](const auto& entry) { return entry.first == key; });
    if (value) args.emplace_back(key, *value);
    return args;
}

// Prefix shared by argument rejections, used to tell them apart from failures that come later.
const std::string kRejected = "invalid args `";

// Names match exactly: a trailing space or a change of case makes a name asynchronous.
TEST(Dispatcher, TheSynchronousCommandsAreTheConversionAndTheFourExports) {
    for (const char* name : {"run_conversion", "export_plain_text", "export_binaries", "save_binaries_to_disk",
                             "save_html_report"}) {
        EXPECT_TRUE(Dispatcher::is_synchronous(name)) << name;
    }
    for (const char* name : {"open_image", "save_project", "load_project", "run_conversion ", "Run_conversion", ""}) {
        EXPECT_FALSE(Dispatcher::is_synchronous(name)) << name;
    }
}

// An unknown name is not handled, yet it still gets exactly one immediate reply with the not-found
// text, and no task is queued.
TEST(Dispatcher, UnknownNamesAreDeclined) {
    QueueShell shell;
    for (const char* name : {"run_conversion ", "RUN_CONVERSION", "Open_image", "", "app"}) {
        const Call c = call(shell, name, "{}");
        EXPECT_FALSE(c.handled) << name;
        EXPECT_EQ(c.replies, 1);
        EXPECT_EQ(c.answer.error(), "Command " + std::string(name) + " not found");
    }
    EXPECT_TRUE(shell.tasks.empty());
}

TEST(Dispatcher, RunConversionArgumentEdgeCases) {
    struct Case {
        Args args;
        std::string rejection;  // empty: the arguments are accepted
    };
    // Suffix shared by every paletteCount rejection: the field must fit in an unsigned byte.
    const std::string u8 = ", expected an integer from 0 to 255";
    // Only one rejection is reported per call: the second case has two bad fields, but only
    // paletteCount is named. Keys match case-sensitively, so 'Seed' does not supply seed. An
    // unknown key such as 'app' is ignored whatever its content. 9007199254740991 is accepted as a
    // seed, whose range reaches 18446744073709551615. paletteGroupConstraints entries must fit a
    // 32-bit signed integer, so -2147483649 is one below the lowest allowed.
    const Case cases[] = {
        {with(conversion_args(), "seed", std::nullopt),
         "invalid args `seed` for command `run_conversion`: command run_conversion missing required key seed"},
        {with(with(conversion_args(), "paletteCount", "\"16\""), "seed", "-1"),
         "invalid args `paletteCount` for command `run_conversion`: invalid type: string \"16\"" + u8},
        {with(conversion_args(), "paletteCount", "255"), ""},
        {with(conversion_args(), "paletteCount", "256"),
         "invalid args `paletteCount` for command `run_conversion`: invalid value: integer `256`" + u8},
        {with(conversion_args(), "paletteCount", "-1"),
         "invalid args `paletteCount` for command `run_conversion`: invalid value: integer `-1`" + u8},
        {with(conversion_args(), "paletteCount", "16.5"),
         "invalid args `paletteCount` for command `run_conversion`: invalid type: floating point `16.5`" + u8},
        {with(conversion_args(), "paletteCount", "null"),
         "invalid args `paletteCount` for command `run_conversion`: invalid type: null" + u8},
        {with(conversion_args(), "seed", "9007199254740991"), ""},
        {with(conversion_args(), "seed", "-1"),
         "invalid args `seed` for command `run_conversion`: invalid value: integer `-1`, expected an integer from 0 to "
         "18446744073709551615"},
        {with(conversion_args(), "keepRatio", "1"),
         "invalid args `keepRatio` for command `run_conversion`: invalid type: integer `1`, expected a boolean"},
        {with(with(conversion_args(), "seed", std::nullopt), "Seed", "1"),
         "invalid args `seed` for command `run_conversion`: command run_conversion missing required key seed"},
        {with(conversion_args(), "app", "{\"x\": [1, 2.5, null]}"), ""},
        {with(conversion_args(), "paletteGroupConstraints", "[-2147483649]"),
         "invalid args `paletteGroupConstraints` for command `run_conversion`: invalid value: integer `-2147483649`, "
         "expected an integer from -2147483648 to 2147483647"},
    };
    // Each case gets its own shell, so events from one case cannot leak into the next.
    for (const Case& c : cases) {
        QueueShell shell;
        const Call result = call(shell, "run_conversion", object_text(c.args));
        EXPECT_TRUE(result.handled);
        ASSERT_EQ(result.replies, 1);  // synchronous: answered before dispatch returned
        ASSERT_FALSE(result.answer.has_value());
        if (c.rejection.empty()) {
            // Accepted arguments must fail later, on the missing picture, and not with a rejection
            // text.
            EXPECT_FALSE(result.answer.error().starts_with(kRejected)) << result.answer.error();
            // The engine ran: its first progress event went out before the file was opened.
            ASSERT_EQ(shell.events.size(), 1u);
            EXPECT_EQ(shell.events[0].first, "conversion-progress");
            // The payload is compared as exact text, key order included.
            EXPECT_EQ(shell.events[0].second, R"({"percent":5,"stage":"Chargement de l'image..."})");
        } else {
            EXPECT_EQ(result.answer.error(), c.rejection);
            EXPECT_TRUE(shell.events.empty());  // nothing of the conversion ran
        }
    }
}

// Each input must end in exactly one rejection reply, with no crash or hang. The inputs are: raw
// non-ASCII bytes in basePath, deeply nested arrays, 200,001 numbers followed by 1e400 (beyond the
// double range), text cut short, an array where an object belongs, and an unknown key carrying
// 200,001 numbers.
TEST(Dispatcher, MalformedRequestsAnswerAnErrorAndLeaveItReady) {
    QueueShell shell;
    std::string many_numbers = "[";
    for (int i = 0; i < 200'000; ++i) many_numbers += "7,";
    many_numbers += "7]";
    const std::string bad[] = {
        "{\"basePath\": \"/tmp/x\xC0\xAF\", \"batData\": [], \"tilesData\": [], \"palData\": []}",
        "{\"basePath\": [[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]"
        "]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]}",
        "{\"basePath\": \"/tmp/x\", \"batData\": " + many_numbers + ", \"tilesData\": 1e400, \"palData\": []}",
        "{\"basePath\": \"/tmp/x\", \"batData\": [1,2,3", "[1,2,3]", "{\"junk\":" + many_numbers + "}",
    };
    // One shell serves every input, showing that a failed request leaves nothing behind that would
    // disturb the next one.
    for (const std::string& args : bad) {
        const Call c = call(shell, "save_binaries_to_disk", args);
        ASSERT_EQ(c.replies, 1);
        ASSERT_FALSE(c.answer.has_value());
        // Only the first 200 characters go into a failure message, since some inputs are very
        // long.
        EXPECT_TRUE(c.answer.error().starts_with("invalid args ")) << c.answer.error().substr(0, 200);
    }
}

// Dialog commands report true at once but reply only when their pool task runs.
TEST(Dispatcher, DialogCommandsAnswerFromTheirTaskAfterDispatchReturns) {
    QueueShell shell;
    Dispatcher dispatcher(shell);
    std::vector<DispatchAnswer> answers;
    const auto keep = [&answers](DispatchAnswer a) { answers.push_back(std::move(a)); };
    std::string args = R"({"content": "x"})";
    EXPECT_TRUE(dispatcher.dispatch("open_image", "{}", keep));
    EXPECT_TRUE(dispatcher.dispatch("save_project", args, keep));
    // If the task read the caller's buffer, it would now see only spaces and fail to parse;
    // answers[1] being null shows that it did not.
    args.assign(args.size(), ' ');  // the task keeps its own copy of the arguments
    // Rejections of an asynchronous command come from the task too.
    EXPECT_TRUE(dispatcher.dispatch("save_project", R"({"content": 1})", keep));
    EXPECT_TRUE(answers.empty());
    ASSERT_EQ(shell.tasks.size(), 3u);
    // Tasks run in queue order, so the answers line up with the three dispatches.
    for (auto& task : shell.tasks) task();
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ(answers[0], "null");
    EXPECT_EQ(answers[1], "null");
    EXPECT_EQ(answers[2].error(),
              "invalid args `content` for command `save_project`: invalid type: integer `1`, expected a string");
}

// A 16x8 picture, black on the left and white on the right, is two 8x8 tiles, so the BAT is 2 by
// 1. Its PNG bytes are passed as a JSON array of numbers.
TEST(Dispatcher, ExportCommandsAreWiredToTheirRecords) {
    testing::TempDir dir;
    const RgbaPicture picture = testing::make_picture(16, 8, [](std::uint32_t x, std::uint32_t) {
        return x < 8 ? std::array<std::uint8_t, 4>{0, 0, 0, 255} : std::array<std::uint8_t, 4>{255, 255, 255, 255};
    });
    const auto png = encode_png(picture);
    ASSERT_TRUE(png.has_value()) << png.error();
    std::string bytes = "[";
    for (const std::uint8_t b : *png) bytes += std::to_string(b) + ",";
    // The trailing comma becomes the closing bracket.
    bytes.back() = ']';
    const std::string common = R"("imageData":)" + bytes +
                               R"(,"palettes":[["#000000","#FFFFFF"]],"tilePaletteMap":[0,0],"emptyTiles":[true,false],)"
                               R"("vramBaseAddress":16384,"batWidth":2,"batHeight":1,"offsetX":0,"offsetY":0)";
    QueueShell shell;

    Call binaries = call(shell, "export_binaries",
                         "{" + common + R"(,"batBigEndian":true,"palBigEndian":false,"tilesBigEndian":true})");
    ASSERT_TRUE(binaries.answer.has_value()) << binaries.answer.error();
    const auto binary = boost::json::parse(*binaries.answer).as_object();
    std::vector<std::string> keys;
    for (const auto& entry : binary) keys.emplace_back(entry.key());
    // The record's keys must come out in exactly this order, since boost::json::object keeps
    // insertion order.
    EXPECT_EQ(keys, (std::vector<std::string>{"bat", "tiles", "palettes", "tile_count", "unique_tile_count", "image_width",
                                              "image_height", "bat_width", "bat_height", "palette_count",
                                              "empty_tile_count", "debug_info"}));
    // One two-byte entry per tile, big-endian because batBigEndian is true; the entries differ
    // only in the low byte, 0 for the first tile and 1 for the second.
    EXPECT_EQ(binary.at("bat"), boost::json::parse("[4,0,4,1]"));
    // A fixed 512 bytes, although only one palette of two colours was passed.
    EXPECT_EQ(binary.at("palettes").as_array().size(), 512u);
    EXPECT_EQ(binary.at("image_width"), 16);

    Call text = call(shell, "export_plain_text", "{" + common + "}");
    ASSERT_TRUE(text.answer.has_value()) << text.answer.error();
    EXPECT_TRUE(text.answer->starts_with(R"({"plain_text":")"));
    // The plain-text record ends with its counts; bat_size 4 matches the four BAT bytes above.
    EXPECT_TRUE(text.answer->ends_with(R"(,"tile_count":2,"unique_tile_count":2,"bat_size":4})")) << *text.answer;

    // The base path out.bin leads to a folder named after its stem, "out", holding out.bat.
    const std::string base = (dir / "out.bin").string();
    Call saved = call(shell, "save_binaries_to_disk",
                      R"({"basePath":)" + boost::json::serialize(boost::json::string(base)) +
                          R"(,"batData":[1,2],"tilesData":[],"palData":[255]})");
    EXPECT_EQ(saved.answer, "null");
    EXPECT_EQ(testing::read_bytes(dir / "out" / "out.bat"), (std::vector<std::uint8_t>{1, 2}));

    Call report = call(shell, "save_html_report",
                       R"({"basePath":)" + boost::json::serialize(boost::json::string((dir / "rapport").string())) +
                           R"(,"imageData":)" + bytes +
                           R"(,"palettes":[],"tilePaletteMap":[],"tileCount":2,"uniqueTileCount":2,)"
                           R"("vramBaseAddress":16384,"settings":{"width":"2","other":"ignored"}})");
    EXPECT_EQ(report.answer, "null");
    // The report folder gets back the input picture's PNG bytes unchanged.
    EXPECT_EQ(testing::read_bytes(dir / "rapport" / "rapport.png"), *png);
}

}  // namespace
}  // namespace ombrilane
