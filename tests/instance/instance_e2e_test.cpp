// The real program started more than once in one user session: one runs,
// with one window; a later start brings that window forward and ends with
// code 0, having written and removed nothing; a note sounds once; the close
// leaves nothing behind, and a kill blocks no later start. Each test has its
// own home, runtime folder and copy of the program.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "tests/support/keyharp_kit.h"
#include "tests/support/sound_kit.h"
#include "tests/support/e2e.h"
#include "tests/support/open_watch.h"
#include "tests/support/x_display.h"
#include "tests/support/x_keys.h"

namespace keyharp {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr auto hang_guard = 10s;  // for what takes well under a second
constexpr int audible = 400;      // 16-bit units; the samples peak in the thousands

// Every entry under folder with what a write or a removal would change: its
// inode, size and modification time (a folder's changes when an entry is
// made or removed in it).
using TreeState = std::map<std::string, std::tuple<ino_t, off_t, long long>>;

TreeState tree_state(const fs::path& folder)
{
    TreeState state;
    auto note = [&](const fs::path& path) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) == 0)
            state[path.string()] = {info.st_ino, info.st_size,
                                    info.st_mtim.tv_sec * 1'000'000'000LL + info.st_mtim.tv_nsec};
    };
    note(folder);
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        note(it->path());
    return state;
}

std::vector<unsigned long> visible_keyharp_windows()
{
    std::vector<unsigned long> windows;
    const auto out = e2e::run("xdotool search --all --onlyvisible --name '^Keyharp$' 2>/dev/null");
    if (!out)
        return windows;
    std::size_t at = 0;
    while (at < out->size()) {
        const std::size_t end = out->find('\n', at);
        const std::string line = out->substr(at, end - at);
        if (!line.empty())
            windows.push_back(std::stoul(line));
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    return windows;
}

std::optional<unsigned long> active_window()
{
    const auto out = e2e::run("xdotool getactivewindow 2>/dev/null");
    if (!out || out->empty())
        return std::nullopt;
    return std::stoul(*out);
}

// Holds 3 and keypad 5 until c5 is heard at the monitor.
bool play_c5(sound_kit::MonitorRecorder& recorder)
{
    const e2e::HeldKey letter("3");
    const std::size_t from = recorder.frames();
    return e2e::hold_until(std::to_string(e2e::kKeypadKeycodes[5]),
                           [&] { return recorder.first_above(from, SIZE_MAX, audible).has_value(); });
}

class KeyharpInstances : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!e2e::require_display() || !e2e::require_pulse())
            GTEST_SKIP() << "no X display or sound server";
        ASSERT_TRUE(e2e::set_num_lock(true));
        fs::create_directories(home() / "Desktop");
        fs::create_directory(runtime());
        fs::permissions(runtime(), fs::perms::owner_all, fs::perm_options::replace);
        program_ = faults::copy_program(root_.path() / "program");
    }

    fs::path home() const { return root_.path() / "home"; }
    fs::path sound_folder() const { return home() / "Desktop/raw"; }
    fs::path runtime() const { return root_.path() / "runtime"; }

    std::map<std::string, std::string> env(const fs::path& runtime_folder = {}) const
    {
        auto env = faults::program_env(home());
        env["XDG_RUNTIME_DIR"] = (runtime_folder.empty() ? runtime() : runtime_folder).string();
        return env;
    }

    // Keyharp started, its window shown and its samples on the desktop;
    // nullopt when either did not come.
    std::optional<unsigned long> start_shown(std::optional<e2e::Child>& child) const
    {
        child.emplace(start());
        const auto window = e2e::find_window("Keyharp", child->pid(), 20s);
        if (!window || !fs::exists(sound_folder() / "c5.wav"))
            return std::nullopt;
        return window;
    }

    e2e::Child start() const
    {
        auto child = e2e::Child::start(program_.string(), {}, env());
        EXPECT_TRUE(child);
        return std::move(*child);
    }

    // A start run to its end from a shell: its exit code and its stderr.
    std::pair<std::optional<int>, std::string> start_to_the_end(const std::string& args,
                                                                const fs::path& runtime_folder = {}) const
    {
        // env takes its -u options before any assignment.
        std::string unset;
        std::string set;
        for (const auto& [key, value] : env(runtime_folder)) {
            if (value.empty())
                unset += " -u " + key;
            else
                set += " " + key + "=" + e2e::shell_quoted(value);
        }
        std::string command = "env" + unset + set;
        command += " timeout 10 " + e2e::shell_quoted(program_.string()) + " " + args +
                   " 2>&1 >/dev/null; echo \"exit=$?\"";
        const auto out = e2e::run(command);
        if (!out)
            return {std::nullopt, {}};
        const auto at = out->rfind("exit=");
        if (at == std::string::npos)
            return {std::nullopt, *out};
        return {std::stoi(out->substr(at + 5)), out->substr(0, at)};
    }

    e2e::TempDir root_{"keyharp-instances"};
    fs::path program_;
};

// Two starts at the same moment: one ends at once with code 0, the other
// shows the one window.
TEST_F(KeyharpInstances, TwoStartsAtOnceGiveOneWindow)
{
    std::optional<e2e::Child> a = start();
    std::optional<e2e::Child> b = start();
    std::optional<int> a_code;
    std::optional<int> b_code;
    ASSERT_TRUE(e2e::wait_until(
        [&] {
            a_code = a->wait(0ms);
            b_code = b->wait(0ms);
            return a_code || b_code;
        },
        hang_guard))
        << "neither start ended";
    EXPECT_TRUE(!a_code || !b_code) << "both ended";
    EXPECT_EQ(a_code ? a_code : b_code, std::optional<int>(0));
    e2e::Child& running = a_code ? *b : *a;
    const auto window = e2e::find_window("Keyharp", running.pid(), 20s);
    ASSERT_TRUE(window) << "the remaining start showed no window";
    EXPECT_EQ(visible_keyharp_windows(), std::vector<unsigned long>{*window});
    EXPECT_EQ(running.wait(0ms), std::nullopt);
    ASSERT_TRUE(faults::close_with_escape(*window));
    EXPECT_EQ(running.wait(hang_guard), std::optional<int>(0));
}

// A later start while Keyharp plays: the running window comes to the front,
// the start says so (and that its --keyboard does not apply) and ends with 0;
// nothing on the desktop, beside the program or in the runtime folder was
// written or removed; a note then sounds once; the close leaves nothing.
TEST_F(KeyharpInstances, ALaterStartBringsTheWindowForwardAndTouchesNothing)
{
    auto display = e2e::open_display();
    ASSERT_TRUE(display);
    auto recorder = sound_kit::MonitorRecorder::start();
    ASSERT_TRUE(recorder && recorder->wait_for_data(10s));
    std::optional<e2e::Child> first;
    const auto window = start_shown(first);
    ASSERT_TRUE(window) << "the window or the samples did not come";
    const unsigned long other = e2e::focus_own_window(display.get());
    ASSERT_NE(other, 0UL);
    ASSERT_EQ(active_window(), std::optional<unsigned long>(other));

    const TreeState before = tree_state(root_.path());
    const auto [code, stderr_text] = start_to_the_end("--keyboard=evdev");
    EXPECT_EQ(code, std::optional<int>(0)) << stderr_text;
    EXPECT_NE(stderr_text.find("already running"), std::string::npos) << stderr_text;
    EXPECT_NE(stderr_text.find("--keyboard changes nothing"), std::string::npos) << stderr_text;
    EXPECT_TRUE(tree_state(root_.path()) == before) << "the later start wrote or removed something";
    // Only this user may ring: the doorbell is the user's alone.
    EXPECT_EQ(fs::status(runtime() / "keyharp.socket").permissions() & (fs::perms::group_all | fs::perms::others_all),
              fs::perms::none);

    EXPECT_TRUE(e2e::wait_until([&] { return active_window() == window; }, hang_guard))
        << "the running window was not brought to the front";
    EXPECT_EQ(visible_keyharp_windows(), std::vector<unsigned long>{*window});
    EXPECT_EQ(first->wait(0ms), std::nullopt) << "the running Keyharp ended";

    // One note, read from its file once and heard at the monitor.
    e2e::OpenWatch watch(sound_folder());
    ASSERT_TRUE(watch.watching());
    ASSERT_TRUE(play_c5(*recorder)) << "the note was not heard";
    std::this_thread::sleep_for(300ms);  // time for a second reading of it to show
    EXPECT_EQ(watch.opened(), std::vector<std::string>{"c5.wav"});

    ASSERT_TRUE(faults::close_with_escape(*window));
    EXPECT_EQ(first->wait(hang_guard), std::optional<int>(0));
    EXPECT_FALSE(fs::exists(sound_folder())) << "the samples stayed";
    EXPECT_TRUE(fs::is_empty(runtime())) << "the claim's files stayed";
}

// A start from another runtime folder (su, ssh, a second seat) on the same
// desktop finds the sound folder claimed: it ends with 0 having written and
// removed nothing there, and the first plays on; the first's close leaves
// nothing behind.
TEST_F(KeyharpInstances, AStartFromAnotherSessionOnTheSameDesktopTouchesNothing)
{
    auto recorder = sound_kit::MonitorRecorder::start();
    ASSERT_TRUE(recorder && recorder->wait_for_data(10s));
    std::optional<e2e::Child> first;
    const auto window = start_shown(first);
    ASSERT_TRUE(window) << "the window or the samples did not come";

    const fs::path other_runtime = root_.path() / "other-runtime";
    fs::create_directory(other_runtime);
    fs::permissions(other_runtime, fs::perms::owner_all, fs::perm_options::replace);
    const TreeState before = tree_state(home());
    const auto [code, stderr_text] = start_to_the_end("", other_runtime);
    EXPECT_EQ(code, std::optional<int>(0)) << stderr_text;
    EXPECT_NE(stderr_text.find("already running"), std::string::npos) << stderr_text;
    EXPECT_TRUE(tree_state(home()) == before) << "the other start wrote or removed something on the desktop";
    EXPECT_EQ(visible_keyharp_windows(), std::vector<unsigned long>{*window});

    // The first still plays.
    EXPECT_TRUE(play_c5(*recorder)) << "the first went silent";
    ASSERT_TRUE(faults::close_with_escape(*window));
    EXPECT_EQ(first->wait(hang_guard), std::optional<int>(0));
    EXPECT_FALSE(fs::exists(sound_folder())) << "the samples stayed";
}

// The first is killed: its lock file and socket stay, the next start runs at
// once and holds the claim itself (a start after it ends with 0).
TEST_F(KeyharpInstances, AStartRightAfterAKillRuns)
{
    {
        e2e::Child killed = start();
        ASSERT_TRUE(e2e::find_window("Keyharp", killed.pid(), 20s));
        killed.signal(SIGKILL);
        ASSERT_EQ(killed.wait(hang_guard), std::optional<int>(-SIGKILL));
    }
    ASSERT_FALSE(fs::is_empty(runtime())) << "the killed run's files are the case under test";

    e2e::Child next = start();
    const auto window = e2e::find_window("Keyharp", next.pid(), 20s);
    ASSERT_TRUE(window) << "the start after the kill showed no window";
    EXPECT_EQ(start_to_the_end("").first, std::optional<int>(0));
    EXPECT_EQ(next.wait(0ms), std::nullopt);
    EXPECT_EQ(visible_keyharp_windows(), std::vector<unsigned long>{*window});
    ASSERT_TRUE(faults::close_with_escape(*window));
    EXPECT_EQ(next.wait(hang_guard), std::optional<int>(0));
    EXPECT_TRUE(fs::is_empty(runtime()));
}

}  // namespace
}  // namespace keyharp
