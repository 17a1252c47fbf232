/*
 * Tests PartedCalls, which collects a command's text sent in numbered parts, and OwnedText, a
 * move-only owner of a text buffer with a release action. add fails with an error for a part out
 * of line, or succeeds with an empty value until the last part arrives, and then yields all the
 * parts. The test reads PartNumbers as call number, part index and part count.
 */
#include "app/shell/parted_calls.h"

#include <gtest/gtest.h>

#include <thread>

namespace ombrilane {
namespace {

// Parts are built from GLib-allocated copies of the text, adopted with their length.
OwnedText owned(std::string_view text) {
    return OwnedText::adopt(static_cast<char*>(g_memdup2(text.data(), text.size())), text.size());
}

std::string joined(std::vector<OwnedText> parts) { return std::string(join(std::move(parts)).view()); }

// The first two parts of call 7 give an empty result and leave one call unfinished. The third
// gives the parts, which join in order, and removes the call.
TEST(PartedCalls, TheLastPartGivesTheWholeTextInOrder) {
    PartedCalls calls;
    auto first = calls.add("run_conversion", {7, 0, 3}, owned("{\"seed\""));
    ASSERT_TRUE(first);
    EXPECT_FALSE(*first);
    auto second = calls.add("run_conversion", {7, 1, 3}, owned(":12"));
    ASSERT_TRUE(second);
    EXPECT_FALSE(*second);
    EXPECT_EQ(calls.unfinished(), 1u);
    auto last = calls.add("run_conversion", {7, 2, 3}, owned("3}"));
    ASSERT_TRUE(last && *last);
    EXPECT_EQ(joined(std::move(**last)), "{\"seed\":123}");
    EXPECT_EQ(calls.unfinished(), 0u);
}

// Two calls, each with its own number and command, are interleaved and stay separate.
TEST(PartedCalls, CallsInterleavedStayApart) {
    PartedCalls calls;
    ASSERT_TRUE(calls.add("export_binaries", {1, 0, 2}, owned("[1,")));
    ASSERT_TRUE(calls.add("run_conversion", {2, 0, 2}, owned("[3,")));
    auto one = calls.add("export_binaries", {1, 1, 2}, owned("2]"));
    auto two = calls.add("run_conversion", {2, 1, 2}, owned("4]"));
    ASSERT_TRUE(one && *one && two && *two);
    EXPECT_EQ(joined(std::move(**one)), "[1,2]");
    EXPECT_EQ(joined(std::move(**two)), "[3,4]");
}

// After part 0 of 3 for call 5, each wrong second part is refused and discards the whole call. A
// count of one cannot follow a first part that announced three.
TEST(PartedCalls, APartOutOfLineEndsItsCall) {
    const struct {
        const char* what;
        PartNumbers second;
        const char* command;
    } cases[] = {
        {"a part skipped", {5, 2, 3}, "run_conversion"},
        {"a part twice", {5, 0, 3}, "run_conversion"},
        {"another count", {5, 1, 4}, "run_conversion"},
        {"another command", {5, 1, 3}, "export_binaries"},
        {"an index beyond the count", {5, 3, 3}, "run_conversion"},
        {"a count of one", {5, 0, 1}, "run_conversion"},
    };
    for (const auto& c : cases) {
        PartedCalls calls;
        ASSERT_TRUE(calls.add("run_conversion", {5, 0, 3}, owned("a")));
        auto wrong = calls.add(c.command, c.second, owned("b"));
        ASSERT_FALSE(wrong) << c.what;
        EXPECT_TRUE(wrong.error().starts_with("Invalid message: part ")) << c.what << ": " << wrong.error();
        EXPECT_EQ(calls.unfinished(), 0u) << c.what;
        // The call's later parts then fail too, and nothing is left behind.
        EXPECT_FALSE(calls.add("run_conversion", {5, 2, 3}, owned("c"))) << c.what;
        EXPECT_EQ(calls.unfinished(), 0u) << c.what;
    }
    PartedCalls calls;
    // A call that starts at part 1 is refused and nothing is stored.
    EXPECT_FALSE(calls.add("run_conversion", {9, 1, 2}, owned("x")));
    EXPECT_EQ(calls.unfinished(), 0u);
}

TEST(PartedCalls, ClearingDropsUnfinishedCalls) {
    PartedCalls calls;
    ASSERT_TRUE(calls.add("run_conversion", {1, 0, 2}, owned("a")));
    // clear drops the pending call, so its next part is then out of line.
    calls.clear();
    EXPECT_EQ(calls.unfinished(), 0u);
    EXPECT_FALSE(calls.add("run_conversion", {1, 1, 2}, owned("b")));
}

// The release action runs exactly once, on the thread where the last owner is destroyed, and a
// moved-from text views as empty.
TEST(OwnedText, ItsBufferIsFreedOnceWhereTheTextGoesAfterAnyMoves) {
    int freed = 0;
    std::thread::id freed_on;
    {
        OwnedText text = OwnedText::with_free("text", [&] {
            ++freed;
            freed_on = std::this_thread::get_id();
        });
        OwnedText moved = std::move(text);
        EXPECT_EQ(text.view(), "");
        EXPECT_EQ(moved.view(), "text");
        std::thread([moved = std::move(moved)]() mutable { OwnedText last = std::move(moved); }).join();
        EXPECT_EQ(freed, 1);
        EXPECT_NE(freed_on, std::this_thread::get_id());
    }
    EXPECT_EQ(freed, 1);
    OwnedText assigned = OwnedText::with_free("a", [&] { ++freed; });
    // Assigning over a text releases its old buffer first: "a" adds 1, then assigning an empty
    // text releases "b", adding 10 for 12.
    assigned = OwnedText::with_free("b", [&] { freed += 10; });
    EXPECT_EQ(freed, 2);
    assigned = OwnedText();
    EXPECT_EQ(freed, 12);
}

// Joining a single part hands the same buffer over, so the data pointer is unchanged. No parts, or
// only empty ones, give empty text.
TEST(OwnedText, JoiningOnePartMovesItAndSeveralMakeOneText) {
    std::vector<OwnedText> one;
    one.push_back(owned("whole"));
    const char* data = one.front().view().data();
    const OwnedText moved = join(std::move(one));
    EXPECT_EQ(moved.view().data(), data);
    std::vector<OwnedText> none;
    EXPECT_EQ(join(std::move(none)).view(), "");
    std::vector<OwnedText> empties;
    empties.push_back(owned(""));
    empties.push_back(owned(""));
    EXPECT_EQ(join(std::move(empties)).view(), "");
}

}  // namespace
}  // namespace ombrilane
