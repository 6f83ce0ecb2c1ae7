#include "tests/support/keyharp_kit.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "tests/support/e2e.h"
#include "tests/support/x_display.h"
#include "tests/support/x_keys.h"

// Included last: Xlib's macros (None, Bool, Status) clash with names in other headers.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>

namespace keyharp::faults {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string quoted(const std::string& text) { return e2e::shell_quoted(text); }

std::string program_path(const std::string& name) { return e2e::find_program(name).value_or(name); }

using e2e::DisplayPtr;

}  // namespace

fs::path copy_program(const fs::path& folder)
{
    fs::create_directories(folder);
    const fs::path copy = folder / "keyharp";
    // Made beside it and renamed over it: a run killed just before may still
    // hold the old copy as its program for a moment, and writing into a
    // program file that runs fails ("text file busy").
    const fs::path fresh = folder / ".keyharp.new";
    fs::copy_file(KEYHARP_EXE, fresh, fs::copy_options::overwrite_existing);
    fs::permissions(fresh, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
    fs::rename(fresh, copy);
    return copy;
}

Command with_read_only(const std::vector<fs::path>& folders, const Command& command)
{
    // This changes the real folders and outlasts the command: an ordinary user who wants to write
    // to or empty them later must restore the mode.
    for (const fs::path& folder : folders)
        fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                    fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    if (geteuid() != 0)
        return command;
    std::string script;
    for (const fs::path& folder : folders) {
        const std::string f = quoted(folder.string());
        // The read-only remount works on a mount point, so each folder is first bound onto itself.
        // The && chain stops at the first failure, so the command does not start with a folder
        // left writable.
        script += "mount --bind " + f + " " + f + " && mount -o remount,bind,ro " + f + " && ";
    }
    // sh -c puts the first argument after the script in $0 and the others in $@. The program and
    // its arguments thus pass through without being parsed again, blanks and quotes included.
    script += "exec \"$0\" \"$@\"";
    // Private propagation keeps these mounts from showing up outside the new namespace.
    Command wrapped{program_path("unshare"), {"--mount", "--propagation", "private", "/bin/sh", "-c", script,
                                              command.program}};
    wrapped.args.insert(wrapped.args.end(), command.args.begin(), command.args.end());
    return wrapped;
}

bool can_create_in(const std::vector<fs::path>& folders, const fs::path& folder)
{
    // "probe" only fills $0, which makes the folder $1.
    const Command probe = with_read_only(
        folders, {"/bin/sh", {"-c", "touch \"$1/.keyharp-probe\" 2>/dev/null && rm -f \"$1/.keyharp-probe\"",
                              "probe", folder.string()}});
    auto child = e2e::Child::start(probe.program, probe.args, {});
    // Only exit status 0, with the file both made and removed, counts as true; a probe that does
    // not start gives false.
    return child && child->wait(10s) == 0;
}

std::map<std::string, std::string> program_env(const fs::path& home, const std::string& pulse_server)
{
    // The XDG rules treat an empty XDG_CONFIG_HOME as unset, which means .config under HOME.
    std::map<std::string, std::string> env{{"HOME", home.string()}, {"XDG_CONFIG_HOME", ""}};
    if (!pulse_server.empty())
        env["PULSE_SERVER"] = pulse_server;
    return env;
}

std::string absent_server(const fs::path& dir)
{
    return "unix:" + (dir / "no-server-here" / "native").string();
}

bool close_with_escape(unsigned long window)
{
    const std::string id = std::to_string(window);
    // --sync waits for the activation, so that Escape is not typed at the window that had the
    // focus before.
    if (!e2e::run("xdotool windowactivate --sync " + id))
        return false;
    // Held until the window is no longer shown (a close may then still be
    // removing the samples): a tap can be lost on a loaded machine.
    return e2e::hold_until(
        "Escape", [&] { return !e2e::run("xwininfo -id " + id + " 2>/dev/null | grep -q IsViewable"); },
        std::chrono::seconds(10));
}

long status_kb(pid_t pid, const std::string& field)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        // The colon makes the whole name match, not just a prefix. From "VmRSS:   1234 kB" the
        // stream skips the blanks and reads 1234, leaving the unit.
        if (line.rfind(field + ":", 0) == 0) {
            std::istringstream value(line.substr(field.size() + 1));
            long kb = -1;
            value >> kb;
            return kb;
        }
    }
    return -1;
}


// Once started, the thread alone uses display. It shares raws and last_arrival with stop() and
// presses() under mutex, and ends when stopping is set.
struct RawKeyLog::Impl {
    DisplayPtr display;
    int xi_opcode = 0;
    std::atomic<bool> stopping{false};
    std::thread thread;

    mutable std::mutex mutex;
    struct Raw {
        int keycode;
        bool down;
        Time time;
    };
    std::vector<Raw> raws;
    // Starts at the present, so stop() waits out its full quiet time even when no key has come.
    std::chrono::steady_clock::time_point last_arrival = std::chrono::steady_clock::now();

    void run()
    {
        Display* d = display.get();
        pollfd fd{ConnectionNumber(d), POLLIN, 0};
        while (!stopping) {
            // Empties Xlib's own queue before polling: poll() sees only the socket and would miss
            // events already read into memory.
            while (XPending(d) > 0) {
                XEvent event;
                XNextEvent(d, &event);
                XGenericEventCookie* cookie = &event.xcookie;
                if (cookie->type != GenericEvent || cookie->extension != xi_opcode || !XGetEventData(d, cookie))
                    continue;
                if (cookie->evtype == XI_RawKeyPress || cookie->evtype == XI_RawKeyRelease) {
                    const auto* raw = static_cast<const XIRawEvent*>(cookie->data);
                    std::lock_guard lock(mutex);
                    raws.push_back({raw->detail, cookie->evtype == XI_RawKeyPress, raw->time});
                    last_arrival = std::chrono::steady_clock::now();
                }
                XFreeEventData(d, cookie);
            }
            // The 20 ms limit bounds how long the loop takes to notice stopping when no events
            // come.
            poll(&fd, 1, 20);
        }
    }
};

RawKeyLog::RawKeyLog(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// Destroying a std::thread that is still joinable ends the process, so a log dropped without
// stop() is joined here.
RawKeyLog::~RawKeyLog()
{
    if (impl_->thread.joinable()) {
        impl_->stopping = true;
        impl_->thread.join();
    }
}

std::unique_ptr<RawKeyLog> RawKeyLog::start()
{
    auto impl = std::make_unique<Impl>();
    impl->display.reset(XOpenDisplay(nullptr));
    if (!impl->display)
        return nullptr;
    Display* d = impl->display.get();
    int event = 0, error = 0;
    if (!XQueryExtension(d, "XInputExtension", &impl->xi_opcode, &event, &error))
        return nullptr;
    int major = 2, minor = 0;
    if (XIQueryVersion(d, &major, &minor) != Success)
        return nullptr;
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawKeyPress);
    XISetMask(bits, XI_RawKeyRelease);
    // Master devices only: a key press would otherwise be reported for the physical device as
    // well.
    XIEventMask mask{XIAllMasterDevices, sizeof bits, bits};
    XISelectEvents(d, DefaultRootWindow(d), &mask, 1);
    // Waits until the server has taken the selection, so keys typed right after start() are
    // recorded.
    XSync(d, False);
    // Moving the unique_ptr below leaves the Impl at its address, so the thread's pointer stays
    // good.
    Impl* raw = impl.get();
    impl->thread = std::thread([raw] { raw->run(); });
    return std::unique_ptr<RawKeyLog>(new RawKeyLog(std::move(impl)));
}

void RawKeyLog::stop(std::chrono::milliseconds quiet)
{
    // Each new key event restarts the quiet time; after 30 seconds recording ends even if keys
    // still come.
    e2e::wait_until(
        [&] {
            std::lock_guard lock(impl_->mutex);
            return std::chrono::steady_clock::now() - impl_->last_arrival > quiet;
        },
        std::chrono::milliseconds(30'000));
    impl_->stopping = true;
    if (impl_->thread.joinable())
        impl_->thread.join();
}

// Results are in order of press. Down at 1000 and up at 1080 give held_ms 80; a release whose
// press came before recording is skipped.
std::vector<RawKeyLog::Press> RawKeyLog::presses() const
{
    std::lock_guard lock(impl_->mutex);
    std::vector<Press> out;
    std::map<int, std::pair<std::size_t, Time>> held;  // keycode -> (index in out, time down)
    for (const Impl::Raw& raw : impl_->raws) {
        const auto it = held.find(raw.keycode);
        if (raw.down) {
            if (it != held.end())
                continue;  // a repeat of a key already down
            // Keeps an index, not a pointer, because out may move its elements as it grows.
            held[raw.keycode] = {out.size(), raw.time};
            out.push_back({raw.keycode, std::nullopt, static_cast<long>(raw.time)});
        } else if (it != held.end()) {
            out[it->second.first].held_ms = static_cast<long>(raw.time - it->second.second);
            // Forgetting the key lets its next press start a new entry instead of passing for a
            // repeat.
            held.erase(it);
        }
    }
    return out;
}

}  // namespace keyharp::faults
