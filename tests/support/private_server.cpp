#include "tests/support/private_server.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "base/unique_fd_posix.h"

namespace keyharp::e2e {
namespace fs = std::filesystem;

namespace {

// Whether a server answers at the socket. The file appears when the server
// binds it, a moment before it listens: a client in between is refused.
bool accepts(const fs::path& socket)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = socket.string();
    if (path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    return fd && connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

}  // namespace

std::optional<PrivateBus> PrivateBus::start(const fs::path& dir, const std::map<std::string, std::string>& env)
{
    const auto program = find_program("dbus-daemon");
    if (!program)
        return std::nullopt;
    // A name of its own each time: a server restarted in the same folder gets
    // a fresh bus while the old one may still be going.
    static std::atomic<int> serial{0};
    const fs::path socket = dir / ("bus-" + std::to_string(getpid()) + "-" + std::to_string(serial++));
    const std::string address = "unix:path=" + socket.string();
    std::map<std::string, std::string> overrides{{"DBUS_SESSION_BUS_ADDRESS", ""}, {"DISPLAY", ""}};
    for (const auto& [key, value] : env)
        overrides[key] = value;
    auto child = Child::start(
        *program, {"--session", "--nofork", "--nopidfile", "--nosyslog", "--address=" + address}, overrides);
    if (!child)
        return std::nullopt;
    if (!wait_until([&] { return accepts(socket); }, std::chrono::seconds(10)))
        return std::nullopt;
    return PrivateBus(std::move(*child), address);
}

std::optional<PrivatePulse> PrivatePulse::start(const fs::path& dir)
{
    const auto program = find_program("pulseaudio");
    if (!program)
        return std::nullopt;
    chmod(dir.c_str(), 0700);
    auto bus = PrivateBus::start(dir);
    if (!bus)
        return std::nullopt;
    const std::string socket = (dir / "native").string();
    const std::string d = dir.string();
    // Everything it could find its way out by points into dir or nowhere: no
    // display to autolaunch a bus through, no runtime folder of anyone else.
    auto child = Child::start(
        *program,
        {"--daemonize=no", "--exit-idle-time=-1", "--disallow-exit", "--use-pid-file=no", "-n",
         "--log-level=error", "--load=module-null-sink sink_name=nullsink rate=44100 channels=2",
         "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket},
        {{"PULSE_RUNTIME_PATH", d},
         {"PULSE_STATE_PATH", d},
         {"HOME", d},
         {"XDG_RUNTIME_DIR", d},
         {"DBUS_SESSION_BUS_ADDRESS", bus->address()},
         {"DISPLAY", ""},
         {"PULSE_SERVER", ""}});
    if (!child)
        return std::nullopt;
    if (!wait_until([&] { return accepts(socket); }, std::chrono::seconds(10)))
        return std::nullopt;
    return PrivatePulse(std::move(*bus), std::move(*child), "unix:" + socket);
}

}  // namespace keyharp::e2e
