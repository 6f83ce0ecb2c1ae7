// The real program from outside, each figure against a reference measured in
// the same run, interleaved:
//   - key down -> first sound at the null sink's monitor, over isolated
//     presses typed through XTEST while a window of another program is
//     active, against two floor clients that start a stream on a connected
//     context from the raw key event, one on the X event itself and one on
//     a new thread per press;
//   - the first press after 60 s without any key, each player in turn, so
//     that each meets the same quiet machine;
//   - with KEYHARP_BENCH_SAMPLE=<a wav>, key down -> first sound above
//     -47 dBFS with Keyharp playing its own a4 against the floor clients
//     playing that file (the a4 of older samples): what the samples' start
//     costs or saves;
//   - start-up, spawn -> window viewable, against a bare Qt window of the
//     same size and against Keyharp's window shown by a program that does
//     nothing else;
//   - key down -> first sound with --record and without, in alternating
//     runs of the program, each against the thread-per-press floor pressed
//     in the same rounds.
// Run it under tools/with-test-services.sh. Figures only, never pass/fail.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <poll.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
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
    double median = 0, p90 = 0, p99 = 0, max = 0, mean = 0;
    std::size_t n = 0;
};

Summary summarise(std::vector<double> v)
{
    if (v.empty())
        return {};
    std::sort(v.begin(), v.end());
    double sum = 0;
    for (const double x : v)
        sum += x;
    return {v[v.size() / 2], v[v.size() * 9 / 10], v[v.size() * 99 / 100], v.back(), sum / static_cast<double>(v.size()),
            v.size()};
}

// How far later than `ours` the `other` presses sound: the median of every
// difference between one press of each (the Hodges-Lehmann shift). Single
// presses fall into two clusters of the sink's renders, so a difference of
// two medians jumps by a whole render with which cluster holds each middle
// press; the median of the pairs does not.
double shift_between(const std::vector<double>& ours, const std::vector<double>& other)
{
    std::vector<double> differences;
    differences.reserve(ours.size() * other.size());
    for (const double a : ours)
        for (const double b : other)
            differences.push_back(b - a);
    if (differences.empty())
        return 0;
    const auto middle = differences.begin() + static_cast<std::ptrdiff_t>(differences.size() / 2);
    std::nth_element(differences.begin(), middle, differences.end());
    return *middle;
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

// What a press listens for: the first frame above threshold, and how long the
// sound lasts from there (the next press waits until it has left the monitor).
struct Listen {
    int threshold = 400;
    double lasts_s = 0.35;
};
Listen g_listen;

// Presses keycode through XTEST, and its release 50 ms later; the first
// sound at the monitor after the press, in ms, or nullopt.
std::optional<double> press_to_sound(Display* display, kit::MonitorRecorder& recorder, int keycode,
                                     const char* name = nullptr, const char* phase = nullptr)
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
    e2e::wait_until([&] { return (onset = recorder.first_above(from, SIZE_MAX, g_listen.threshold)).has_value(); },
                    3s);
    if (!onset)
        return std::nullopt;
    // Let the sound leave the monitor before the next press.
    recorder.wait_for_frames(*onset + kit::seconds_to_frames(g_listen.lasts_s), 5s);
    // Each press's own times, for lining up with a trace of the program.
    if (const char* log = std::getenv("KEYHARP_BENCH_PRESSES"); log && name) {
        if (FILE* f = std::fopen(log, "a")) {
            const auto ns = [](Clock::time_point t) {
                return static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                  t.time_since_epoch()).count());
            };
            std::fprintf(f, "%s %s %lld %lld\n", name, phase, ns(pressed), ns(recorder.time_of(*onset)));
            std::fclose(f);
        }
    }
    return ms_between(pressed, recorder.time_of(*onset));
}

// A plain window of the bench's own, mapped and given the focus: the program
// under test is played, as a piano usually is, while another program's window
// is active.
class FocusWindow {
public:
    explicit FocusWindow(Display* display) : display_(display)
    {
        window_ = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 200, 100, 0, 0, 0);
        XStoreName(display, window_, "keyharp bench: another program");
        XSelectInput(display, window_, StructureNotifyMask);
        XMapRaised(display, window_);
        XSync(display, False);
        e2e::wait_until([&] {
            XWindowAttributes attributes{};
            return XGetWindowAttributes(display, window_, &attributes) && attributes.map_state == IsViewable;
        }, 5s);
        XSetInputFocus(display, window_, RevertToParent, CurrentTime);
        XSync(display, False);
    }
    ~FocusWindow() { XDestroyWindow(display_, window_); XSync(display_, False); }
    FocusWindow(const FocusWindow&) = delete;
    FocusWindow& operator=(const FocusWindow&) = delete;

    bool focused() const
    {
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(display_, &focus, &revert);
        return focus == window_;
    }

private:
    Display* display_;
    Window window_ = 0;
};

struct Player {
    const char* name;
    int keycode;
    std::vector<double> warm, after_pause;
};

// "ours against floor": the ratio, the difference and the goal ours <= 1.5 x floor + 1 ms.
std::string against(double ours, double floor)
{
    char line[160];
    const double goal = 1.5 * floor + 1;
    std::snprintf(line, sizeof line, "%.2fx %+.2f ms; goal <= 1.5 x %.2f + 1 = %.2f ms (%s)", ours / floor,
                  ours - floor, floor, goal, ours <= goal ? "met" : "NOT met");
    return line;
}

void print_row(const char* name, const std::vector<double>& ms)
{
    const Summary s = summarise(ms);
    std::printf("  %-34s median %6.2f ms  p90 %6.2f  p99 %6.2f  max %6.2f  (n=%zu)\n", name, s.median, s.p90,
                s.p99, s.max, s.n);
}

// "ours against floor" for a tail: the ratio and the goal ours <= limit x floor.
std::string tail_against(double ours, double floor, double limit)
{
    char line[160];
    std::snprintf(line, sizeof line, "%.2fx %+.2f ms; goal <= %.1fx (%s)", ours / floor, ours - floor, limit,
                  ours <= limit * floor ? "met" : "NOT met");
    return line;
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
    // With an older a4 given, Keyharp plays its own a4 and the floors that
    // file: the first frame above -47 dBFS, and a wait for the 2 s note.
    const char* const old_sample = std::getenv("KEYHARP_BENCH_SAMPLE");
    if (old_sample)
        g_listen = {static_cast<int>(32768 * 0.0044668), 2.2};  // -47 dBFS
    const std::string floor_sound = old_sample ? std::string(old_sample) : tone_path.string();

    const fs::path program = keyharp::faults::copy_program(dir.path() / "program");
    auto keyharp_run = e2e::Child::start(program.string(), {}, keyharp::faults::program_env(home));
    // Two keys that are no key of the piano: f and g.
    constexpr int floor_key = 41, thread_floor_key = 42;
    const fs::path ready = dir.path() / "floor-ready", thread_ready = dir.path() / "thread-floor-ready";
    auto floor = e2e::Child::start(KEYHARP_FLOOR_CLIENT, {std::to_string(floor_key), floor_sound, ready.string()}, {});
    auto thread_floor = e2e::Child::start(
        KEYHARP_FLOOR_CLIENT, {std::to_string(thread_floor_key), floor_sound, thread_ready.string(), "thread"}, {});
    if (!keyharp_run || !floor || !thread_floor || !e2e::find_window("Keyharp", keyharp_run->pid(), 20s) ||
        !e2e::wait_until([&] { return fs::exists(ready) && fs::exists(thread_ready); }, 20s)) {
        std::printf("the program or a floor client did not start\n");
        return;
    }
    // The letter c, then keypad 5 plays c5.wav: a short tone here, so that
    // isolated notes come quickly. With an older a4 given: the letter a, then
    // keypad 4 plays Keyharp's own a4.wav.
    e2e::set_num_lock(true);
    e2e::press_keys({old_sample ? "1" : "3"});
    if (!old_sample)
        kit::write_file(home / "Desktop/raw/c5.wav", tone);
    Player players[] = {
        {old_sample ? "keyharp, its own a4" : "keyharp, keypad 5", e2e::kKeypadKeycodes[old_sample ? 4 : 5], {}, {}},
        {"floor, a thread per press", thread_floor_key, {}, {}},
        {"floor, on the X event", floor_key, {}, {}},
    };
    constexpr std::size_t kKeyharp = 0, kThreadFloor = 1, kFloor = 2, kPlayers = 3;
    // Warm all up, and let the program's letter settle.
    for (const Player& p : players)
        press_to_sound(display, *recorder, p.keycode);

    // The program's own window, active, would take each key as typing and
    // repaint for it; a user plays over another program.
    std::optional<FocusWindow> other;
    if (std::getenv("KEYHARP_BENCH_FOCUSED") == nullptr) {
        other.emplace(display);
        if (!other->focused())
            std::printf("(the bench's own window did not take the focus)\n");
    }
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> pause_ms(100, 400);
    int unheard = 0;
    // Each round presses every player once, each round starting one further on.
    const auto in_turn = [&](int rounds, const auto& pause, const char* phase, std::vector<double> Player::*into) {
        for (int i = 0; i < rounds; ++i) {
            for (std::size_t j = 0; j < kPlayers; ++j) {
                Player& p = players[(static_cast<std::size_t>(i) + j) % kPlayers];
                std::this_thread::sleep_for(pause());
                if (const auto ms = press_to_sound(display, *recorder, p.keycode, p.name, phase))
                    (p.*into).push_back(*ms);
                else
                    ++unheard;
            }
        }
    };
    in_turn(notes, [&] { return std::chrono::milliseconds(pause_ms(random)); }, "warm", &Player::warm);
    std::printf("\nKey down (XTEST) -> first sound%s at nullsink.monitor, isolated presses, interleaved, %s\n",
                old_sample ? " above -47 dBFS (keyharp: its a4; floors: the older a4)" : "",
                other ? "another program's window active" : "the program's window active");
    for (const Player& p : players)
        print_row(p.name, p.warm);
    const Summary k = summarise(players[kKeyharp].warm), t = summarise(players[kThreadFloor].warm),
                  f = summarise(players[kFloor].warm);
    if (old_sample && t.n > 0 && f.n > 0) {
        const double shift = shift_between(players[kKeyharp].warm, players[kThreadFloor].warm);
        std::printf("  keyharp's median below the thread-per-press floor's: %.2f ms; goal >= 1.5 ms (%s)\n"
                    "  keyharp below the thread-per-press floor, median of the differences between every two\n"
                    "  presses (steady where the medians jump by a render): %.2f ms; goal >= 1.5 ms (%s)\n"
                    "  keyharp's median below the floor's on the X event: %.2f ms; presses not heard: %d\n"
                    "  the same by the means: %.2f ms and %.2f ms\n",
                    t.median - k.median, t.median - k.median >= 1.5 ? "met" : "NOT met", shift,
                    shift >= 1.5 ? "met" : "NOT met", f.median - k.median, unheard, t.mean - k.mean,
                    f.mean - k.mean);
    }
    else if (t.n > 0 && f.n > 0)
        std::printf("  keyharp vs the thread-per-press floor, median: %s\n"
                    "                                         p90:    %s\n"
                    "                                         p99:    %s\n"
                    "  the tail vs the thread-per-press floor, p90: %s; p99: %s\n"
                    "  a thread per press costs the floor %+.2f ms at the median; presses not heard: %d\n",
                    against(k.median, t.median).c_str(), against(k.p90, t.p90).c_str(),
                    against(k.p99, t.p99).c_str(), tail_against(k.p90, t.p90, 1.2).c_str(),
                    tail_against(k.p99, t.p99, 1.5).c_str(), t.median - f.median, unheard);

    if (idle_s > 0 && idle_rounds > 0) {
        // Each press here comes after idle_s seconds in which nobody pressed
        // anything: every player meets the same quiet machine, with the sink
        // kept running by the recorder, as a user's desktop keeps it.
        in_turn(idle_rounds, [&] { return std::chrono::seconds(idle_s); }, "after-pause", &Player::after_pause);
        std::printf("  first press after %d s without any key (%d rounds, the players in turn):\n", idle_s,
                    idle_rounds);
        for (const Player& p : players)
            print_row(p.name, p.after_pause);
        const Summary kp = summarise(players[kKeyharp].after_pause), tp = summarise(players[kThreadFloor].after_pause),
                      fp = summarise(players[kFloor].after_pause);
        if (tp.n > 0 && fp.n > 0)
            std::printf("  keyharp vs the thread-per-press floor: %s\n  keyharp vs the floor on the X event:   %s\n",
                        against(kp.median, tp.median).c_str(), against(kp.median, fp.median).c_str());
    }
    for (auto* child : {&floor, &thread_floor}) {
        (*child)->signal(SIGKILL);
        (*child)->wait(5s);
    }
    keyharp_run->signal(SIGTERM);
    keyharp_run->wait(10s);
}

// One run of the program, with or without --record, played presses times
// with the thread-per-press floor in turn; its latencies and the floor's go
// into the given lists. False when the program did not start or did not
// write the file it was asked to.
bool recording_block(Display* display, kit::MonitorRecorder& recorder, const fs::path& dir,
                     const fs::path& program, bool record,
                     int presses, int floor_key, std::vector<double>& keyharp_ms, std::vector<double>& floor_ms)
{
    static int block = 0;
    const fs::path home = dir / ("home" + std::to_string(block++));
    fs::create_directories(home);
    const fs::path song = home / "song.mid";
    std::vector<std::string> args;
    if (record)
        args = {"--record", song.string()};
    auto run = e2e::Child::start(program.string(), args, keyharp::faults::program_env(home));
    if (!run || !e2e::find_window("Keyharp", run->pid(), 20s))
        return false;
    e2e::press_keys({"3"});
    kit::write_file(home / "Desktop/raw/c5.wav", kit::tone_wav({{880, 8000}}, 0.15));
    press_to_sound(display, recorder, e2e::kKeypadKeycodes[5]);  // warm up
    std::mt19937 random(static_cast<unsigned>(block));
    std::uniform_int_distribution<int> pause_ms(100, 400);
    for (int i = 0; i < presses; ++i) {
        for (int j = 0; j < 2; ++j) {
            std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms(random)));
            const bool ours = (i + j) % 2 == 0;
            if (const auto ms = press_to_sound(display, recorder, ours ? e2e::kKeypadKeycodes[5] : floor_key))
                (ours ? keyharp_ms : floor_ms).push_back(*ms);
        }
    }
    run->signal(SIGTERM);
    run->wait(10s);
    return !record || fs::exists(song);
}

// Recording on and off, in alternating runs (off, on, on, off, ...) so that
// the machine's drift falls on both alike.
void recording_cost(Display* display, int presses, int blocks)
{
    auto recorder = kit::MonitorRecorder::start();
    if (!recorder || !recorder->wait_for_data(10s)) {
        std::printf("cannot record nullsink.monitor\n");
        return;
    }
    e2e::TempDir dir("keyharp-latency-bench");
    const fs::path program = keyharp::faults::copy_program(dir.path() / "program");
    const auto tone = kit::tone_wav({{880, 8000}}, 0.15);
    const fs::path tone_path = dir.path() / "tone.wav";
    kit::write_file(tone_path, tone);
    constexpr int floor_key = 42;
    const fs::path ready = dir.path() / "thread-floor-ready";
    auto floor = e2e::Child::start(KEYHARP_FLOOR_CLIENT,
                                   {std::to_string(floor_key), tone_path.string(), ready.string(), "thread"}, {});
    if (!floor || !e2e::wait_until([&] { return fs::exists(ready); }, 20s)) {
        std::printf("the floor client did not start\n");
        return;
    }
    e2e::set_num_lock(true);
    FocusWindow other(display);
    std::vector<double> off, on, floor_off, floor_on;
    bool ok = true;
    for (int b = 0; b < blocks && ok; ++b) {
        const bool record = (b % 4 == 1 || b % 4 == 2);
        ok = recording_block(display, *recorder, dir.path(), program, record, presses, floor_key, record ? on : off,
                             record ? floor_on : floor_off);
    }
    floor->signal(SIGKILL);
    floor->wait(5s);
    if (!ok)
        std::printf("(a run of the program failed: the figures below are partial)\n");
    std::printf("\nKey down -> first sound, --record on and off, %d alternating runs of %d presses each\n", blocks,
                presses);
    print_row("keyharp, recording off", off);
    print_row("keyharp, --record", on);
    print_row("floor, in the runs without", floor_off);
    print_row("floor, in the runs with", floor_on);
    const Summary a = summarise(off), b = summarise(on), fa = summarise(floor_off), fb = summarise(floor_on);
    if (a.n > 0 && b.n > 0 && fa.n > 0 && fb.n > 0)
        std::printf("  median on / off %.3fx (%+.2f ms); each over its floor: off %+.2f ms, on %+.2f ms\n",
                    b.median / a.median, b.median - a.median, a.median - fa.median, b.median - fb.median);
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
    // Presses a run for the recording's comparison; 0 leaves it out.
    const int recording_presses = argc > 5 ? std::atoi(argv[5]) : 0;
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return 1;
    XSetErrorHandler(ignore_x_errors);
    if (runs > 0)
        startup(display, runs);
    if (notes > 0)
        key_latency(display, notes, idle_s, idle_rounds);
    if (recording_presses > 0)
        recording_cost(display, recording_presses, 8);
    XCloseDisplay(display);
    return 0;
}
