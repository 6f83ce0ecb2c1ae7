#pragma once
// Driving the real program for the fault and load tests and their benchmark:
// a private copy of it, its environment, folders made read-only even for
// root, keys typed through the X server with the server's own record of how
// long each was held, the sample files it opens, and its memory.
//
// Thread rule: every object here is used by one thread at a time.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/x_keys.h"

namespace keyharp::faults {

// Keycodes of the keypad digits on the X server's default map, by digit.
inline constexpr const auto& kKeypad = e2e::kKeypadKeycodes;
using e2e::press_keys;

// Copies the program into folder (made when missing) and returns the copy.
// Its temporary archive then goes beside folder, into folder's parent.
std::filesystem::path copy_program(const std::filesystem::path& folder);

struct Command {
    std::string program;
    std::vector<std::string> args;
};

// The command with these folders read-only. The folders get mode 0555, which
// binds for an ordinary user; root ignores permission bits, so as root the
// command runs in a mount namespace of its own in which each folder is bound
// onto itself read-only. The wrapper execs the command: the process started
// is the command's own.
Command with_read_only(const std::vector<std::filesystem::path>& folders, const Command& command);

// True when a process started like with_read_only(folders, ...) can create a
// file in folder: a check that the read-only set-up holds.
bool can_create_in(const std::vector<std::filesystem::path>& folders, const std::filesystem::path& folder);

// The program's environment: this home, its desktop at home/Desktop, and this
// sound server (empty: the inherited one).
std::map<std::string, std::string> program_env(const std::filesystem::path& home,
                                               const std::string& pulse_server = {});

// A socket path for a server that does not exist.
std::string absent_server(const std::filesystem::path& dir);

// Activates the window and types Esc on it: a close request.
bool close_with_escape(unsigned long window);

// A field of /proc/pid/status in kB (VmRSS, VmHWM); -1 when unreadable.
long status_kb(pid_t pid, const std::string& field);

// Key presses as the X server saw them: its raw key events, with the server's
// times, as every client's keyboard reading sees them. Records from start()
// until stop() on a thread of its own.
class RawKeyLog {
public:
    struct Press {
        int keycode;
        std::optional<long> held_ms;  // nullopt: not released while recording
        long down_ms = 0;             // the server's time of the press
    };

    // Null without an X display or XInput 2.
    static std::unique_ptr<RawKeyLog> start();
    ~RawKeyLog();
    RawKeyLog(const RawKeyLog&) = delete;
    RawKeyLog& operator=(const RawKeyLog&) = delete;

    // Waits until nothing new has come for quiet, then stops recording.
    void stop(std::chrono::milliseconds quiet = std::chrono::milliseconds(300));
    std::vector<Press> presses() const;

    struct Impl;

private:
    explicit RawKeyLog(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace keyharp::faults
