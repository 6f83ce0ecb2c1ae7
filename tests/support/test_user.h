#pragma once
// An ordinary user of this machine, made for one test and removed after it,
// for running the real program as a desktop user runs it: not root, with a
// home and a runtime folder of its own, reaching the test's X server and
// sound server. Making users needs root.
#include <sys/types.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/e2e.h"

namespace keyharp::e2e {

class TestUser {
public:
    // Makes the user: a home with an empty Desktop folder, a runtime folder
    // (mode 0700, as the login manager makes /run/user/<uid>), and, when the
    // test has a sound server (PULSE_SERVER), a socket of that server in a
    // folder only this user can enter. Null, with the reason in *why, when it
    // cannot (not root, for one). Users left by a test that crashed are
    // removed first.
    static std::unique_ptr<TestUser> create(std::string* why = nullptr);

    // Kills what still runs under the user's id, then removes the user, its
    // group, its folders and its sound socket.
    ~TestUser();
    TestUser(const TestUser&) = delete;
    TestUser& operator=(const TestUser&) = delete;

    const std::string& name() const { return name_; }
    uid_t uid() const { return uid_; }
    gid_t gid() const { return gid_; }
    std::filesystem::path home() const { return root_ / "home"; }
    std::filesystem::path desktop() const { return home() / "Desktop"; }
    std::filesystem::path runtime_dir() const { return root_ / "run"; }
    // The sound server string this user reaches; empty without one.
    const std::string& pulse_server() const { return pulse_server_; }

    // The environment a session would give the user's programs, and nothing
    // of the test's own: HOME, USER, LOGNAME, SHELL, PATH, LANG,
    // XDG_RUNTIME_DIR, DBUS_SESSION_BUS_ADDRESS (no bus listens there), the
    // test's DISPLAY, the user's PULSE_SERVER, the test's sanitizer options;
    // then extra (an empty value removes a name).
    std::map<std::string, std::string> environment(const std::map<std::string, std::string>& extra = {}) const;

    // Starts program as this user, in its home, with environment(extra). The
    // process started is the program's own (the switch to the user execs it),
    // so its pid is the one its window carries.
    std::optional<Child> start(const std::string& program, const std::vector<std::string>& args = {},
                               const std::map<std::string, std::string>& extra = {}) const;

    // Runs `sh -c command` as this user, like start(), and returns its
    // standard output; nullopt when it fails.
    std::optional<std::string> run(const std::string& command) const;

private:
    TestUser() = default;
    std::vector<std::string> switch_command(const std::map<std::string, std::string>& extra) const;
    std::string readable_options(const std::string& options) const;

    std::string name_;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
    std::filesystem::path root_;  // holds home/, run/ and pulse/
    bool made_ = false;           // the account exists and is ours to remove
    std::string pulse_server_;
    std::string pulse_module_;    // the module index that serves the socket
};

// True when nothing of the user remains: no account, no process.
bool user_gone(const std::string& name, uid_t uid);

}  // namespace keyharp::e2e
