// Cost of one poll tick with the real X11 reader and the piano's fifteen
// entries, against one XQueryKeymap round trip on the same display, measured
// alternately in the same run. Prints medians and their ratio.
//
//   hotkey_tick_bench [ticks=20000]        (needs DISPLAY)

#include <X11/Xlib.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include "hotkeys/hotkey_table.h"
#include "hotkeys/keyboard_x11.h"

namespace {

using Clock = std::chrono::steady_clock;

// Drops the callback it is given, so nothing polls on its own and ticks run only where main calls
// poll_hotkeys.
class ManualTimer final : public keyharp::PollTimer {
public:
    void start(int, std::function<void()>) override {}
};

// Counts handler calls without running them or starting threads, so a key pressed during the run
// adds only an increment to the tick.
class CountingRunner final : public keyharp::HandlerRunner {
public:
    void start_thread(keyharp::HotkeyHandler, int32_t) override { ++fires; }
    void call_direct(keyharp::HotkeyHandler, int32_t) override { ++fires; }
    long fires = 0;
};

void noop(int32_t) {}

struct Summary {
    double median;
    double p10;
    double p90;
};

// Takes its own copy because it sorts. A quantile is the element at q * (n - 1), rounded down:
// with 20000 values the median is index 9999 and p90 is index 17999. The list must not be empty,
// since size() - 1 would wrap around.
Summary summarise(std::vector<double> micros)
{
    std::sort(micros.begin(), micros.end());
    const auto at = [&](double q) { return micros[static_cast<size_t>(q * (micros.size() - 1))]; };
    return {at(0.5), at(0.1), at(0.9)};
}

double micros_since(Clock::time_point start)
{
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv)
{
    // atol gives 0 for text that is no number, so such an argument ends up as 100 ticks, like any
    // smaller count.
    const long ticks = argc > 1 ? std::max(100L, std::atol(argv[1])) : 20000L;

    auto reader = keyharp::KeyboardReaderX11::create();
    Display* display = XOpenDisplay(nullptr);
    if (!reader || display == nullptr) {
        std::fprintf(stderr, "hotkey_tick_bench: needs an X display with XInput 2 (DISPLAY)\n");
        return 1;
    }

    ManualTimer timer;
    CountingRunner runner;
    // Declared after the reader, timer and runner, so it is destroyed before them.
    keyharp::HotkeyTable table(*reader, timer, runner);
    const std::array<int32_t, 15> piano_keys{49, 50, 51, 52, 53, 54, 55, 97,
                                             98, 99, 100, 101, 102, 103, 96};
    for (const int32_t key : piano_keys)
        table.register_hotkey(noop, key);

    std::array<char, 32> keymap{};
    for (int i = 0; i < 500; ++i) {  // warm up caches and the connection
        table.poll_hotkeys();
        XQueryKeymap(display, keymap.data());
    }

    std::vector<double> tick_us;
    std::vector<double> keymap_us;
    // Reserved up front so that no push_back reallocates and disturbs the caches between two
    // measurements.
    tick_us.reserve(static_cast<size_t>(ticks));
    keymap_us.reserve(static_cast<size_t>(ticks));
    for (long i = 0; i < ticks; ++i) {
        auto start = Clock::now();
        table.poll_hotkeys();
        // The elapsed time is computed before push_back stores it, so the store is not part of the
        // figure.
        tick_us.push_back(micros_since(start));

        start = Clock::now();
        // Xlib blocks here until the server replies, so the time covers the whole round trip.
        XQueryKeymap(display, keymap.data());
        keymap_us.push_back(micros_since(start));
    }

    const Summary tick = summarise(tick_us);
    const Summary round_trip = summarise(keymap_us);
    std::printf("ticks measured:                 %ld (15 entries, handlers fired: %ld)\n", ticks,
                runner.fires);
    std::printf("poll_hotkeys tick, X11 reader:  median %8.3f us  (p10 %.3f, p90 %.3f)\n",
                tick.median, tick.p10, tick.p90);
    std::printf("XQueryKeymap round trip (ref):  median %8.3f us  (p10 %.3f, p90 %.3f)\n",
                round_trip.median, round_trip.p10, round_trip.p90);
    std::printf("ratio tick / reference:         %.3f\n", tick.median / round_trip.median);

    XCloseDisplay(display);
    return 0;
}
