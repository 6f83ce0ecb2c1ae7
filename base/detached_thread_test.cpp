#include "base/detached_thread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace keyharp {
namespace {

// Many short threads started back to back, as presses start them: every one
// runs its function. (A thread that never ran would leave the count short.)
TEST(DetachedThread, EveryThreadStartedRuns)
{
    struct Count {
        std::mutex lock;
        std::condition_variable changed;
        int ran = 0;
    };
    static Count count;  // outlives threads still ending after the test
    constexpr int kThreads = 2000;
    int started = 0;
    for (int i = 0; i < kThreads; ++i) {
        started += start_detached_thread([] {
            {
                std::lock_guard hold(count.lock);
                ++count.ran;
            }
            count.changed.notify_all();
        }) ? 1 : 0;
    }
    EXPECT_EQ(started, kThreads);
    std::unique_lock hold(count.lock);
    EXPECT_TRUE(count.changed.wait_for(hold, std::chrono::seconds(60), [&] { return count.ran == started; }))
        << count.ran << " of " << started << " threads ran";
}

}  // namespace
}  // namespace keyharp
