#include "app/ordered_runner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace keyharp {
namespace {

std::mutex g_lock;
std::vector<int32_t> g_order;
int g_running = 0;
int g_most_running = 0;

// The first handler dawdles, so any later thread that does not wait its turn
// gets in ahead of it.
void record(int32_t id)
{
    {
        std::lock_guard guard(g_lock);
        g_most_running = std::max(g_most_running, ++g_running);
    }
    if (id == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    std::lock_guard guard(g_lock);
    g_order.push_back(id);
    --g_running;
}

TEST(OrderedThreadRunner, HandlersRunInTheOrderTheyFired)
{
    g_order.clear();
    OrderedThreadRunner runner;
    std::vector<int32_t> fired;
    for (int32_t id = 0; id < 40; ++id) {
        runner.start_thread(record, id);
        fired.push_back(id);
    }
    runner.wait_idle();
    std::lock_guard guard(g_lock);
    EXPECT_EQ(g_order, fired);
    EXPECT_EQ(g_most_running, 1);
}

TEST(OrderedThreadRunner, HandlersOutliveTheRunner)
{
    g_order.clear();
    {
        OrderedThreadRunner runner;
        runner.start_thread(record, 0);
        runner.start_thread(record, 1);
    }
    for (int i = 0; i < 500; ++i) {
        {
            std::lock_guard guard(g_lock);
            if (g_order.size() == 2)
                break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    std::lock_guard guard(g_lock);
    EXPECT_EQ(g_order, (std::vector<int32_t>{0, 1}));
}

TEST(OrderedThreadRunner, DirectCallRunsBeforeReturning)
{
    g_order.clear();
    OrderedThreadRunner runner;
    runner.call_direct(record, 7);
    std::lock_guard guard(g_lock);
    EXPECT_EQ(g_order, std::vector<int32_t>{7});
}

}  // namespace
}  // namespace keyharp
