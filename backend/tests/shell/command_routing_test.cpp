// Where commands run and in which order their results reach the main loop: the real
// dispatcher and commands on the command thread, a main loop run by the test.
#include "app/shell/command_routing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/test_pictures.h"

namespace ombrilane {
namespace {

using namespace std::chrono_literals;

// A main loop of the test's own, iterated until a condition holds (or ten seconds pass).
class TestLoop {
public:
    // The new context is this thread's default for the loop's lifetime; the destructor pops it
    // before releasing it.
    TestLoop() : context_(g_main_context_new()) { g_main_context_push_thread_default(context_); }
    ~TestLoop() {
        g_main_context_pop_thread_default(context_);
        g_main_context_unref(context_);
    }
    GMainContext* context() const { return context_; }

    // Runs the loop for `duration`, to see that nothing more comes.
    void run_for(std::chrono::milliseconds duration) {
        const auto end = std::chrono::steady_clock::now() + duration;
        while (std::chrono::steady_clock::now() < end) {
            // Iterates without blocking and sleeps 1 ms between iterations, so the loop polls
            // instead of waiting.
            g_main_context_iteration(context_, FALSE);
            std::this_thread::sleep_for(1ms);
        }
    }

    template <class Test>
    bool run_until(Test test) {
        // After ten seconds run_until returns false, and the tests turn that into a failed ASSERT
        // instead of a hang.
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (!test()) {
            if (std::chrono::steady_clock::now() > end) return false;
            g_main_context_iteration(context_, FALSE);
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }

private:
    GMainContext* context_;
};

// What reached the main loop, in order; every entry notes whether it ran on the loop's
// thread.
struct Deliveries {
    // Taken when Deliveries is built, so it must be built on the thread that iterates the loop.
    std::thread::id loop_thread = std::this_thread::get_id();
    std::vector<std::string> entries;
    bool all_on_loop_thread = true;

    void add(std::string entry) {
        // add takes no lock; its callers post it to the main loop, and all_on_loop_thread records
        // any call made from another thread.
        if (std::this_thread::get_id() != loop_thread) all_on_loop_thread = false;
        entries.push_back(std::move(entry));
    }
};

// The window's wiring without the window: events handed to the main loop like answers.
class LoopShell : public Shell {
public:
    // Both pointers must be set before any command sends an event; Fixture sets them in its
    // constructor.
    MainLoopQueue* main_loop = nullptr;
    Deliveries* deliveries = nullptr;
    std::string tag;  // names the command whose events these are
    // Counts events sent from the loop thread; it stays 0 when commands run elsewhere.
    std::atomic<int> events_from_loop_thread{0};

    void send_event(std::string_view name, std::string_view payload) override {
        if (std::this_thread::get_id() == deliveries->loop_thread) ++events_from_loop_thread;
        // Takes the text between the first ':' and the first ','. For the payload {"p":25,"s":1}
        // that is "25".
        const auto percent = payload.substr(payload.find(':') + 1, payload.find(',') - payload.find(':') - 1);
        std::string entry = tag + " " + std::string(name) + " " + std::string(percent);
        // The event is posted instead of recorded here, so it joins the same queue as the answers
        // and its order against them can be checked.
        main_loop->post([this, entry = std::move(entry)] { deliveries->add(entry); });
    }
    // Dialogs answer as cancelled at once, so a dialog command needs no user.
    ChosenItem show_open_file_dialog(const DialogFilter&) override { return std::nullopt; }
    ChosenItem show_save_file_dialog(const DialogFilter&, std::string_view) override { return std::nullopt; }
    // Each pool task runs on its own detached thread.
    void run_on_pool(std::function<void()> task) override { std::thread(std::move(task)).detach(); }
};

OwnedText owned(std::string_view text) {
    // The copy is made with g_memdup2, so the OwnedText adopts memory from GLib's allocator.
    return OwnedText::adopt(static_cast<char*>(g_memdup2(text.data(), text.size())), text.size());
}

// The text in one part, or cut into `parts` pieces as a long text comes from the page.
std::vector<OwnedText> text_of(const std::string& text, std::size_t parts = 1) {
    std::vector<OwnedText> pieces;
    // Uses ceiling division. Ten bytes in 3 parts gives pieces of 4, 4 and 2. Ten bytes in 7 parts
    // gives only 5 pieces of 2. An empty text gives no pieces at all.
    const std::size_t step = (text.size() + parts - 1) / parts;
    for (std::size_t at = 0; at < text.size(); at += step) pieces.push_back(owned(std::string_view(text).substr(at, step)));
    return pieces;
}

// Arguments for a whole conversion to 32 by 16 pixels with four palette colours, no dithering and
// no mask; only the input path changes.
std::string conversion_args(const std::string& path) {
    return R"({"inputPath":")" + path +
           R"(","resizeMethod":"nearest","paletteCount":4,"ditherMode":"none","backgroundColor":"#000000",)"
           R"("keepRatio":false,"curveLut":[],"targetWidth":32,"targetHeight":16,"useDitherMask":false,)"
           R"("ditherMask":[],"maskWidth":0,"maskHeight":0,"paletteGroupConstraints":[],"seed":1})";
}

// Members are built in order: the loop before the queue that posts to it, and the shell before the
// dispatcher and routing that use it. deliveries is built on the test thread, which iterates the
// loop.
struct Fixture {
    testing::TmpdirRedirect tmpdir;  // the clustering log lands here
    testing::TempDir dir;
    std::string picture = (dir / "picture.png").string();
    TestLoop loop;
    MainLoopQueue main_loop{loop.context()};
    LoopShell shell;
    Dispatcher dispatcher{shell};
    CommandRouting routing{dispatcher, main_loop};
    Deliveries deliveries;

    Fixture() {
        const auto picture_data = testing::make_picture(32, 16, [](std::uint32_t x, std::uint32_t y) {
            return std::array<std::uint8_t, 4>{static_cast<std::uint8_t>(x * 8), static_cast<std::uint8_t>(y * 16), 90,
                                               255};
        });
        testing::write_bytes(picture, testing::encode_fixture(picture_data, ImageFormat::png));
        shell.main_loop = &main_loop;
        shell.deliveries = &deliveries;
    }
    // Routing is finished first, while the shell, queue and loop it uses still exist.
    ~Fixture() { routing.finish(); }

    void call(const std::string& tag, const std::string& command, const std::string& args, std::size_t parts = 1) {
        // The answer callback records the call's tag, followed by "answer" or by "error" and the
        // error message.
        routing.call(command, text_of(args, parts), [this, tag](DispatchAnswer answer) {
            deliveries.add(tag + (answer ? " answer" : " error " + answer.error()));
        });
    }
};

TEST(CommandRouting, AConversionsEventsComeBeforeItsAnswerOnTheMainLoop) {
    Fixture f;
    f.shell.tag = "A";
    f.call("A", "run_conversion", conversion_args(f.picture));
    // Eight progress events and one answer make nine entries.
    ASSERT_TRUE(f.loop.run_until([&] { return f.deliveries.entries.size() == 9; }));
    const std::vector<std::string> expected{
        "A conversion-progress 5",  "A conversion-progress 15", "A conversion-progress 25",
        "A conversion-progress 35", "A conversion-progress 50", "A conversion-progress 70",
        "A conversion-progress 90", "A conversion-progress 100", "A answer"};
    EXPECT_EQ(f.deliveries.entries, expected);
    EXPECT_TRUE(f.deliveries.all_on_loop_thread);
    // The count stays 0 only if the conversion sent no event from the test's thread.
    EXPECT_EQ(f.shell.events_from_loop_thread, 0) << "the command ran on the main loop's thread";
}

TEST(CommandRouting, AnswersComeInTheOrderOfTheCalls) {
    Fixture f;
    // A slow conversion, then a call rejected at once, then a conversion that fails: the
    // quick ones wait their turn behind the first.
    f.shell.tag = "conversion";
    f.call("first", "run_conversion", conversion_args(f.picture));
    // With "{}" this call has no imageData, so it fails while decoding its arguments.
    f.call("second", "export_plain_text", "{}");
    f.call("third", "run_conversion", conversion_args((f.dir / "missing.png").string()));
    // The first call gives 8 events and an answer, the second an answer, the third one event and
    // an answer: 12 entries in all.
    ASSERT_TRUE(f.loop.run_until([&] { return f.deliveries.entries.size() >= 3 + 8 + 1; }));
    f.loop.run_for(200ms);  // nothing more may come

    std::vector<std::string> answers;
    for (const auto& entry : f.deliveries.entries)
        if (!entry.starts_with("conversion ")) answers.push_back(entry.substr(0, entry.find(' ')));
    EXPECT_EQ(answers, (std::vector<std::string>{"first", "second", "third"}));
    // The first command's eight events come before its answer, the third's one event
    // (it fails on loading) after the second answer and before its own.
    const auto& e = f.deliveries.entries;
    ASSERT_EQ(e.size(), 12u);
    for (int i = 0; i < 8; ++i) EXPECT_TRUE(e[i].starts_with("conversion conversion-progress")) << e[i];
    EXPECT_EQ(e[8], "first answer");
    EXPECT_TRUE(e[9].starts_with("second error invalid args `imageData` for command `export_plain_text`")) << e[9];
    EXPECT_EQ(e[10], "conversion conversion-progress 5");
    EXPECT_TRUE(e[11].starts_with("third error ")) << e[11];
    EXPECT_TRUE(f.deliveries.all_on_loop_thread);
}

TEST(CommandRouting, ArgumentsInPartsAreJoinedBeforeTheCommandDecodesThem) {
    Fixture f;
    f.shell.tag = "parts";
    // Seven pieces are joined back into the whole arguments. The broken call sends only the first
    // 100 bytes, in 3 pieces, which join to cut-short JSON.
    f.call("parts", "run_conversion", conversion_args(f.picture), 7);
    f.call("broken", "run_conversion", conversion_args(f.picture).substr(0, 100), 3);
    // Eight events and an answer for the first call and one error for the second make 10 entries,
    // with the error last.
    ASSERT_TRUE(f.loop.run_until([&] { return f.deliveries.entries.size() == 10; }));
    EXPECT_EQ(f.deliveries.entries[8], "parts answer");
    EXPECT_TRUE(f.deliveries.entries[9].starts_with("broken error invalid args for command `run_conversion`: not valid JSON"))
        << f.deliveries.entries[9];
}

TEST(CommandRouting, DialogCommandsAndDeclinedNamesAnswerOnTheMainLoopToo) {
    Fixture f;
    f.call("open", "open_image", "{}");
    // The name has a trailing space, so it matches no command, and the error quotes it exactly as
    // given.
    f.call("unknown", "run_conversion ", "{}");
    ASSERT_TRUE(f.loop.run_until([&] { return f.deliveries.entries.size() == 2; }));
    // Only the arrival of both entries is checked here, not their order.
    EXPECT_NE(std::find(f.deliveries.entries.begin(), f.deliveries.entries.end(), "open answer"),
              f.deliveries.entries.end());
    EXPECT_NE(std::find(f.deliveries.entries.begin(), f.deliveries.entries.end(),
                        "unknown error Command run_conversion  not found"),
              f.deliveries.entries.end());
    EXPECT_TRUE(f.deliveries.all_on_loop_thread);
}

TEST(JobThreads, RunsItsJobsOneAtATimeInArrivalOrder) {
    JobThreads worker;
    std::mutex mutex;
    std::vector<int> order;
    std::atomic<int> running{0};
    std::atomic<int> most_at_once{0};
    std::atomic<bool> on_caller_thread{false};
    const auto caller = std::this_thread::get_id();
    // There are 200 jobs, and every fiftieth sleeps 5 ms, so a second worker thread would overlap
    // and show in most_at_once.
    for (int i = 0; i < 200; ++i) {
        ASSERT_TRUE(worker.submit([&, i] {
            const int now = ++running;
            if (now > most_at_once) most_at_once = now;
            if (std::this_thread::get_id() == caller) on_caller_thread = true;
            if (i % 50 == 0) std::this_thread::sleep_for(5ms);
            {
                // The lock, together with finish, makes order complete and visible to the test
                // thread once the jobs end.
                std::lock_guard lock(mutex);
                order.push_back(i);
            }
            --running;
        }));
    }
    // finish returns after every accepted job has run.
    worker.finish();
    std::vector<int> expected(200);
    for (int i = 0; i < 200; ++i) expected[i] = i;
    EXPECT_EQ(order, expected);
    EXPECT_EQ(most_at_once, 1);
    EXPECT_FALSE(on_caller_thread);
}

TEST(JobThreads, FinishingRunsEveryAcceptedJobAndRefusesLaterOnes) {
    JobThreads worker;
    std::atomic<int> done{0};
    for (int i = 0; i < 5; ++i) {
        worker.submit([&] {
            std::this_thread::sleep_for(10ms);
            ++done;
        });
    }
    worker.finish();
    EXPECT_EQ(done, 5);
    // After finish, submit returns false and the job never runs; calling finish a second time is
    // allowed.
    EXPECT_FALSE(worker.submit([&] { ++done; }));
    worker.finish();
    EXPECT_EQ(done, 5);
}

TEST(MainLoopQueue, WorkRunsOnTheLoopInTheOrderItWasPostedNeverInsidePost) {
    TestLoop loop;
    MainLoopQueue queue(loop.context());
    Deliveries deliveries;
    // Posted from the loop's own thread, yet it does not run until the loop iterates.
    queue.post([&] { deliveries.add("from the loop's thread"); });
    EXPECT_TRUE(deliveries.entries.empty());  // not run inside post
    std::vector<std::thread> posters;
    // Four threads post 250 items each, making 1001 items with the first one.
    for (int t = 0; t < 4; ++t) {
        posters.emplace_back([&, t] {
            for (int i = 0; i < 250; ++i) {
                queue.post([&, t, i] { deliveries.add(std::to_string(t) + ":" + std::to_string(i)); });
            }
        });
    }
    for (auto& poster : posters) poster.join();
    ASSERT_TRUE(loop.run_until([&] { return deliveries.entries.size() == 1001; }));
    EXPECT_EQ(deliveries.entries.front(), "from the loop's thread");
    // Each thread's work in the order that thread posted it.
    std::vector<int> next(4, 0);
    // Items from different threads may interleave, but each thread's items must keep their posting
    // order; the digit before ':' names the thread.
    for (std::size_t i = 1; i < deliveries.entries.size(); ++i) {
        const auto& entry = deliveries.entries[i];
        const int t = entry[0] - '0';
        EXPECT_EQ(std::stoi(entry.substr(2)), next[t]++) << entry;
    }
    EXPECT_TRUE(deliveries.all_on_loop_thread);
}

TEST(MainLoopQueue, TheLoopRunsOtherWorkWhileACommandWorks) {
    TestLoop loop;
    MainLoopQueue queue(loop.context());
    JobThreads worker;
    std::mutex mutex;
    std::condition_variable released;
    bool release = false;
    std::atomic<bool> job_done{false};
    // The job waits on the condition variable until the test releases it, which keeps the worker
    // busy while the loop runs.
    worker.submit([&] {
        std::unique_lock lock(mutex);
        released.wait(lock, [&] { return release; });
        job_done = true;
        queue.post([] {});
    });
    // A timer of the main loop fires while the job still works.
    bool timer_fired = false;
    // A 20 ms timer on the test's context; returning G_SOURCE_REMOVE makes it fire only once.
    GSource* timer = g_timeout_source_new(20);
    g_source_set_callback(timer, [](gpointer data) -> gboolean {
        *static_cast<bool*>(data) = true;
        return G_SOURCE_REMOVE;
    }, &timer_fired, nullptr);
    g_source_attach(timer, loop.context());
    // After attaching, the context holds the source, so the test's own reference can be dropped.
    g_source_unref(timer);
    ASSERT_TRUE(loop.run_until([&] { return timer_fired; }));
    // The timer fired while the job was still held, so the loop kept running during the job.
    EXPECT_FALSE(job_done);
    {
        std::lock_guard lock(mutex);
        // release is set under the mutex, so the waiting job cannot miss it between checking and
        // waiting.
        release = true;
    }
    released.notify_one();
    // finish waits for the job, so job_done is set by the time it returns.
    worker.finish();
    EXPECT_TRUE(job_done);
}

}  // namespace
}  // namespace ombrilane
