// End to end: keys typed into another client's window reach handlers through
// the X11 reader, the polling table and a Qt timer, as in the program.

#include <QCoreApplication>
#include <QEventLoop>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>

#include "hotkeys/hotkey_table.h"
#include "hotkeys/poll_timer_qt.h"
#include "tests/support/detached_runner.h"
#include "hotkeys/keyboard_x11.h"
#include "tests/support/x11_test_support.h"
#include "tests/support/x_keys.h"

namespace keyharp {
namespace {

using testing::X11Session;
using testing::xdotool;

constexpr int kKeycodeKeypad1 = 87;  // KP_End / KP_1 on the default map

std::atomic<int> g_digit3{0};
std::atomic<int> g_keypad1{0};
std::atomic<int> g_end{0};

void on_digit3(int32_t) { ++g_digit3; }
void on_keypad1(int32_t) { ++g_keypad1; }
void on_end(int32_t) { ++g_end; }

// Passes readings through and counts ticks, so waits are measured in polls.
class TickCountingReader final : public KeyboardReader {
public:
    explicit TickCountingReader(std::unique_ptr<KeyboardReader> inner) : inner_(std::move(inner)) {}
    void read_all(KeySnapshot& out) override
    {
        inner_->read_all(out);
        ++ticks;
    }
    int quiet_until_readable() override { return inner_->quiet_until_readable(); }
    int ticks = 0;

private:
    std::unique_ptr<KeyboardReader> inner_;
};

// The program's Qt timer, counting the times the table let it go quiet: the
// table does so only with every key up and every entry back at idle, so a
// second firing of a press would have happened before.
class QuietCountingTimer final : public PollTimer {
public:
    void start(int period_ms, std::function<void()> tick) override
    {
        inner_->start(period_ms, std::move(tick));
    }
    bool skip_ticks_until_readable(int fd) override
    {
        ++quiet;
        return inner_->skip_ticks_until_readable(fd);
    }
    int quiet = 0;

private:
    std::unique_ptr<PollTimerQt> inner_ = std::make_unique<PollTimerQt>();
};

// Starts real detached threads, and counts the starts on the polling thread.
class CountingRunner final : public HandlerRunner {
public:
    void start_thread(HotkeyHandler handler, int32_t id) override
    {
        ++started[id];
        inner_.start_thread(handler, id);
    }
    void call_direct(HotkeyHandler handler, int32_t id) override { inner_.call_direct(handler, id); }
    std::map<int32_t, int> started;

private:
    DetachedThreadRunner inner_;
};

using e2e::HeldKey;

class HotkeysEndToEndTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        static int argc = 1;
        static char name[] = "keyharp_hotkeys_e2e_test";
        static char* argv[] = {name, nullptr};
        if (QCoreApplication::instance() == nullptr)
            new QCoreApplication(argc, argv);  // lives until the process ends
    }

    void SetUp() override
    {
        KEYHARP_REQUIRE_DISPLAY();
        g_digit3 = 0;
        g_keypad1 = 0;
        g_end = 0;
        session = X11Session::open();
        ASSERT_TRUE(session);
        window = session->create_focused_window();
        ASSERT_NE(window, 0u);
        ASSERT_EQ(session->focused_window(), window);
        auto x11 = KeyboardReaderX11::create();
        ASSERT_TRUE(x11);
        reader = std::make_unique<TickCountingReader>(std::move(x11));
        table = std::make_unique<HotkeyTable>(*reader, timer, runner);
    }

    void TearDown() override { table.reset(); }

    // Runs the event loop, and with it the polls, until done() or a generous
    // deadline that only a broken build reaches.
    bool run_until(const std::function<bool()>& done)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        return true;
    }
    bool run_ticks(int count)
    {
        const int target = reader->ticks + count;
        return run_until([&] { return reader->ticks >= target; });
    }
    // Runs until the table next lets the timer go quiet.
    bool run_until_quiet()
    {
        const int target = timer.quiet + 1;
        return run_until([&] { return timer.quiet >= target; });
    }

    std::unique_ptr<X11Session> session;
    unsigned long window = 0;
    std::unique_ptr<TickCountingReader> reader;
    QuietCountingTimer timer;
    CountingRunner runner;
    std::unique_ptr<HotkeyTable> table;
};

TEST_F(HotkeysEndToEndTest, DigitPressedInAnotherWindowFiresItsEntryOnce)
{
    const int32_t id = table->register_hotkey(on_digit3, 51);
    ASSERT_EQ(id, 1000001);
    // Nothing is pressed, so the poll goes quiet; the press must wake it.
    ASSERT_TRUE(run_until_quiet());
    HeldKey key("3");
    ASSERT_TRUE(key.ok());
    ASSERT_TRUE(run_until([] { return g_digit3 > 0; }));
    EXPECT_EQ(session->focused_window(), window);
    key.release();
    ASSERT_TRUE(run_until_quiet());
    EXPECT_EQ(runner.started[id], 1);
    EXPECT_EQ(g_digit3, 1);
}

TEST_F(HotkeysEndToEndTest, HeldKeyFiresOnceAndAgainAfterARelease)
{
    const int32_t id = table->register_hotkey(on_digit3, 51);
    {
        HeldKey key("3");
        ASSERT_TRUE(key.ok());
        ASSERT_TRUE(run_until([] { return g_digit3 > 0; }));
        // The poll keeps ticking while the key is down.
        ASSERT_TRUE(run_ticks(30));
        EXPECT_EQ(runner.started[id], 1);
    }
    ASSERT_TRUE(run_until_quiet());
    HeldKey again("3");
    ASSERT_TRUE(again.ok());
    ASSERT_TRUE(run_until([] { return g_digit3 > 1; }));
    EXPECT_EQ(runner.started[id], 2);
}

struct NumLockCase {
    bool num_lock;
    int keypad1_fires;  // entry 97
    int end_fires;  // entry 35, the same key with Num Lock off
};

void PrintTo(const NumLockCase& c, std::ostream* os)
{
    *os << (c.num_lock ? "Num Lock on" : "Num Lock off");
}

class NumLockEndToEndTest : public HotkeysEndToEndTest,
                            public ::testing::WithParamInterface<NumLockCase> {};

TEST_P(NumLockEndToEndTest, KeypadEntryFiresOnlyWithNumLockOn)
{
    const NumLockCase& c = GetParam();
    ASSERT_TRUE(session->set_num_lock(c.num_lock));
    const int32_t keypad1 = table->register_hotkey(on_keypad1, 97);
    const int32_t end = table->register_hotkey(on_end, 35);
    {
        HeldKey key(std::to_string(kKeycodeKeypad1));
        ASSERT_TRUE(key.ok());
        // One of the two entries fires: the press has been seen either way.
        ASSERT_TRUE(run_until([&] { return !runner.started.empty(); }));
    }
    ASSERT_TRUE(run_until_quiet());
    EXPECT_EQ(runner.started[keypad1], c.keypad1_fires);
    EXPECT_EQ(runner.started[end], c.end_fires);
    ASSERT_TRUE(run_until([&] { return g_keypad1 + g_end == c.keypad1_fires + c.end_fires; }));
}

INSTANTIATE_TEST_SUITE_P(Keypad, NumLockEndToEndTest,
                         ::testing::Values(NumLockCase{true, 1, 0}, NumLockCase{false, 0, 1}),
                         [](const ::testing::TestParamInfo<NumLockCase>& p) {
                             return std::string(p.param.num_lock ? "NumLockOn" : "NumLockOff");
                         });

}  // namespace
}  // namespace keyharp
