#pragma once
// Small tools for tests that drive the real program: a child process with its
// own environment, shell commands with their output, a temporary home.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <thread>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace keyharp::e2e {

// True when the servers a test needs are there. Without them the test skips,
// unless KEYHARP_TEST_SERVICES=1 says they must be: then it fails.
bool require_display();
bool require_pulse();
bool services_required();

// The full path of a program on PATH; nullopt when there is none.
std::optional<std::string> find_program(const std::string& name);

// text in single quotes for sh, as one word whatever it holds.
std::string shell_quoted(const std::string& text);

// Runs `sh -c command`, returns its standard output; nullopt when it fails.
std::optional<std::string> run(const std::string& command);

// A directory removed with everything in it when this goes out of scope.
class TempDir {
public:
    explicit TempDir(const std::string& prefix = "keyharp-test");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// A child process; killed (SIGKILL) and reaped on destruction if still running.
class Child {
public:
    // Starts program with argv and this environment plus the overrides.
    static std::optional<Child> start(const std::string& program,
                                      const std::vector<std::string>& args,
                                      const std::map<std::string, std::string>& env_overrides);
    Child(Child&& other) noexcept;
    Child& operator=(Child&&) = delete;
    Child(const Child&) = delete;
    ~Child();

    pid_t pid() const { return pid_; }
    // The exit code, or nullopt if it did not end within the timeout (or was
    // killed by a signal: then -signal).
    std::optional<int> wait(std::chrono::milliseconds timeout);
    void signal(int sig);

private:
    explicit Child(pid_t pid) : pid_(pid) {}
    pid_t pid_ = -1;
    bool reaped_ = false;
};

// Polls condition every 10 ms until it holds or the timeout passes.
template <typename Condition>
bool wait_until(Condition condition, std::chrono::milliseconds timeout)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        struct timespec ts = {0, 10'000'000};
        nanosleep(&ts, nullptr);
    }
    return true;
}

// True when fn returned within the limit: a hang-catcher with a margin of
// thousands over the expected time, not a speed check. A call that hangs is
// left running on a thread of its own.
template <typename Fn>
bool finishes(Fn fn, std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    auto done = std::make_shared<std::promise<void>>();
    auto finished = done->get_future();
    std::thread([fn, done] {
        fn();
        done->set_value();
    }).detach();
    return finished.wait_for(limit) == std::future_status::ready;
}

// A whole file as bytes (empty when unreadable), and a file written whole.
std::string read_bytes(const std::filesystem::path& path);
void write_bytes(const std::filesystem::path& path, const std::string& bytes);

// The X window id of the first visible window with exactly this title whose
// process is pid (0: any), waiting up to timeout.
std::optional<unsigned long> find_window(const std::string& title, pid_t pid,
                                         std::chrono::milliseconds timeout);

// The real program up and running: its process, and its window, which shows
// once the samples are on the desktop.
struct RunningProgram {
    Child child;
    unsigned long window = 0;
};

// Starts program with args and this environment and waits up to timeout for
// its window "Keyharp"; when sound_folder is given, its samples must be there
// by then too. Nullopt when any of that failed, and why says which (for the
// test's message).
std::optional<RunningProgram> start_program(const std::string& program, const std::vector<std::string>& args,
                                            const std::map<std::string, std::string>& env,
                                            std::chrono::milliseconds timeout, std::string& why,
                                            const std::filesystem::path& sound_folder = {});

}  // namespace keyharp::e2e
