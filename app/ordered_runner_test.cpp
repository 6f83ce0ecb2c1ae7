#include "app/ordered_runner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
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
        // From a thread that holds no turn: gives away no handler's turn.
        OrderedThreadRunner::end_turn();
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
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < give_up) {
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

// A handler that gives up its turn and then blocks holds up none of the
// handlers behind it; one that blocks before giving it up holds them all.
std::mutex g_gate_lock;
std::condition_variable g_gate_changed;
bool g_gate_open = false;

void wait_for_gate()
{
    std::unique_lock hold(g_gate_lock);
    g_gate_changed.wait(hold, [] { return g_gate_open; });
}

void open_gate()
{
    {
        std::lock_guard guard(g_gate_lock);
        g_gate_open = true;
    }
    g_gate_changed.notify_all();
}

void record_then_block(int32_t id)
{
    {
        std::lock_guard guard(g_lock);
        g_order.push_back(id);
    }
    if (id == 0) {
        OrderedThreadRunner::end_turn();
        OrderedThreadRunner::end_turn();  // a second call gives away nobody else's turn
        wait_for_gate();
    }
}

std::vector<int32_t> recorded()
{
    std::lock_guard guard(g_lock);
    return g_order;
}

TEST(OrderedThreadRunner, AHandlerThatGaveUpItsTurnHoldsUpNobody)
{
    g_order.clear();
    g_gate_open = false;
    OrderedThreadRunner runner;
    for (int32_t id = 0; id < 4; ++id)
        runner.start_thread(record_then_block, id);
    // The first handler stays blocked until the end: the others must get by it.
    for (int i = 0; i < 5000 && recorded().size() < 4; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(recorded(), (std::vector<int32_t>{0, 1, 2, 3}));
    open_gate();
    runner.wait_idle();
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
