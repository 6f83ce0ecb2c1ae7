#pragma once
// Servers a test starts for itself, each private: its own folder, its own
// D-Bus session bus, nothing reached through the environment it was started
// from. A desktop's own sound server, or a second private one, holds the bus
// names these would otherwise fight over (org.PulseAudio1).
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "tests/support/e2e.h"

namespace keyharp::e2e {

// A D-Bus session bus of its own, on a socket in dir; stopped when destroyed.
// env: more overrides of the environment it starts with.
class PrivateBus {
public:
    static std::optional<PrivateBus> start(const std::filesystem::path& dir,
                                           const std::map<std::string, std::string>& env = {});
    // For DBUS_SESSION_BUS_ADDRESS.
    const std::string& address() const { return address_; }

private:
    PrivateBus(Child child, std::string address) : child_(std::move(child)), address_(std::move(address)) {}
    Child child_;
    std::string address_;
};

// A PulseAudio server of its own with a null sink "nullsink", on the socket
// dir/native (dir must be fresh, or hold only what an earlier server there
// left), with a bus of its own. Killed (SIGKILL) when destroyed.
class PrivatePulse {
public:
    static std::optional<PrivatePulse> start(const std::filesystem::path& dir);
    const std::string& server() const { return server_; }
    pid_t pid() const { return child_.pid(); }
    void signal(int sig) { child_.signal(sig); }

private:
    PrivatePulse(PrivateBus bus, Child child, std::string server)
        : bus_(std::move(bus)), child_(std::move(child)), server_(std::move(server))
    {
    }
    PrivateBus bus_;  // declared first: outlives its server
    Child child_;
    std::string server_;
};

}  // namespace keyharp::e2e
