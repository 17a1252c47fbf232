// Reading the page's command messages out of the script engine's values.
#include "app/shell/bridge_messages.h"

#include <gtest/gtest.h>

#include <string>

namespace ombrilane {
namespace {

// Each test builds a message by evaluating a script object, reads it with read_command_message and
// main_loop, and then releases the script value.
class ScriptValues : public ::testing::Test {
protected:
    JSCContext* context = jsc_context_new();
    // The texts' buffers go back to this loop's thread (the test's) to be released.
    MainLoopQueue main_loop;
    ~ScriptValues() override {
        // Runs the default main context until nothing is pending, so queued releases of text
        // buffers run before the script context goes.
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        // The context is released last, after every value made from it.
        g_object_unref(context);
    }

    // The value of a script expression; the caller unrefs it.
    JSCValue* evaluate(const std::string& code) { return jsc_context_evaluate(context, code.c_str(), -1); }
};

TEST_F(ScriptValues, TheArgumentsTextComesOutWholeAsUtf8) {
    // The arguments hold two-byte escapes, a surrogate pair, a quote, a backslash and a newline.
    // They must come out as UTF-8, with the pair as one four-byte character and the JSON escapes
    // kept as written.
    JSCValue* message = evaluate(R"(({ cmd: 'save_project', args: JSON.stringify({ content: 'é\u00e9 ☃ \ud83c\udfa8 "q" \\ \n', defaultPath: null }) }))");
    auto read = read_command_message(message, main_loop);
    // The message is released before the checks, so the result must hold its own copies of the
    // texts.
    g_object_unref(message);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->command, "save_project");
    EXPECT_EQ(read->args.view(), "{\"content\":\"\xC3\xA9\xC3\xA9 \xE2\x98\x83 \xF0\x9F\x8E\xA8 \\\"q\\\" \\\\ \\n\",\"defaultPath\":null}");
}

TEST_F(ScriptValues, ALargeTextIsTakenWithoutLoss) {
    JSCValue* message = evaluate("({ cmd: 'run_conversion', args: JSON.stringify({ ditherMask: Array.from({ length: 3000000 }, (_, i) => i % 2 ? 255 : 0) }) })");
    auto read = read_command_message(message, main_loop);
    g_object_unref(message);
    ASSERT_TRUE(read);
    const std::string_view text = read->args.view();
    // Three million numbers alternating 0 and 255: 1.5 million copies of '0,255,' less the final
    // comma, plus the key and brackets of the empty object.
    EXPECT_EQ(text.size(), std::string_view(R"({"ditherMask":[]})").size() + 3000000 / 2 * std::string_view("0,255,").size() - 1);
    EXPECT_TRUE(text.starts_with(R"({"ditherMask":[0,255,0,)"));
    EXPECT_TRUE(text.ends_with(",0,255]}"));
}

TEST_F(ScriptValues, ACommandNameIsTakenWholeWithItsNulBytes) {
    // The script string contains a NUL byte, so the name must be read by its length of 16 bytes,
    // not up to the NUL.
    JSCValue* message = evaluate("({ cmd: 'run_conversion\\0x', args: '{}' })");
    auto read = read_command_message(message, main_loop);
    g_object_unref(message);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->command, std::string("run_conversion\0x", 16));
}

TEST_F(ScriptValues, EmptyArgumentsAreAnEmptyText) {
    JSCValue* message = evaluate("({ cmd: 'open_image', args: '' })");
    auto read = read_command_message(message, main_loop);
    g_object_unref(message);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->args.view(), "");
}

TEST_F(ScriptValues, APartOfALongTextCarriesItsNumbers) {
    // The numbers call, part and parts mark one piece of a long text; part is read into index and
    // parts into count.
    JSCValue* message = evaluate("({ cmd: 'run_conversion', args: '[1,2', call: 3, part: 1, parts: 4 })");
    auto read = read_command_message(message, main_loop);
    g_object_unref(message);
    ASSERT_TRUE(read && read->part);
    EXPECT_EQ(read->args.view(), "[1,2");
    EXPECT_EQ(read->part->call, 3u);
    EXPECT_EQ(read->part->index, 1u);
    EXPECT_EQ(read->part->count, 4u);
    JSCValue* whole = evaluate("({ cmd: 'run_conversion', args: '{}' })");
    auto plain = read_command_message(whole, main_loop);
    g_object_unref(whole);
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->part);
    // Refused: parts missing, a negative part, a fractional call, a call given as a string, and an
    // infinite parts. All get the same error.
    for (const char* code : {"({ cmd: 'x', args: '', call: 1, part: 0 })", "({ cmd: 'x', args: '', call: 1, part: -1, parts: 2 })",
                             "({ cmd: 'x', args: '', call: 1.5, part: 0, parts: 2 })", "({ cmd: 'x', args: '', call: '1', part: 0, parts: 2 })",
                             "({ cmd: 'x', args: '', call: 1, part: 0, parts: Infinity })"}) {
        JSCValue* bad = evaluate(code);
        auto refused = read_command_message(bad, main_loop);
        g_object_unref(bad);
        ASSERT_FALSE(refused) << code;
        EXPECT_EQ(refused.error(), "Invalid message: a part needs whole numbers `call`, `part` and `parts`") << code;
    }
}

TEST_F(ScriptValues, MessagesOfAnotherShapeAreRefused) {
    // Refused: a bare string, a number, null, args missing, cmd missing, args given as an object,
    // cmd given as a number, and an array.
    for (const char* code : {"'{not json'", "42", "null", "({ cmd: 'open_image' })", "({ args: '{}' })",
                             "({ cmd: 'open_image', args: {} })", "({ cmd: 7, args: '{}' })", "[ 'open_image', '{}' ]"}) {
        JSCValue* message = evaluate(code);
        auto read = read_command_message(message, main_loop);
        g_object_unref(message);
        ASSERT_FALSE(read) << code;
        EXPECT_EQ(read.error(), "Invalid message: expected {cmd, args} with the arguments as JSON text") << code;
    }
}

}  // namespace
}  // namespace ombrilane
