#include "app/close_signals_posix.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <vector>

namespace keyharp {
namespace {

using namespace std::chrono_literals;

bool readable(int fd)
{
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

// Each close signal, as the first close request, only marks the pipe; the
// process goes on, and the pipe is quiet again once taken. Gone, the watch
// gives the signals their default action back (checked on SIGHUP's
// disposition, not by dying).
TEST(CloseSignals, EachSignalMarksThePipeAndNothingElse)
{
    for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(sig);
        auto signals = CloseSignals::create();
        ASSERT_TRUE(signals);
        EXPECT_FALSE(readable(signals->fd()));
        EXPECT_EQ(signals->take(), 0);
        ASSERT_EQ(::raise(sig), 0);
        EXPECT_TRUE(readable(signals->fd()));
        EXPECT_EQ(signals->take(), 1);
        EXPECT_FALSE(readable(signals->fd()));
    }
    struct sigaction now {};
    ASSERT_EQ(::sigaction(SIGHUP, nullptr, &now), 0);
    EXPECT_EQ(now.sa_handler, SIG_DFL);
}

// When a later close signal ends the process at once.
TEST(CloseSignals, ARepeatedRequestEndsTheProcess)
{
    struct Case {
        const char* what;
        int first_signal;  // 0: none before
        std::chrono::nanoseconds since;
        int sig;
        bool at_once;
    };
    const std::vector<Case> cases = {
        {"Ctrl+C twice", SIGINT, 300ms, SIGINT, true},
        {"the same signal at the same moment", SIGTERM, 0ms, SIGTERM, true},
        {"a log-out's second signal", SIGTERM, 5ms, SIGHUP, false},
        {"another signal after two seconds", SIGTERM, 2001ms, SIGHUP, true},
        {"another signal at two seconds exactly", SIGHUP, 2s, SIGINT, false},
        {"a first signal soon after the window's close", 0, 1s, SIGTERM, false},
        {"a first signal long after the window's close", 0, 30s, SIGINT, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ends_at_once(c.first_signal, c.since, c.sig), c.at_once);
    }
}

// The rule in the handler itself, each in a process of its own.
TEST(CloseSignalsDeathTest, TheSameSignalAgainEndsTheProcessByItsDefaultAction)
{
    EXPECT_EXIT(
        {
            auto signals = CloseSignals::create();
            ::raise(SIGINT);
            ::raise(SIGINT);
            ::_exit(0);
        },
        ::testing::KilledBySignal(SIGINT), "");
}

TEST(CloseSignalsDeathTest, AfterTheWindowsCloseTheSameSignalTwiceStillEndsTheProcess)
{
    EXPECT_EXIT(
        {
            auto signals = CloseSignals::create();
            signals->close_started();
            ::raise(SIGTERM);
            ::raise(SIGTERM);
            ::_exit(0);
        },
        ::testing::KilledBySignal(SIGTERM), "");
}

TEST(CloseSignalsDeathTest, AnotherSignalSoonAfterBelongsToTheSameClose)
{
    EXPECT_EXIT(
        {
            auto signals = CloseSignals::create();
            signals->close_started();
            ::raise(SIGTERM);
            ::raise(SIGHUP);
            ::_exit(signals->take() == 2 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace keyharp
