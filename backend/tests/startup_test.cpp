/*
 * Tests start_program, which runs prepare_shell, then build_context on a thread of its own with a
 * chosen stack size, then run_application, and returns the exit code. A failure to create the
 * thread, an exception from the build, or an error from the run each write one newline-ended
 * message to the error stream and give exit code 101.
 */
#include "app/startup.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace ombrilane {
namespace {

// Gives the stack size the build step sees on its own thread. It stays 0 if the thread's
// attributes cannot be read.
std::size_t stack_seen_by_build(std::size_t stack_bytes) {
    std::size_t stack_size = 0;
    StartupSteps steps;
    steps.build_context = [&] {
        pthread_attr_t attributes;
        if (pthread_getattr_np(pthread_self(), &attributes) != 0) return;
        pthread_attr_getstacksize(&attributes, &stack_size);
        pthread_attr_destroy(&attributes);
    };
    std::ostringstream errors;
    EXPECT_EQ(start_program(steps, errors, stack_bytes), 0);
    return stack_size;
}

// kStartupStackBytes is pinned at 8 MiB, so changing it means changing this test too.
TEST(Startup, TheStartUpThreadGetsTheStackItIsGiven) {
    static_assert(kStartupStackBytes == 8388608);
    // Eight MiB is also a common default, so a larger size shows the setting is honoured.
    // (The C library may hand a thread a cached stack that is larger than asked.)
    EXPECT_GE(stack_seen_by_build(4 * kStartupStackBytes), 4 * kStartupStackBytes);
    EXPECT_GE(stack_seen_by_build(kStartupStackBytes), kStartupStackBytes);
}

// Checks the order of the steps, that the build runs exactly once, and that it runs away from the
// calling thread.
TEST(Startup, BuildsTheContextOnceOnAThreadWithAnEightMebibyteStack) {
    std::vector<std::string> order;
    std::size_t stack_size = 0;
    bool on_own_thread = false;
    int builds = 0;
    const pthread_t main_thread = pthread_self();

    StartupSteps steps;
    steps.prepare_shell = [&] { order.push_back("prepare"); };
    steps.build_context = [&] {
        ++builds;
        order.push_back("build");
        // The build is compared with the thread that called start_program, which shows it runs on
        // a thread of its own.
        on_own_thread = !pthread_equal(pthread_self(), main_thread);
        pthread_attr_t attributes;
        ASSERT_EQ(pthread_getattr_np(pthread_self(), &attributes), 0);
        pthread_attr_getstacksize(&attributes, &stack_size);
        pthread_attr_destroy(&attributes);
    };
    steps.run_application = [&]() -> Result<void> {
        order.push_back("run");
        return {};
    };

    std::ostringstream errors;
    EXPECT_EQ(start_program(steps, errors), 0);
    EXPECT_EQ(order, (std::vector<std::string>{"prepare", "build", "run"}));
    EXPECT_EQ(builds, 1);
    EXPECT_TRUE(on_own_thread);
    EXPECT_GE(stack_size, std::size_t{8388608});
    EXPECT_EQ(errors.str(), "");
}

// One failing start: the stack to ask for, whether the build throws, whether the run fails, how
// the message must begin, and whether run_application is reached.
struct FailureCase {
    const char* name;
    std::size_t stack_bytes;
    bool build_throws;
    bool run_fails;
    std::string expected_start;
    bool runs_application;
};

// Names the case in test listings and failures, in place of its bytes.
void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class StartupFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(StartupFailure, WritesItsMessageAndExitsWith101) {
    const FailureCase& c = GetParam();
    bool ran = false;
    StartupSteps steps;
    steps.build_context = [&] {
        // Any exception from the build becomes the "panicked" message, and the run is skipped.
        if (c.build_throws) throw std::bad_alloc();
    };
    steps.run_application = [&]() -> Result<void> {
        ran = true;
        // The run's error text is appended after "error while running the application: ".
        if (c.run_fails) return failure("cannot open the display :99");
        return {};
    };
    std::ostringstream errors;
    // All three failures share exit code 101; only the message tells them apart.
    EXPECT_EQ(start_program(steps, errors, c.stack_bytes), 101);
    EXPECT_TRUE(errors.str().starts_with(c.expected_start)) << errors.str();
    EXPECT_TRUE(errors.str().ends_with("\n"));
    // Only the run failure reaches run_application. A thread that was never created, or a build
    // that threw, stops before it.
    EXPECT_EQ(ran, c.runs_application);
}

// The last argument names each instance after its case, for example StartupFailure/ContextFaults.
INSTANTIATE_TEST_SUITE_P(
    ThreeMessages, StartupFailure,
    ::testing::Values(
        // No system can give a thread a stack of half the address space.
        FailureCase{"ThreadNotCreated", std::size_t{1} << 62, false, false,
                    "unable to create thread with 8MiB stack: ", false},
        FailureCase{"ContextFaults", kStartupStackBytes, true, false,
                    "the generated application context panicked during creation\n", false},
        FailureCase{"ApplicationFails", kStartupStackBytes, false, true,
                    "error while running the application: cannot open the display :99\n", true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ombrilane
