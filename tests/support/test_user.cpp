#include "tests/support/test_user.h"

#include <dirent.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <system_error>

namespace keyharp::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::string_view kComment = "Keyharp test user";
constexpr std::string_view kPrefix = "keyharp-t";
constexpr std::string_view kRootPrefix = "/tmp/keyharp-user.";

std::string quote(const std::string& text) { return shell_quoted(text); }

std::vector<pid_t> processes_of(uid_t uid)
{
    std::vector<pid_t> pids;
    DIR* proc = opendir("/proc");
    if (!proc)
        return pids;
    while (const dirent* entry = readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 0 || *end != '\0')
            continue;
        struct stat st {};
        if (stat(("/proc/" + std::string(entry->d_name)).c_str(), &st) == 0 && st.st_uid == uid)
            pids.push_back(static_cast<pid_t>(pid));
    }
    closedir(proc);
    return pids;
}

// Kills every process running under uid and waits a little for them to go
// (a child of the test stays a zombie until the test reaps it).
void kill_all_of(uid_t uid)
{
    if (uid == 0)
        return;
    for (const pid_t pid : processes_of(uid))
        kill(pid, SIGKILL);
    wait_until([&] { return processes_of(uid).empty(); }, 2s);
}

// The folder that holds a test user's home, when the home is one of ours.
std::optional<fs::path> root_of(const std::string& home)
{
    const fs::path root = fs::path(home).parent_path();
    if (root.string().rfind(kRootPrefix, 0) != 0)
        return std::nullopt;
    return root;
}

void remove_account(const std::string& name, uid_t uid, const std::optional<fs::path>& root)
{
    kill_all_of(uid);
    run("userdel --force " + quote(name) + " >/dev/null 2>&1");
    if (root) {
        std::error_code ignored;
        fs::remove_all(*root, ignored);
    }
}

// Test users whose test process is gone: a test that crashed or was killed
// could not remove its user.
void remove_stale_users()
{
    struct Stale {
        std::string name;
        uid_t uid;
        std::string home;
    };
    std::vector<Stale> stale;
    setpwent();
    while (const passwd* pw = getpwent()) {
        const std::string name = pw->pw_name;
        if (name.rfind(kPrefix, 0) != 0 || !pw->pw_gecos || kComment != pw->pw_gecos)
            continue;
        const long owner = std::strtol(name.c_str() + kPrefix.size(), nullptr, 10);
        if (owner > 0 && kill(static_cast<pid_t>(owner), 0) != 0 && errno == ESRCH)
            stale.push_back({name, pw->pw_uid, pw->pw_dir});
    }
    endpwent();
    for (const Stale& s : stale)
        remove_account(s.name, s.uid, root_of(s.home));
}

bool make_owned_dir(const fs::path& path, mode_t mode, uid_t uid, gid_t gid)
{
    return mkdir(path.c_str(), mode) == 0 && chown(path.c_str(), uid, gid) == 0 &&
           chmod(path.c_str(), mode) == 0;
}

}  // namespace

std::unique_ptr<TestUser> TestUser::create(std::string* why)
{
    auto fail = [&](const std::string& reason) {
        if (why)
            *why = reason;
        return std::unique_ptr<TestUser>();
    };
    if (geteuid() != 0)
        return fail("making a user needs root");
    remove_stale_users();

    static std::atomic<int> count{0};
    std::unique_ptr<TestUser> user(new TestUser);
    user->name_ = std::string(kPrefix) + std::to_string(getpid()) + "-" + std::to_string(++count);

    std::string pattern = std::string(kRootPrefix) + "XXXXXX";
    if (!mkdtemp(pattern.data()))
        return fail("mkdtemp failed");
    user->root_ = pattern;
    // The user passes through to its home, as through /home.
    chmod(user->root_.c_str(), 0755);

    if (!e2e::run("useradd --create-home --home-dir " + quote(user->home().string()) +
                  " --shell /bin/sh --user-group --comment " + quote(std::string(kComment)) + " " +
                  quote(user->name_) + " >/dev/null 2>&1"))
        return fail("useradd failed");
    user->made_ = true;
    const passwd* pw = getpwnam(user->name_.c_str());
    if (!pw)
        return fail("the new user is not in the user database");
    user->uid_ = pw->pw_uid;
    user->gid_ = pw->pw_gid;

    if (!make_owned_dir(user->desktop(), 0755, user->uid_, user->gid_) ||
        !make_owned_dir(user->runtime_dir(), 0700, user->uid_, user->gid_))
        return fail("cannot make the user's folders");

    // The test's sound server listens on a socket in a folder only root may
    // enter; a second socket of the same server, in a folder of the user's
    // own, lets this user (and nobody else) reach it.
    if (const char* server = std::getenv("PULSE_SERVER"); server && *server) {
        const fs::path folder = user->root_ / "pulse";
        if (!make_owned_dir(folder, 0700, user->uid_, user->gid_))
            return fail("cannot make the user's sound folder");
        const fs::path socket = folder / "native";
        const auto index = e2e::run("pactl load-module module-native-protocol-unix auth-anonymous=1 socket=" +
                                    quote(socket.string()) + " 2>/dev/null");
        if (!index || index->empty())
            return fail("the sound server did not open a socket for the user");
        user->pulse_module_ = index->substr(0, index->find_first_of("\r\n"));
        user->pulse_server_ = "unix:" + socket.string();
    }
    return user;
}

TestUser::~TestUser()
{
    if (!pulse_module_.empty())
        e2e::run("pactl unload-module " + quote(pulse_module_) + " >/dev/null 2>&1");
    if (made_) {
        remove_account(name_, uid_, root_);
    } else if (!root_.empty()) {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
}

// A sanitizer reads its suppression files as the user it runs as, and the
// checkout may sit in a folder only root can enter: hand it copies in the
// user's home instead.
std::string TestUser::readable_options(const std::string& options) const
{
    std::string out;
    std::size_t start = 0;
    while (start <= options.size()) {
        const std::size_t end = std::min(options.find(':', start), options.size());
        std::string option = options.substr(start, end - start);
        constexpr std::string_view kKey = "suppressions=";
        if (option.starts_with(kKey)) {
            const fs::path source = option.substr(kKey.size());
            const fs::path copy = home() / (".suppressions-" + source.filename().string());
            std::error_code ec;
            fs::copy_file(source, copy, fs::copy_options::overwrite_existing, ec);
            if (!ec) {
                chmod(copy.c_str(), 0644);
                option = std::string(kKey) + copy.string();
            }
        }
        if (!out.empty())
            out += ':';
        out += option;
        start = end + 1;
    }
    return out;
}

std::map<std::string, std::string> TestUser::environment(const std::map<std::string, std::string>& extra) const
{
    std::map<std::string, std::string> env{
        {"HOME", home().string()},
        {"USER", name_},
        {"LOGNAME", name_},
        {"SHELL", "/bin/sh"},
        {"PATH", "/usr/local/bin:/usr/bin:/bin"},
        {"LANG", "C.UTF-8"},
        {"XDG_RUNTIME_DIR", runtime_dir().string()},
        // Where a session's bus would listen. None does, which keeps libdbus
        // from starting a bus of its own for the user through the X server.
        {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (runtime_dir() / "bus").string()},
    };
    if (const char* display = std::getenv("DISPLAY"); display && *display)
        env["DISPLAY"] = display;
    if (!pulse_server_.empty())
        env["PULSE_SERVER"] = pulse_server_;
    // A sanitizer build of the program reads its options (suppressions,
    // leak checking) from these; the test run sets them for every program.
    for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"})
        if (const char* value = std::getenv(name); value && *value)
            env[name] = readable_options(value);
    for (const auto& [key, value] : extra) {
        if (value.empty())
            env.erase(key);
        else
            env[key] = value;
    }
    return env;
}

// setpriv takes the user's ids and groups and execs env, which starts from an
// empty environment in the user's home and execs the program: one process
// from start to end.
std::vector<std::string> TestUser::switch_command(const std::map<std::string, std::string>& extra) const
{
    std::vector<std::string> args{"--reuid=" + std::to_string(uid_), "--regid=" + std::to_string(gid_),
                                  "--init-groups", "--", "/usr/bin/env", "-i", "-C", home().string()};
    for (const auto& [key, value] : environment(extra))
        args.push_back(key + "=" + value);
    return args;
}

std::optional<Child> TestUser::start(const std::string& program, const std::vector<std::string>& args,
                                     const std::map<std::string, std::string>& extra) const
{
    std::vector<std::string> all = switch_command(extra);
    all.push_back(program);
    all.insert(all.end(), args.begin(), args.end());
    return Child::start("/usr/bin/setpriv", all, {});
}

std::optional<std::string> TestUser::run(const std::string& command) const
{
    std::string line = "/usr/bin/setpriv";
    for (const std::string& arg : switch_command({}))
        line += " " + quote(arg);
    return e2e::run(line + " /bin/sh -c " + quote(command));
}

bool user_gone(const std::string& name, uid_t uid)
{
    return getpwnam(name.c_str()) == nullptr && processes_of(uid).empty();
}

}  // namespace keyharp::e2e
