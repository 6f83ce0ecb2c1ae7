// The real program under a thousand key presses in about fifteen seconds,
// typed through the X server as xdotool types them, hundreds of notes
// overlapping. Every press the server saw held for four poll periods or more
// (twice what an on-time poll needs: a thousand handler threads share the
// CPU and delay the ticks) must become
// exactly one note: each note reads its sample once, which an inotify watch
// on the sound folder counts. Memory must come back down once the notes end.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "tests/support/keyharp_kit.h"
#include "tests/support/open_watch.h"
#include "tests/support/x_keys.h"
#include "tests/support/e2e.h"

namespace keyharp {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using faults::kKeypad;
using Clock = std::chrono::steady_clock;

constexpr int presses = 1000;
#ifndef KEYHARP_SANITIZED
constexpr auto period = 15ms;  // one new press every poll period and a half
constexpr auto hold = 60ms;    // so about four keys are down at any time, each up 45 ms
constexpr long seen_hold_ms = 40;  // four poll periods: a tick even 20 ms late sees it down
constexpr long lost_allowed_per_mille = 0;
constexpr bool check_memory = true;
#else
// A sanitized program runs several times slower and its ticks come late, now
// and then by more than any hold that still leaves the key up long enough to
// be re-armed: presses are held longer and one in a hundred may go unseen.
// Its allocator holds freed memory back on purpose (quarantine, shadow), so
// memory is reported, not checked. Exact counts are the plain build's check.
constexpr auto period = 20ms;
constexpr auto hold = 80ms;
constexpr long seen_hold_ms = 60;
constexpr long lost_allowed_per_mille = 10;
constexpr bool check_memory = false;
#endif
// A guard against memory that grows without bound, not a measure: a thousand
// voices of 2 s at 44.1 kHz stereo float would be about 700 MB if none were
// ever freed.
constexpr long growth_limit_kb = 64 * 1024;

TEST(KeyharpLoad, ThousandOverlappingPressesEachPlayOnceAndMemoryComesBack)
{
    if (!e2e::require_display() || !e2e::require_pulse())
        GTEST_SKIP() << "no X display or sound server";
    ASSERT_TRUE(e2e::set_num_lock(true));

    e2e::TempDir root("keyharp-load");
    const fs::path home = root.path() / "home";
    fs::create_directories(home);
    const fs::path sound_folder = home / "Desktop/raw";
    const fs::path program = faults::copy_program(root.path() / "program");
    auto keyharp = e2e::Child::start(program.string(), {}, faults::program_env(home));
    ASSERT_TRUE(keyharp);
    const auto window = e2e::find_window("Keyharp", keyharp->pid(), 20s);
    ASSERT_TRUE(window) << "the window did not show";
    ASSERT_TRUE(fs::exists(sound_folder / "c1.wav"));

    // The letter c: keypad 1..7 then play c1..c7, all of which exist.
    e2e::press_keys({"3"});
    // Idle: after the start-up banner's thread has ended.
    std::this_thread::sleep_for(3s);
    const long idle_kb = faults::status_kb(keyharp->pid(), "VmRSS");
    ASSERT_GT(idle_kb, 0);

    e2e::OpenWatch watch(sound_folder);
    ASSERT_TRUE(watch.watching());
    auto log = faults::RawKeyLog::start();
    ASSERT_TRUE(log);
    std::vector<int> keys;
    for (int i = 0; i < presses; ++i)
        keys.push_back(kKeypad[1 + i % 7]);
    const auto began = Clock::now();
    faults::press_keys(keys, period, hold);
    const double typing_s = std::chrono::duration<double>(Clock::now() - began).count();
    log->stop();

    long seen = 0, total = 0, shortest = -1;
    for (const auto& press : log->presses()) {
        if (std::find(std::begin(kKeypad) + 1, std::end(kKeypad), press.keycode) == std::end(kKeypad))
            continue;
        ++total;
        if (press.held_ms && *press.held_ms >= seen_hold_ms)
            ++seen;
        if (press.held_ms && (shortest < 0 || *press.held_ms < shortest))
            shortest = *press.held_ms;
    }
    ASSERT_EQ(total, presses) << "the X server did not get every press that was typed";

    // The handlers run on threads of their own: give the last ones time.
    e2e::wait_until([&] { return static_cast<long>(watch.opened().size()) >= seen; }, 10s);
    std::this_thread::sleep_for(500ms);
    const long notes = static_cast<long>(watch.opened().size());
    ASSERT_FALSE(watch.overflowed());
    ASSERT_FALSE(keyharp->wait(0ms).has_value()) << "the program ended under load";
    EXPECT_GE(notes, seen - seen * lost_allowed_per_mille / 1000)
        << "presses held " << seen_hold_ms << " ms or more were lost";
    EXPECT_LE(notes, total) << "more notes than presses";

    // Every note has ended (each lasts about 2 s) and freed its voice: memory
    // comes back down within a generous limit. Sanitized builds keep freed
    // memory back, so there the notes are given 5 s and memory is reported.
    if (check_memory) {
        e2e::wait_until([&] {
            const long now_kb = faults::status_kb(keyharp->pid(), "VmRSS");
            return now_kb > 0 && now_kb < idle_kb + growth_limit_kb;
        }, 30s);
    } else {
        std::this_thread::sleep_for(5s);
    }
    const long after_kb = faults::status_kb(keyharp->pid(), "VmRSS");
    const long peak_kb = faults::status_kb(keyharp->pid(), "VmHWM");
    std::printf("load: %ld presses typed in %.1f s (%ld held >= %ld ms, shortest %ld ms), %ld notes; "
                "RSS idle %ld kB, peak %ld kB, after the notes ended %ld kB\n",
                total, typing_s, seen, seen_hold_ms, shortest, notes, idle_kb, peak_kb, after_kb);
    ::testing::Test::RecordProperty("rss_idle_kb", std::to_string(idle_kb));
    ::testing::Test::RecordProperty("rss_peak_kb", std::to_string(peak_kb));
    ::testing::Test::RecordProperty("rss_after_kb", std::to_string(after_kb));
    ASSERT_GT(after_kb, 0);
    if (check_memory) {
        EXPECT_LT(after_kb, idle_kb + growth_limit_kb);
    }

    ASSERT_TRUE(faults::close_with_escape(*window));
    EXPECT_EQ(keyharp->wait(10s), std::optional<int>(0));
}

}  // namespace
}  // namespace keyharp
