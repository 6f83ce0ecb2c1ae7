#pragma once
// The signals that ask a program to end (SIGTERM from a log-out or a service
// manager, SIGINT from Ctrl+C, SIGHUP from a closed terminal), turned into
// bytes on a pipe that the event loop watches, so that they end the program
// by its ordinary close path. The handler only writes a byte; all work
// happens on the thread that reads the pipe.
//
// The ordinary path can hang (a desktop on a network mount that stalled), and
// then only SIGKILL would end the program. So a close request is taken once:
// the same signal again (a second Ctrl+C), or any close signal more than two
// seconds after the first close request of any kind, ends the process at
// once by the signal's default action. Other signals within those two seconds
// belong to the same close: a log-out sends several.
//
// Thread rule: create() and the destructor on the main thread; at most one
// instance at a time. take() on the thread that watches fd().
#include <chrono>
#include <memory>

namespace keyharp {

class CloseSignals {
public:
    // Installs the handlers. Null when the pipe or a handler cannot be had;
    // the signals then keep their default action.
    static std::unique_ptr<CloseSignals> create();
    // Gives the signals back their default action.
    ~CloseSignals();
    CloseSignals(const CloseSignals&) = delete;
    CloseSignals& operator=(const CloseSignals&) = delete;

    // Readable when a signal has arrived and has not been taken yet.
    int fd() const { return read_fd_; }

    // Empties the pipe; returns how many signals had arrived.
    int take();

    // A close was asked for another way (the window's close button, Esc):
    // a close signal more than two seconds later ends the process at once.
    void close_started();

private:
    CloseSignals(int read_fd, int write_fd) : read_fd_(read_fd), write_fd_(write_fd) {}
    int read_fd_;
    int write_fd_;
};

// Whether close signal sig ends the process at once, given the first close
// signal before it (0: none) and the time since the first close request of
// any kind.
bool ends_at_once(int first_signal, std::chrono::nanoseconds since_first_request, int sig);

}  // namespace keyharp
