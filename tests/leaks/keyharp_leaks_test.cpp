// The real program under valgrind's leak check: a start, twenty notes played
// from the keypad, a close with Esc. Every block the program loses for good
// counts as an error, so the run must end with code 0 and nothing definitely
// lost; definite losses inside system libraries are listed, each with its
// reason, in tools/sanitizers/valgrind.supp.
#include "tests/support/e2e.h"
#include "tests/support/open_watch.h"
#include "tests/support/x_keys.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>


namespace keyharp {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr int kNotes = 20;
constexpr int kValgrindErrorExit = 99;

// Under valgrind, which runs one thread at a time, the program can read the
// keyboard tens of milliseconds late: the first keys are held 100 ms.
constexpr auto kHold = 100ms;

// The figures of valgrind's closing summaries, in bytes and errors; -1 when
// the log does not state one.
struct LeakSummary {
    long long definitely_lost = -1;
    long long indirectly_lost = -1;
    long long possibly_lost = -1;
    long long still_reachable = -1;
    long long suppressed = -1;
    long long errors = -1;
    bool all_freed = false;
};

long long figure(const std::string& log, const std::string& label)
{
    // "==123==    definitely lost: 1,024 bytes in 3 blocks"
    const std::regex pattern("== +" + label + ": ([0-9,]+) bytes");
    std::smatch match;
    if (!std::regex_search(log, match, pattern))
        return -1;
    std::string digits = match[1];
    std::erase(digits, ',');
    return std::stoll(digits);
}

LeakSummary read_summary(const std::string& log)
{
    LeakSummary s;
    s.all_freed = log.find("All heap blocks were freed -- no leaks are possible") != std::string::npos;
    s.definitely_lost = s.all_freed ? 0 : figure(log, "definitely lost");
    s.indirectly_lost = s.all_freed ? 0 : figure(log, "indirectly lost");
    s.possibly_lost = s.all_freed ? 0 : figure(log, "possibly lost");
    s.still_reachable = s.all_freed ? 0 : figure(log, "still reachable");
    s.suppressed = s.all_freed ? 0 : figure(log, "suppressed");
    std::smatch match;
    if (std::regex_search(log, match, std::regex("ERROR SUMMARY: ([0-9,]+) errors"))) {
        std::string digits = match[1];
        std::erase(digits, ',');
        s.errors = std::stoll(digits);
    }
    return s;
}

std::string read_file(const fs::path& path)
{
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class LeakCheck : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!e2e::require_display() || !e2e::require_pulse())
            GTEST_SKIP() << "no X display or sound server";
        const auto found = e2e::run("command -v valgrind");
        if (!found || found->empty()) {
            const char* services = std::getenv("KEYHARP_TEST_SERVICES");
            if (services && std::string(services) == "1")
                FAIL() << "valgrind is not installed";
            GTEST_SKIP() << "valgrind is not installed";
        }
        valgrind_ = found->substr(0, found->find('\n'));
        ASSERT_TRUE(e2e::set_num_lock(true)) << "Num Lock did not come on";
    }

    e2e::TempDir home_{"keyharp-leaks"};
    std::string valgrind_;
};

TEST_F(LeakCheck, StartTwentyNotesAndCloseLoseNothing)
{
    const fs::path log = home_.path() / "valgrind.log";
    auto keyharp = e2e::Child::start(
        valgrind_,
        {"--leak-check=full", "--show-leak-kinds=definite", "--errors-for-leak-kinds=definite",
         // A library's child that fails to exec ends with a copy of our heap
         // whose owning threads did not come along: not ours to judge.
         "--child-silent-after-fork=yes",
         "--error-exitcode=" + std::to_string(kValgrindErrorExit), "--num-callers=40",
         "--suppressions=" KEYHARP_VALGRIND_SUPPRESSIONS, "--gen-suppressions=all",
         "--log-file=" + log.string(), KEYHARP_EXE},
        {{"HOME", home_.path().string()}, {"XDG_CONFIG_HOME", ""}});
    ASSERT_TRUE(keyharp);
    const auto window = e2e::find_window("Keyharp", keyharp->pid(), 180s);
    ASSERT_TRUE(window) << "the Keyharp window did not show\n" << read_file(log);

    const fs::path sounds = home_.path() / "Desktop/raw";
    ASSERT_TRUE(fs::exists(sounds / "c4.wav")) << "no samples on the desktop";
    e2e::OpenWatch opens(sounds);
    ASSERT_TRUE(opens.watching());

    // Under valgrind the window shows long before the program is done with
    // its first paint; presses made while its main thread is busy are seen
    // only once already released, and such a tap is no press. So the first
    // note is pressed until it plays, and each later one waited for.
    ASSERT_TRUE(e2e::wait_until(
        [&] {
            e2e::press_keys({"3", std::to_string(e2e::kKeypadKeycodes[1])}, kHold);
            return e2e::wait_until([&] { return !opens.opened().empty(); }, 5s);
        },
        180s))
        << "no note played";
    const size_t first = opens.opened().size();
    for (int note = 1; note < kNotes; ++note) {
        const size_t before = opens.opened().size();
        // Held until its note plays: valgrind's one thread at a time can
        // leave a poll later than any fixed hold.
        EXPECT_TRUE(e2e::hold_until(std::to_string(e2e::kKeypadKeycodes[1 + note % 7]),
                                    [&] { return opens.opened().size() > before; }, 30s))
            << "note " << note + 1 << " did not play";
    }
    // Let the last notes sound into the close, and any stray open show.
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(opens.opened().size(), first + kNotes - 1);

    const std::string id = std::to_string(*window);
    ASSERT_TRUE(e2e::wait_until(
        [&] { return e2e::run("xdotool windowactivate --sync " + id + " 2>/dev/null"); }, 30s));
    e2e::run("xdotool key Escape");
    const auto code = keyharp->wait(300s);

    const std::string text = read_file(log);
    const LeakSummary summary = read_summary(text);
    std::cout << "valgrind: definitely lost " << summary.definitely_lost << " B, indirectly lost "
              << summary.indirectly_lost << " B, possibly lost " << summary.possibly_lost
              << " B, still reachable " << summary.still_reachable << " B, suppressed "
              << summary.suppressed << " B, errors " << summary.errors << "\n";

    ASSERT_TRUE(code) << "the program did not end after Esc";
    EXPECT_NE(*code, kValgrindErrorExit) << "valgrind found errors\n" << text;
    EXPECT_EQ(*code, 0);
    EXPECT_EQ(summary.definitely_lost, 0) << text;
    EXPECT_EQ(summary.errors, 0);
}

}  // namespace
}  // namespace keyharp
