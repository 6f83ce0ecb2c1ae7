// The real program asked to close while something it waits on hangs: the
// desktop on a mount that stalled (a FUSE file system that answers nothing,
// root only), and user-dirs.dirs a FIFO that nobody writes. A close request
// is taken once; repeated, it ends the program at once.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "tests/support/keyharp_kit.h"
#include "tests/support/e2e.h"

namespace keyharp {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr auto hang_guard = 10s;  // for what takes well under a second

// True when sig is waiting for a thread of pid to take it (queued for the
// process as a whole and not yet handled).
bool signal_pending(pid_t pid, int sig)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("ShdPnd:", 0) == 0)
            return (std::stoull(line.substr(7), nullptr, 16) >> (sig - 1)) & 1;
    }
    return false;
}

// tests/support/stalled_mount.py on a folder, for as long as this lives.
class StalledMount {
public:
    static std::unique_ptr<StalledMount> start(const fs::path& folder)
    {
        auto mount = std::unique_ptr<StalledMount>(new StalledMount(folder));
        const std::string command = "exec /usr/bin/python3 " +
                                    e2e::shell_quoted(KEYHARP_SOURCE_DIR "/tests/support/stalled_mount.py") +
                                    " " + e2e::shell_quoted(folder.string()) + " 2>&1";
        mount->out_ = ::popen(command.c_str(), "r");
        if (!mount->out_)
            return nullptr;
        mount->reader_ = std::thread([m = mount.get()] {
            char line[256];
            while (std::fgets(line, sizeof line, m->out_)) {
                const std::lock_guard lock(m->mutex_);
                m->text_ += line;
            }
        });
        if (!e2e::wait_until([&] { return mount->text().find('\n') != std::string::npos; }, hang_guard) ||
            std::sscanf(mount->text().c_str(), "ready %d", &mount->pid_) != 1)
            return nullptr;
        return mount;
    }

    ~StalledMount()
    {
        // Its end fails every held request; the mount is then taken away.
        if (out_) {
            if (pid_ > 0)
                ::kill(pid_, SIGKILL);
            if (reader_.joinable())
                reader_.join();
            ::pclose(out_);
        }
        ::umount2(folder_.c_str(), MNT_DETACH);
    }

    // Whether the program got as far as asking the mount for anything.
    bool held_a_request() { return text().find("\nrequest ") != std::string::npos; }

    std::string text()
    {
        const std::lock_guard lock(mutex_);
        return text_;
    }

private:
    explicit StalledMount(fs::path folder) : folder_(std::move(folder)) {}
    fs::path folder_;
    FILE* out_ = nullptr;
    pid_t pid_ = -1;
    std::thread reader_;
    std::mutex mutex_;
    std::string text_;
};

class KeyharpCloseWhileHanging : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!e2e::require_display())
            GTEST_SKIP() << "no X display";
        fs::create_directories(home() / ".config");
        fs::create_directories(home() / "Desktop");
    }

    void TearDown() override
    {
        if (keyharp_)
            keyharp_->signal(SIGKILL);
        keyharp_.reset();
        mount_.reset();
    }

    fs::path home() const { return root_.path() / "home"; }
    // The program's folder is in a folder of its own: the close looks beside
    // the program folder for the temporary archive's leftovers, so a stall
    // there stalls the removal.
    fs::path beside_program() const { return root_.path() / "bin"; }

    std::map<std::string, std::string> env() const
    {
        auto env = faults::program_env(home());
        env["XDG_RUNTIME_DIR"] = (root_.path() / "runtime").string();
        return env;
    }

    void start()
    {
        fs::create_directory(root_.path() / "runtime");
        fs::permissions(root_.path() / "runtime", fs::perms::owner_all, fs::perm_options::replace);
        auto child = e2e::Child::start(faults::copy_program(beside_program() / "program").string(), {}, env());
        ASSERT_TRUE(child);
        keyharp_.emplace(std::move(*child));
    }

    // Started, its window shown, then closed with what the removal reaches
    // stalled: the window is gone and the program hangs in its removal.
    void close_into_a_stuck_removal()
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "mounting a stalled file system needs root";
        start();
        const auto window = e2e::find_window("Keyharp", keyharp_->pid(), 20s);
        ASSERT_TRUE(window) << "the window did not show";
        ASSERT_TRUE(fs::exists(home() / "Desktop/raw/c5.wav"));
        mount_ = StalledMount::start(beside_program());
        ASSERT_TRUE(mount_) << "no stalled mount";
        ASSERT_TRUE(faults::close_with_escape(*window));
        ASSERT_TRUE(e2e::wait_until([&] { return mount_->held_a_request(); }, hang_guard))
            << "the removal never reached the stalled folder";
        ASSERT_EQ(keyharp_->wait(0ms), std::nullopt);
    }

    // The desktop stalled under a program that got stuck on it at start.
    void start_stuck_on_the_desktop()
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "mounting a stalled file system needs root";
        mount_ = StalledMount::start(home() / "Desktop");
        ASSERT_TRUE(mount_) << "no stalled mount";
        start();
        // The samples are looked for only once the close signals are watched.
        ASSERT_TRUE(e2e::wait_until([&] { return mount_->held_a_request(); }, hang_guard))
            << "the program never reached the desktop";
        ASSERT_EQ(keyharp_->wait(0ms), std::nullopt);
    }

    // Sends sig and waits until the program has taken it.
    void send_and_see_it_taken(int sig)
    {
        keyharp_->signal(sig);
        EXPECT_TRUE(e2e::wait_until([&] { return !signal_pending(keyharp_->pid(), sig); }, hang_guard));
    }

    e2e::TempDir root_{"keyharp-close-hang"};
    std::unique_ptr<StalledMount> mount_;
    std::optional<e2e::Child> keyharp_;
};

// The first request is taken and waits for the stuck start; the same signal
// again ends the program at once by its default action.
TEST_F(KeyharpCloseWhileHanging, TheSameSignalTwiceEndsAStuckStartAtOnce)
{
    start_stuck_on_the_desktop();
    send_and_see_it_taken(SIGTERM);
    EXPECT_EQ(keyharp_->wait(0ms), std::nullopt) << "the first close request ended the stuck program";
    keyharp_->signal(SIGTERM);
    EXPECT_EQ(keyharp_->wait(hang_guard), std::optional<int>(-SIGTERM));
}

// Another close signal soon after the first (a log-out sends several)
// belongs to the same close; one more than two seconds after it ends the
// program at once.
TEST_F(KeyharpCloseWhileHanging, AnotherSignalEndsItOnlyOnceTwoSecondsHavePassed)
{
    start_stuck_on_the_desktop();
    const auto first = std::chrono::steady_clock::now();
    send_and_see_it_taken(SIGTERM);
    send_and_see_it_taken(SIGHUP);
    ASSERT_LT(std::chrono::steady_clock::now() - first, 2s) << "too slow to show the rule";
    EXPECT_EQ(keyharp_->wait(0ms), std::nullopt) << "a signal soon after the first ended the program";
    std::this_thread::sleep_until(first + 2100ms);  // the two seconds are the case under test
    keyharp_->signal(SIGINT);
    EXPECT_EQ(keyharp_->wait(hang_guard), std::optional<int>(-SIGINT));
}

// The removal hangs once the window is closed (what it reaches stalls), and
// a close signal repeated ends the program.
TEST_F(KeyharpCloseWhileHanging, TheSameSignalTwiceEndsAStuckRemovalAtOnce)
{
    close_into_a_stuck_removal();
    send_and_see_it_taken(SIGTERM);
    EXPECT_EQ(keyharp_->wait(0ms), std::nullopt) << "the first close request ended the stuck program";
    keyharp_->signal(SIGTERM);
    EXPECT_EQ(keyharp_->wait(hang_guard), std::optional<int>(-SIGTERM));
}

// Whether pid sleeps between tries (in nanosleep), as a start that waits for
// the claim does.
bool sleeping(pid_t pid)
{
    std::ifstream wchan("/proc/" + std::to_string(pid) + "/wchan");
    std::string where;
    std::getline(wchan, where);
    return where.find("nanosleep") != std::string::npos;
}

// A start while the first is closing (its window gone, its samples being
// removed) is not told a window was brought forward: it waits for the first
// to end, then runs and shows its own.
TEST_F(KeyharpCloseWhileHanging, AStartDuringACloseRunsOnceTheFirstHasEnded)
{
    close_into_a_stuck_removal();
    auto later = e2e::Child::start(faults::copy_program(root_.path() / "later").string(), {}, env());
    ASSERT_TRUE(later);
    ASSERT_TRUE(e2e::wait_until([&] { return later->wait(0ms).has_value() || sleeping(later->pid()); }, hang_guard));
    ASSERT_EQ(later->wait(0ms), std::nullopt) << "the start during the close ended";

    mount_.reset();  // the stall ends: the first finishes its close
    EXPECT_EQ(keyharp_->wait(hang_guard), std::optional<int>(0));
    const auto window = e2e::find_window("Keyharp", later->pid(), 20s);
    ASSERT_TRUE(window) << "the later start showed no window";
    EXPECT_TRUE(fs::exists(home() / "Desktop/raw/c5.wav"));
    ASSERT_TRUE(faults::close_with_escape(*window));
    EXPECT_EQ(later->wait(hang_guard), std::optional<int>(0));
    EXPECT_FALSE(fs::exists(home() / "Desktop/raw"));
}

// user-dirs.dirs a FIFO is not waited on: the program starts with the
// desktop it falls back on and a close signal ends it the ordinary way.
TEST_F(KeyharpCloseWhileHanging, AFifoForUserDirsDoesNotHoldUpTheStart)
{
    ASSERT_EQ(::mkfifo((home() / ".config/user-dirs.dirs").c_str(), 0644), 0);
    start();
    const auto window = e2e::find_window("Keyharp", keyharp_->pid(), 20s);
    ASSERT_TRUE(window) << "the window did not show";
    EXPECT_TRUE(fs::exists(home() / "Desktop/raw/c5.wav"));
    keyharp_->signal(SIGTERM);
    EXPECT_EQ(keyharp_->wait(hang_guard), std::optional<int>(0));
    EXPECT_FALSE(fs::exists(home() / "Desktop/raw"));
}

}  // namespace
}  // namespace keyharp
