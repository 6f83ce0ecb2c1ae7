#include "app/close_signals_posix.h"

#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace keyharp {
namespace {

constexpr int close_signal_numbers[] = {SIGTERM, SIGINT, SIGHUP};

volatile sig_atomic_t g_write_fd = -1;

// The first close signal (0 before any), and when the first close request
// of any kind came, on the monotonic clock (0 before any).
std::atomic<int> g_first_signal{0};
std::atomic<long long> g_first_at{0};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<long long>::is_always_lock_free,
              "read and written in a signal handler");

long long monotonic_ns()
{
    timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1'000'000'000LL + now.tv_nsec;
}

// Records now as the first close request unless one came before; returns
// when the first came.
long long first_request_at(long long now)
{
    long long first = 0;
    return g_first_at.compare_exchange_strong(first, now) ? now : first;
}

void on_signal(int sig)
{
    const int saved = errno;
    const long long now = monotonic_ns();
    const long long first_at = first_request_at(now);
    int first_signal = 0;
    g_first_signal.compare_exchange_strong(first_signal, sig);
    if (ends_at_once(first_signal, std::chrono::nanoseconds(now - first_at), sig)) {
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
    for (const int sig : close_signal_numbers)
        ::signal(sig, SIG_DFL);
}

}  // namespace

bool ends_at_once(int first_signal, std::chrono::nanoseconds since_first_request, int sig)
{
    return first_signal == sig || since_first_request > std::chrono::seconds(2);
}

std::unique_ptr<CloseSignals> CloseSignals::create()
{
    int fds[2];
    if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0)
        return nullptr;
    std::unique_ptr<CloseSignals> signals(new CloseSignals(fds[0], fds[1]));
    g_write_fd = fds[1];
    g_first_signal = 0;
    g_first_at = 0;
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

void CloseSignals::close_started()
{
    first_request_at(monotonic_ns());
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
