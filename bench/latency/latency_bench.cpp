// The real program from outside, each figure against a reference measured in
// the same run, interleaved:
//   - key down -> first sound at the null sink's monitor, over isolated
//     presses typed through XTEST, against a floor client that starts a
//     stream on a connected context straight from the raw key event;
//   - the first press after 60 s without a key, over several such rounds,
//     against the warm presses and the floor client after the same pause;
//   - start-up, spawn -> window viewable, against a bare Qt window of the
//     same size and against Keyharp's window shown by a program that does
//     nothing else.
// Run it under tools/with-test-services.sh. Figures only, never pass/fail.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <poll.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/keyharp_kit.h"
#include "tests/support/sound_kit.h"
#include "tests/support/e2e.h"
#include "tests/support/x_keys.h"

namespace {

namespace fs = std::filesystem;
namespace e2e = keyharp::e2e;
namespace kit = keyharp::sound_kit;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

double ms_between(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

struct Summary {
    double median = 0, max = 0;
    std::size_t n = 0;
};

Summary summarise(std::vector<double> v)
{
    if (v.empty())
        return {};
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v.back(), v.size()};
}

int ignore_x_errors(Display*, XErrorEvent*)
{
    return 0;  // windows come and go while we look at them
}

// Whether a viewable window of pid sits at or one level below a child of the root.
bool viewable_window_of(Display* display, pid_t pid)
{
    const Atom pid_atom = XInternAtom(display, "_NET_WM_PID", False);
    const auto matches = [&](Window w) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        bool found = false;
        if (XGetWindowProperty(display, w, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                               &data) == Success && data && count == 1 && format == 32) {
            XWindowAttributes attributes{};
            found = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == pid &&
                    XGetWindowAttributes(display, w, &attributes) && attributes.map_state == IsViewable;
        }
        if (data)
            XFree(data);
        return found;
    };
    const auto children = [&](Window w) {
        Window root = 0, parent = 0, *list = nullptr;
        unsigned int n = 0;
        std::vector<Window> out;
        if (XQueryTree(display, w, &root, &parent, &list, &n) && list) {
            out.assign(list, list + n);
            XFree(list);
        }
        return out;
    };
    for (const Window top : children(DefaultRootWindow(display))) {
        if (matches(top))
            return true;
        for (const Window inner : children(top))
            if (matches(inner))
                return true;
    }
    return false;
}

// Spawn -> a viewable window of the process, in ms, or nullopt. The process
// is killed afterwards. Looks whenever the root's children change, and every
// 20 ms besides.
std::optional<double> spawn_to_viewable(Display* display, const std::string& program,
                                        const std::map<std::string, std::string>& env)
{
    while (XPending(display)) {
        XEvent e;
        XNextEvent(display, &e);
    }
    const auto began = Clock::now();
    auto child = e2e::Child::start(program, {}, env);
    if (!child)
        return std::nullopt;
    std::optional<double> ms;
    while (ms_between(began, Clock::now()) < 20000) {
        if (viewable_window_of(display, child->pid())) {
            ms = ms_between(began, Clock::now());
            break;
        }
        pollfd fd{ConnectionNumber(display), POLLIN, 0};
        if (!XPending(display))
            poll(&fd, 1, 20);
        while (XPending(display)) {
            XEvent e;
            XNextEvent(display, &e);
        }
    }
    child->signal(SIGKILL);
    child->wait(10s);
    return ms;
}

void startup(Display* display, int runs)
{
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    e2e::TempDir dir("keyharp-latency-bench");
    const fs::path program = keyharp::faults::copy_program(dir.path() / "program");
    std::vector<double> keyharp_ms, bare_ms, alone_ms;
    for (int i = 0; i < runs; ++i) {
        const fs::path home = dir.path() / ("home" + std::to_string(i));
        fs::create_directories(home);
        // Rotating which goes first spreads the machine's drift over all three.
        for (int j = 0; j < 3; ++j) {
            switch ((i + j) % 3) {
            case 0:
                if (const auto ms = spawn_to_viewable(display, program.string(), keyharp::faults::program_env(home)))
                    keyharp_ms.push_back(*ms);
                break;
            case 1:
                if (const auto ms = spawn_to_viewable(display, KEYHARP_BARE_WINDOW, {}))
                    bare_ms.push_back(*ms);
                break;
            default:
                if (const auto ms = spawn_to_viewable(display, KEYHARP_WINDOW_ALONE, {}))
                    alone_ms.push_back(*ms);
                break;
            }
        }
        fs::remove_all(home);
    }
    XSelectInput(display, DefaultRootWindow(display), NoEventMask);
    const Summary k = summarise(keyharp_ms), b = summarise(bare_ms), a = summarise(alone_ms);
    std::printf("Start-up, spawn -> window viewable (interleaved, %d runs each)\n", runs);
    std::printf("  keyharp                 median %7.1f ms  max %7.1f  (n=%zu)\n", k.median, k.max, k.n);
    std::printf("  bare Qt window 579x219  median %7.1f ms  max %7.1f  (n=%zu)\n", b.median, b.max, b.n);
    std::printf("  keyharp's window alone  median %7.1f ms  max %7.1f  (n=%zu)\n", a.median, a.max, a.n);
    if (b.median > 0 && a.median > 0) {
        std::printf("  ratio of medians keyharp / bare window %.2fx (goal <= 1.15x)\n", k.median / b.median);
        std::printf("  ratio of medians window alone / bare window %.2fx (the window's texts, faces and icon)\n",
                    a.median / b.median);
        std::printf("  ratio of medians keyharp / window alone %.2fx (samples, sound, keys)\n", k.median / a.median);
    }
}

// Presses keycode through XTEST, and its release 50 ms later; the first
// sound at the monitor after the press, in ms, or nullopt.
std::optional<double> press_to_sound(Display* display, kit::MonitorRecorder& recorder, int keycode)
{
    const auto pressed = Clock::now();
    XTestFakeKeyEvent(display, static_cast<unsigned>(keycode), True, 0);
    XFlush(display);
    const std::size_t call = recorder.frame_at(pressed);
    const std::size_t from = call > kit::seconds_to_frames(0.02) ? call - kit::seconds_to_frames(0.02) : 0;
    std::optional<std::size_t> onset;
    std::this_thread::sleep_until(pressed + 50ms);
    XTestFakeKeyEvent(display, static_cast<unsigned>(keycode), False, 0);
    XFlush(display);
    e2e::wait_until([&] { return (onset = recorder.first_above(from, SIZE_MAX, 400)).has_value(); }, 3s);
    if (!onset)
        return std::nullopt;
    // The tone lasts 0.15 s: let it leave the monitor before the next press.
    recorder.wait_for_frames(*onset + kit::seconds_to_frames(0.35), 5s);
    return ms_between(pressed, recorder.time_of(*onset));
}

void key_latency(Display* display, int notes, int idle_s, int idle_rounds)
{
    auto recorder = kit::MonitorRecorder::start();
    if (!recorder || !recorder->wait_for_data(10s)) {
        std::printf("cannot record nullsink.monitor\n");
        return;
    }
    e2e::TempDir dir("keyharp-latency-bench");
    const fs::path home = dir.path() / "home";
    fs::create_directories(home);
    const auto tone = kit::tone_wav({{880, 8000}}, 0.15);
    const fs::path tone_path = dir.path() / "tone.wav";
    kit::write_file(tone_path, tone);

    const fs::path program = keyharp::faults::copy_program(dir.path() / "program");
    auto keyharp_run = e2e::Child::start(program.string(), {}, keyharp::faults::program_env(home));
    const fs::path ready = dir.path() / "floor-ready";
    constexpr int floor_key = 41;  // f: no key of the piano
    auto floor = e2e::Child::start(KEYHARP_FLOOR_CLIENT, {std::to_string(floor_key), tone_path.string(), ready.string()}, {});
    if (!keyharp_run || !floor || !e2e::find_window("Keyharp", keyharp_run->pid(), 20s) ||
        !e2e::wait_until([&] { return fs::exists(ready); }, 20s)) {
        std::printf("the program or the floor client did not start\n");
        return;
    }
    // The letter c, then keypad 5 plays c5.wav: a short tone here, so that
    // isolated notes come quickly.
    e2e::set_num_lock(true);
    e2e::press_keys({"3"});
    kit::write_file(home / "Desktop/raw/c5.wav", tone);
    const int keyharp_key = e2e::kKeypadKeycodes[5];
    // Warm both up, and let the program's letter settle.
    press_to_sound(display, *recorder, keyharp_key);
    press_to_sound(display, *recorder, floor_key);

    // Played as a piano usually is, with another window active: the program's
    // own window would otherwise take each key as typing, and repaint for it.
    if (std::getenv("KEYHARP_BENCH_FOCUSED") == nullptr) {
        XSetInputFocus(display, None, RevertToNone, CurrentTime);
        XSync(display, False);
    }
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> pause_ms(100, 400);
    std::vector<double> keyharp_ms, floor_ms;
    int unheard = 0;
    for (int i = 0; i < notes; ++i) {
        for (int j = 0; j < 2; ++j) {
            const bool ours = (i + j) % 2 == 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms(random)));
            const auto ms = press_to_sound(display, *recorder, ours ? keyharp_key : floor_key);
            if (ms)
                (ours ? keyharp_ms : floor_ms).push_back(*ms);
            else
                ++unheard;
        }
    }
    const Summary k = summarise(keyharp_ms), f = summarise(floor_ms);
    std::printf("\nKey down (XTEST) -> first sound at nullsink.monitor, isolated presses, interleaved, %s\n",
                std::getenv("KEYHARP_BENCH_FOCUSED") ? "the program's window active" : "no window active");
    std::printf("  keyharp, keypad 5        median %6.2f ms  max %6.2f  (n=%zu)\n", k.median, k.max, k.n);
    std::printf("  floor: raw key event -> new stream on a connected context\n"
                "                           median %6.2f ms  max %6.2f  (n=%zu)\n", f.median, f.max, f.n);
    if (f.n > 0)
        std::printf("  keyharp median vs floor median: %.2fx, %+.2f ms (goal: median <= 1.5 x floor + 1 ms = %.2f ms, "
                    "max <= 10 ms); presses not heard: %d\n",
                    k.median / f.median, k.median - f.median, 1.5 * f.median + 1, unheard);

    if (idle_s > 0 && idle_rounds > 0) {
        // Whichever presses first after the pause meets everything cold: its
        // own threads, the sound server, the suspended sink, the machine.
        // The second press, a moment later, finds all but its own process
        // woken. The two are set side by side only like for like.
        std::vector<double> first[2], second[2];  // [0] keyharp, [1] floor
        for (int i = 0; i < idle_rounds; ++i) {
            std::this_thread::sleep_for(std::chrono::seconds(idle_s));
            for (int j = 0; j < 2; ++j) {
                const bool ours = (i + j) % 2 == 0;
                if (const auto ms = press_to_sound(display, *recorder, ours ? keyharp_key : floor_key))
                    (j == 0 ? first : second)[ours ? 0 : 1].push_back(*ms);
            }
        }
        const Summary kf = summarise(first[0]), ff = summarise(first[1]);
        const Summary ks = summarise(second[0]), fs2 = summarise(second[1]);
        std::printf("  first press after %d s without a key (%d rounds, each program pressed first in turn):\n",
                    idle_s, idle_rounds);
        std::printf("    pressed first:  keyharp median %6.2f ms max %6.2f (n=%zu)  floor median %6.2f ms max %6.2f "
                    "(n=%zu)  ratio %.2fx\n",
                    kf.median, kf.max, kf.n, ff.median, ff.max, ff.n, ff.median > 0 ? kf.median / ff.median : 0.0);
        std::printf("    pressed second: keyharp median %6.2f ms max %6.2f (n=%zu)  floor median %6.2f ms max %6.2f "
                    "(n=%zu)  ratio %.2fx\n",
                    ks.median, ks.max, ks.n, fs2.median, fs2.max, fs2.n, fs2.median > 0 ? ks.median / fs2.median : 0.0);
        std::printf("    keyharp pressed first vs its warm median: %.2fx\n", k.median > 0 ? kf.median / k.median : 0.0);
    }
    floor->signal(SIGKILL);
    floor->wait(5s);
    keyharp_run->signal(SIGTERM);
    keyharp_run->wait(10s);
}

}  // namespace

int main(int argc, char** argv)
{
    if (!std::getenv("PULSE_SERVER") || !std::getenv("DISPLAY")) {
        std::fprintf(stderr, "run under tools/with-test-services.sh\n");
        return 1;
    }
    const int notes = argc > 1 ? std::atoi(argv[1]) : 40;
    const int idle_s = argc > 2 ? std::atoi(argv[2]) : 60;
    const int runs = argc > 3 ? std::atoi(argv[3]) : 10;
    const int idle_rounds = argc > 4 ? std::atoi(argv[4]) : 5;
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return 1;
    XSetErrorHandler(ignore_x_errors);
    if (runs > 0)
        startup(display, runs);
    if (notes > 0)
        key_latency(display, notes, idle_s, idle_rounds);
    XCloseDisplay(display);
    return 0;
}
