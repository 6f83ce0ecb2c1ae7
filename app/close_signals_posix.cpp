#include "app/close_signals_posix.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace keyharp {
namespace {

constexpr int close_signal_numbers[] = {SIGTERM, SIGINT, SIGHUP};

volatile sig_atomic_t g_write_fd = -1;

void on_signal(int)
{
    const int saved = errno;
    const char byte = 1;
    // A full pipe already holds a close request; nothing is lost.
    if (::write(g_write_fd, &byte, 1) < 0) {
    }
    errno = saved;
}

void set_default_actions()
{
    for (const int sig : close_signal_numbers)
        ::signal(sig, SIG_DFL);
}

}  // namespace

std::unique_ptr<CloseSignals> CloseSignals::create()
{
    int fds[2];
    if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0)
        return nullptr;
    std::unique_ptr<CloseSignals> signals(new CloseSignals(fds[0], fds[1]));
    g_write_fd = fds[1];
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    // Other threads' blocking calls (the player's, a key handler's) carry on.
    action.sa_flags = SA_RESTART;
    for (const int sig : close_signal_numbers) {
        if (::sigaction(sig, &action, nullptr) != 0)
            return nullptr;  // the destructor puts back what was set
    }
    return signals;
}

CloseSignals::~CloseSignals()
{
    set_default_actions();
    g_write_fd = -1;
    ::close(write_fd_);
    ::close(read_fd_);
}

int CloseSignals::take()
{
    int count = 0;
    char buffer[64];
    for (;;) {
        const ssize_t n = ::read(read_fd_, buffer, sizeof buffer);
        if (n > 0) {
            count += static_cast<int>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        return count;
    }
}

}  // namespace keyharp
