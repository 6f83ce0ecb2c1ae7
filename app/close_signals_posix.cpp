#include "app/close_signals_posix.h"

#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace keyharp {
namespace {

constexpr int kCloseSignals[] = {SIGTERM, SIGINT, SIGHUP};

volatile sig_atomic_t g_write_fd = -1;

// The first close request: its signal (kCloseNotBySignal: none), 0 before
// any; and when it came, on the monotonic clock, 0 until that is stored.
std::atomic<int> g_first_request{0};
std::atomic<long long> g_first_at{0};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<long long>::is_always_lock_free,
              "read and written in a signal handler");

long long monotonic_ns()
{
    timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1'000'000'000LL + now.tv_nsec;
}

// True when this request is the first: then it records itself. Else says
// which came first, and how long ago.
bool record_first(int request, long long now, int& first, long long& since)
{
    first = 0;
    if (g_first_request.compare_exchange_strong(first, request)) {
        g_first_at = now;
        return true;
    }
    // The first is being recorded on another thread this very moment.
    const long long at = g_first_at;
    since = at == 0 ? 0 : now - at;
    return false;
}

void on_signal(int sig)
{
    const int saved = errno;
    int first = 0;
    long long since = 0;
    if (!record_first(sig, monotonic_ns(), first, since) &&
        ends_at_once(first, std::chrono::nanoseconds(since), sig)) {
        // The default action: sig is held while this handler runs and
        // strikes as soon as it returns.
        struct sigaction action {};
        action.sa_handler = SIG_DFL;
        sigemptyset(&action.sa_mask);
        ::sigaction(sig, &action, nullptr);
        ::raise(sig);
        errno = saved;
        return;
    }
    const char byte = 1;
    // A full pipe already holds a close request; nothing is lost.
    if (::write(g_write_fd, &byte, 1) < 0) {
    }
    errno = saved;
}

void set_default_actions()
{
    for (const int sig : kCloseSignals)
        ::signal(sig, SIG_DFL);
}

}  // namespace

bool ends_at_once(int first, std::chrono::nanoseconds since, int sig)
{
    return first == sig || since > std::chrono::seconds(2);
}

std::unique_ptr<CloseSignals> CloseSignals::create()
{
    int fds[2];
    if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0)
        return nullptr;
    std::unique_ptr<CloseSignals> signals(new CloseSignals(fds[0], fds[1]));
    g_write_fd = fds[1];
    g_first_request = 0;
    g_first_at = 0;
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    // Other threads' blocking calls (the player's, a key handler's) carry on.
    action.sa_flags = SA_RESTART;
    for (const int sig : kCloseSignals) {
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

void CloseSignals::close_started()
{
    int first = 0;
    long long since = 0;
    record_first(kCloseNotBySignal, monotonic_ns(), first, since);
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
