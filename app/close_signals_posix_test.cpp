#include "app/close_signals_posix.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>

namespace keyharp {
namespace {

bool readable(int fd)
{
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

// Each close signal only marks the pipe; the process goes on, and the pipe
// is quiet again once taken. Gone, the watch gives the signals their default
// action back (checked on SIGHUP's disposition, not by dying).
TEST(CloseSignals, EachSignalMarksThePipeAndNothingElse)
{
    auto signals = CloseSignals::create();
    ASSERT_TRUE(signals);
    EXPECT_FALSE(readable(signals->fd()));
    EXPECT_EQ(signals->take(), 0);
    for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(sig);
        ASSERT_EQ(::raise(sig), 0);
        EXPECT_TRUE(readable(signals->fd()));
        EXPECT_EQ(signals->take(), 1);
        EXPECT_FALSE(readable(signals->fd()));
    }
    ASSERT_EQ(::raise(SIGTERM), 0);
    ASSERT_EQ(::raise(SIGTERM), 0);
    EXPECT_EQ(signals->take(), 2);

    signals.reset();
    struct sigaction now {};
    ASSERT_EQ(::sigaction(SIGHUP, nullptr, &now), 0);
    EXPECT_EQ(now.sa_handler, SIG_DFL);
}

}  // namespace
}  // namespace keyharp
