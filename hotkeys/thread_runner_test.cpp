/*
 * Checks both ways a DetachedThreadRunner runs a handler. The handler is a plain function with no
 * state of its own, so it leaves its id and thread in a global under a mutex. Each test reads that
 * record and clears it, so that the next one starts without a call.
 */
#include "hotkeys/thread_runner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace keyharp {
namespace {

std::mutex g_mutex;
std::condition_variable g_ran;
std::optional<std::pair<int32_t, std::thread::id>> g_call;

void record_handler(int32_t id)
{
    std::lock_guard lock(g_mutex);
    g_call = {id, std::this_thread::get_id()};
    g_ran.notify_all();
}

std::optional<std::pair<int32_t, std::thread::id>> wait_for_call()
{
    std::unique_lock lock(g_mutex);
    // The predicate is tested before sleeping, so a handler that finished first is not missed.
    // After ten seconds the result stays empty and the test fails instead of hanging.
    g_ran.wait_for(lock, std::chrono::seconds(10), [] { return g_call.has_value(); });
    auto call = g_call;
    g_call.reset();
    return call;
}

TEST(DetachedThreadRunnerTest, ThreadModeRunsTheHandlerWithTheIdOnAnotherThread)
{
    DetachedThreadRunner runner;
    runner.start_thread(record_handler, 1000007);
    const auto call = wait_for_call();
    ASSERT_TRUE(call.has_value());
    EXPECT_EQ(call->first, 1000007);
    EXPECT_NE(call->second, std::this_thread::get_id());
}

TEST(DetachedThreadRunnerTest, DirectModeHasRunTheHandlerOnThisThreadWhenItReturns)
{
    DetachedThreadRunner runner;
    runner.call_direct(record_handler, 1000003);
    std::lock_guard lock(g_mutex);
    ASSERT_TRUE(g_call.has_value());
    EXPECT_EQ(g_call->first, 1000003);
    EXPECT_EQ(g_call->second, std::this_thread::get_id());
    g_call.reset();
}

}  // namespace
}  // namespace keyharp
