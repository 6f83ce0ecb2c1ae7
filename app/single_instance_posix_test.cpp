/*
 * Exercises the Linux claim with real lock files, sockets and processes inside a temporary folder.
 * The fixture lays out a runtime folder and a shared temporary folder, and its create() makes
 * rival claims on them, within one process or across a fork. A ring runs through ring() on a
 * second thread, readable() waits until it reaches the first's descriptor, and answer() then takes
 * it, which lets the ringing thread return; the tests depend on that order. The closing tests
 * check the second start's message in English and German.
 */
#include "app/single_instance_posix.h"
#include "i18n/texts.h"

#include "tests/support/e2e.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <vector>

namespace keyharp {
namespace {

namespace fs = std::filesystem;

// With the default wait of 0 this only looks at the descriptor's state now; a positive wait gives
// a ring from another thread or process time to arrive.
bool readable(int fd, int wait_ms = 0)
{
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, wait_ms) == 1 && (p.revents & POLLIN);
}

// A later start ringing, on a thread of its own: it waits for the answer.
std::future<bool> ring(SingleInstance& later)
{
    // launch::async forces a real thread: a deferred call would ring only at get(), after the test
    // had already waited for the doorbell. later is captured by reference, so it must outlive the
    // future.
    return std::async(std::launch::async, [&later] { return later.bring_first_forward(); });
}

// The first answering whoever rang; how often it brought its window forward.
int answer(SingleInstance& first, int* answered = nullptr)
{
    int brought = 0;
    // The two numbers differ on purpose: count is how many callers got an answer, brought how
    // often the callback ran, which is once at most for a whole batch.
    const int count = take_show_requests(first, [&brought] { ++brought; });
    if (answered)
        *answered = count;
    return brought;
}

std::vector<std::string> names_in(const fs::path& folder)
{
    std::vector<std::string> names;
    std::error_code ec;
    // The error code keeps a missing folder from throwing; it simply yields no names.
    for (const auto& entry : fs::directory_iterator(folder, ec))
        names.push_back(entry.path().filename().string());
    return names;
}

class SingleInstancePosix : public ::testing::Test {
protected:
    // Also called by hand for each case of the folder table, so it must work on folders that
    // already exist as well as on missing ones.
    void SetUp() override
    {
        fs::create_directory(runtime());
        // Set explicitly because create_directory's mode is cut by the umask, while the claim
        // accepts a runtime folder only without any group or other bits.
        fs::permissions(runtime(), fs::perms::owner_all, fs::perm_options::replace);
        fs::create_directory(shared_temp());
        fs::permissions(shared_temp(), fs::perms::all | fs::perms::sticky_bit, fs::perm_options::replace);
    }

    fs::path runtime() const { return root_.path() / "runtime"; }
    fs::path shared_temp() const { return root_.path() / "tmp"; }
    fs::path own_temp() const { return shared_temp() / ("keyharp-" + std::to_string(::geteuid())); }

    std::unique_ptr<SingleInstance> create() const
    {
        return create_single_instance(runtime().c_str(), shared_temp().string());
    }

    e2e::TempDir root_{"keyharp-instance"};
};

TEST_F(SingleInstancePosix, ALaterStartFindsTheFirstAndRingsItsDoorbell)
{
    auto first = create();
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->first());
    const int doorbell = show_requests_fd(*first);
    ASSERT_GE(doorbell, 0);
    EXPECT_FALSE(readable(doorbell));

    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        // flock belongs to the open file, not to the process, so a second create() here is refused
        // the lock just as one in another process would be.
        auto later = create();
        ASSERT_TRUE(later);
        EXPECT_FALSE(later->first());
        EXPECT_EQ(show_requests_fd(*later), -1);
        std::future<bool> asked = ring(*later);
        // take_show_requests() does not wait for callers, so answering before the connection has
        // arrived would find none and leave the ring without its byte.
        ASSERT_TRUE(readable(doorbell, 5000));
        int answered = 0;
        EXPECT_EQ(answer(*first, &answered), 1);
        EXPECT_EQ(answered, 1);
        EXPECT_TRUE(asked.get()) << "the answer came after the window";
        // Taking the request emptied the listener's queue, so the second pass starts from a quiet
        // doorbell and shows that it works more than once.
        EXPECT_FALSE(readable(doorbell));
    }
    // A later start going away leaves the first's claim and files alone.
    EXPECT_TRUE(create() != nullptr && !create()->first());

    // The destructor unlinks the socket and then the lock file, which should leave the runtime
    // folder empty for the next claim.
    first.reset();
    EXPECT_EQ(names_in(runtime()), std::vector<std::string>{}) << "the claim's files stayed";
    auto next = create();
    ASSERT_TRUE(next);
    EXPECT_TRUE(next->first());
}

// The first is killed (no destructor runs): its lock file and socket stay
// behind, and the next start is the first at once, with a working doorbell.
TEST_F(SingleInstancePosix, AKilledFirstBlocksNothing)
{
    // The pipe tells the parent when the child's claim stands; without it the checks below could
    // run before the child had taken the lock.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        auto instance = create();
        const char byte = instance && instance->first() ? 1 : 0;
        if (::write(ready[1], &byte, 1) != 1)
            ::_exit(2);
        // The child never leaves this loop, so its claim's destructor cannot run and only the
        // kernel releases the lock when SIGKILL arrives.
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    char byte = 0;
    // The parent has closed its own write end, so a child that dies early gives a read of 0 bytes
    // here instead of a hang.
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    ASSERT_EQ(byte, 1) << "the child did not become the first";
    EXPECT_FALSE(create()->first()) << "a start while the child runs";
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    // The two files are the lock file, now unlocked, and the socket, which no longer has a
    // listener behind it.
    ASSERT_EQ(names_in(runtime()).size(), 2U) << "the killed run's files are the case under test";

    auto next = create();
    ASSERT_TRUE(next);
    EXPECT_TRUE(next->first());
    auto later = create();
    ASSERT_TRUE(later);
    std::future<bool> asked = ring(*later);
    ASSERT_TRUE(readable(show_requests_fd(*next), 5000));
    EXPECT_EQ(answer(*next), 1);
    EXPECT_TRUE(asked.get());
}

// A first that no longer answers (its window gone while it cleans up, or
// stuck) is not taken for one that brought its window forward; once it has
// ended, the later start holds the claim and runs.
TEST_F(SingleInstancePosix, AClosingFirstIsNotReachedAndTheLaterStartRunsOnceItEnds)
{
    auto first = create();
    ASSERT_TRUE(first && first->first());
    auto later = create();
    ASSERT_TRUE(later && !later->first());

    // Rung but never answered: stuck.
    EXPECT_FALSE(later->bring_first_forward());

    // Removes the socket but keeps the lock, the state of a first whose window has gone while it
    // still cleans up.
    stop_show_requests(*first);
    EXPECT_FALSE(fs::exists(fs::symlink_status(runtime() / "keyharp.socket")));
    // With no socket the connect fails with ENOENT and is tried 50 times, 20 ms apart, so this
    // takes about a second before it gives up.
    EXPECT_FALSE(later->bring_first_forward());

    // Still running past the wait: the later start stays a later one.
    const auto again = [this] { return create(); };
    // The first still holds the lock, so each try comes back as a later start and the original one
    // is returned when the 200 ms are over.
    later = claim_when_free(std::move(later), std::chrono::milliseconds(200), again);
    ASSERT_TRUE(later);
    EXPECT_FALSE(later->first());

    // The lambda moves later out on the other thread, so later must not be touched here until
    // get() has returned.
    std::future<std::unique_ptr<SingleInstance>> waiting = std::async(std::launch::async, [&] {
        return claim_when_free(std::move(later), std::chrono::seconds(10), again);
    });
    // A timeout is the wanted result: it shows that the other thread is still trying while the
    // first lives.
    EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    // Frees the lock and its name; the waiting thread tries about every 50 ms, so it gets the
    // claim long before its 10 seconds are up.
    first.reset();
    const std::unique_ptr<SingleInstance> now = waiting.get();
    ASSERT_TRUE(now);
    EXPECT_TRUE(now->first());
    EXPECT_GE(show_requests_fd(*now), 0);
}

// Only the user's own starts may raise the window: one of another user's
// that reaches the doorbell (a runtime folder opened up by hand) is dropped.
TEST_F(SingleInstancePosix, AnotherUsersRingIsNotAnswered)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to ring as another user";
    auto first = create();
    ASSERT_TRUE(first && first->first());
    fs::permissions(root_.path(), fs::perms::all, fs::perm_options::replace);
    fs::permissions(runtime(), fs::perms::all, fs::perm_options::replace);
    // The socket was bound with no access for others, and connecting needs write permission on it.
    // Opening it and the folders above lets the ring through, so that only the check of the
    // caller's user is left to refuse it.
    fs::permissions(runtime() / "keyharp.socket", fs::perms::all, fs::perm_options::replace);

    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The group changes first, because once the user id is given up the process may no longer
        // change its group.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = (runtime() / "keyharp.socket").string();
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            ::_exit(3);
        // Blocks until the first closes the connection. A drop without an answer reads 0 bytes and
        // exits with 0; an answer byte exits with 4.
        char byte = 0;
        ::_exit(::read(fd, &byte, 1) == 1 ? 4 : 0);
    }
    // The doorbell rings for this caller too, since its user is checked only after the connection
    // is accepted.
    ASSERT_TRUE(readable(show_requests_fd(*first), 5000));
    // Starts at -1 so that the 0 expected below can only come from take_show_requests().
    int answered = -1;
    EXPECT_EQ(answer(*first, &answered), 0);
    EXPECT_EQ(answered, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "3: could not connect; 4: was answered";
}

// Where the claim lives: the runtime folder when the base-directory rules
// hold for it, else a 0700 folder of the user's own under the shared
// temporary folder, and nowhere (run unguarded) when that name is taken by
// anything but such a folder.
TEST_F(SingleInstancePosix, TheClaimGoesOnlyWhereNobodyElseCanReach)
{
    // prepare changes the fresh folders before the claim is made; runtime_given false passes a
    // null runtime folder, which leads straight to the fallback.
    struct Case {
        const char* what;
        std::function<void()> prepare;
        bool runtime_given;
        enum { in_runtime, in_own_temp, nowhere } where;
    };
    const std::vector<Case> cases = {
        {"a private runtime folder", [] {}, true, Case::in_runtime},
        {"no runtime folder", [] {}, false, Case::in_own_temp},
        {"a runtime folder others may write",
         [this] { fs::permissions(runtime(), fs::perms::all, fs::perm_options::replace); }, true,
         Case::in_own_temp},
        {"a runtime folder others may enter",
         [this] {
             // Mode 0711: others can neither list nor write, but being able to enter is enough to
             // make the claim go elsewhere.
             fs::permissions(runtime(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec,
                             fs::perm_options::replace);
         },
         true, Case::in_own_temp},
        {"a runtime folder that is a file",
         [this] {
             fs::remove(runtime());
             std::ofstream(runtime()) << "x";
         },
         true, Case::in_own_temp},
        {"the own folder already there, private",
         [this] {
             fs::create_directory(own_temp());
             fs::permissions(own_temp(), fs::perms::owner_all, fs::perm_options::replace);
         },
         false, Case::in_own_temp},
        {"the own folder's name a link to a private folder",
         [this] {
             // The target is itself private and the user's own, so it would pass the folder
             // checks; only the refusal to follow a link at that name decides this case.
             const fs::path elsewhere = root_.path() / "elsewhere";
             fs::create_directory(elsewhere);
             fs::permissions(elsewhere, fs::perms::owner_all, fs::perm_options::replace);
             fs::create_directory_symlink(elsewhere, own_temp());
         },
         false, Case::nowhere},
        {"the own folder open to others",
         [this] {
             fs::create_directory(own_temp());
             // Mode 0750: the folder belongs to the right user, yet a group that can read and
             // enter it rules it out, and it is not tightened to 0700 instead.
             fs::permissions(own_temp(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec,
                             fs::perm_options::replace);
         },
         false, Case::nowhere},
        {"the own folder's name a file",
         [this] { std::ofstream(own_temp()) << "x"; }, false, Case::nowhere},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Whatever the last case left, be it a file, a link or loosened modes, goes before SetUp()
        // builds the folders anew. Removing a link leaves its target, so elsewhere is removed
        // separately.
        fs::remove_all(runtime());
        fs::remove_all(own_temp());
        fs::remove_all(root_.path() / "elsewhere");
        SetUp();
        c.prepare();
        auto instance = create_single_instance(c.runtime_given ? runtime().c_str() : nullptr,
                                               shared_temp().string());
        if (c.where == Case::nowhere) {
            EXPECT_FALSE(instance);
            continue;
        }
        ASSERT_TRUE(instance);
        EXPECT_TRUE(instance->first());
        const fs::path folder = c.where == Case::in_runtime ? runtime() : own_temp();
        EXPECT_TRUE(fs::exists(folder / "keyharp.lock"));
        EXPECT_TRUE(fs::is_socket(folder / "keyharp.socket"));
        const fs::perms others = fs::perms::group_all | fs::perms::others_all;
        // Masks out the owner's bits: a socket of mode 0600 gives none here, while 0755 would
        // leave 0055 and fail.
        EXPECT_EQ(fs::status(folder / "keyharp.socket").permissions() & others, fs::perms::none);
    }
}

// As root the same folder made by another user must be refused too.
TEST_F(SingleInstancePosix, AnotherUsersFolderAtTheOwnNameIsRefused)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give a folder to another user";
    fs::create_directory(own_temp());
    // With mode 0700 the folder passes the check on its permissions, so the owner set by chown is
    // the sole reason left to refuse it.
    fs::permissions(own_temp(), fs::perms::owner_all, fs::perm_options::replace);
    ASSERT_EQ(::chown(own_temp().c_str(), 65534, 65534), 0);
    EXPECT_FALSE(create_single_instance(nullptr, shared_temp().string()));
}

TEST(SecondStartNote, SaysWhatHappenedAndThatTheKeyboardChoiceStaysWithTheFirst)
{
    // The language is state kept between calls, so it is set here rather than relying on what an
    // earlier test left.
    i18n::use_language("en");
    EXPECT_NE(second_start_note(true, false).find("brought to the front"), std::string::npos);
    EXPECT_NE(second_start_note(false, false).find("could not be reached"), std::string::npos);
    EXPECT_EQ(second_start_note(true, false).find("--keyboard"), std::string::npos);
    EXPECT_NE(second_start_note(true, true).find("--keyboard changes nothing"), std::string::npos);
}

TEST(SecondStartNote, InTheUsersLanguage)
{
    i18n::use_language("de");
    const std::string note = second_start_note(true, true);
    // The note is already built in German; English is put back before the checks, so tests that
    // run later find it set.
    i18n::use_language("en");
    EXPECT_NE(note.find("läuft bereits"), std::string::npos) << note;
    EXPECT_NE(note.find("--keyboard ändert nichts"), std::string::npos) << note;
    EXPECT_EQ(note.find("already running"), std::string::npos) << note;
}

}  // namespace
}  // namespace keyharp
