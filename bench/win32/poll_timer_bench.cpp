// Tick spacing of the Windows poll timer against a plain thread timer asked
// for the same 10 ms in the same run, again while the process's only window
// is minimised (where Windows 11 throttles the timers of a process that has
// not opted out), and the cost of one keyboard read. Under wine the figures
// are wine's clock only: the throttling is a real Windows's.
//
//   poll_timer_bench [ticks]     prints medians and ratios; exit 0
#include "hotkeys/keyboard_win32.h"
#include "hotkeys/poll_timer_win32.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

namespace {

double now_ms()
{
    static const double ticks_per_ms = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return static_cast<double>(f.QuadPart) / 1000.0;
    }();
    LARGE_INTEGER c;
    QueryPerformanceCounter(&c);
    return static_cast<double>(c.QuadPart) / ticks_per_ms;
}

struct Spacing {
    double median = 0;
    double p90 = 0;
    double max = 0;
};

Spacing summarise(std::vector<double> gaps)
{
    std::sort(gaps.begin(), gaps.end());
    Spacing s;
    s.median = gaps[gaps.size() / 2];
    s.p90 = gaps[gaps.size() * 9 / 10];
    s.max = gaps.back();
    return s;
}

// Runs the message loop until `ticks` gaps were recorded by record().
struct Recorder {
    std::vector<double> gaps;
    double last = -1;
    size_t wanted = 0;

    void record()
    {
        const double t = now_ms();
        if (last >= 0 && gaps.size() < wanted)
            gaps.push_back(t - last);
        last = t;
        if (gaps.size() == wanted)
            PostQuitMessage(0);
    }
};

void run_loop()
{
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0)
        DispatchMessageW(&msg);
}

Recorder* g_reference = nullptr;

void CALLBACK reference_tick(HWND, UINT, UINT_PTR, DWORD)
{
    g_reference->record();
}

}  // namespace

int main(int argc, char** argv)
{
    const size_t ticks = argc > 1 ? static_cast<size_t>(std::atoi(argv[1])) : 500;

    // First, while nothing in this process has asked for a finer clock.
    Recorder reference;
    reference.wanted = ticks;
    g_reference = &reference;
    const UINT_PTR plain = SetTimer(nullptr, 0, 10, reference_tick);
    run_loop();
    KillTimer(nullptr, plain);

    Recorder ours;
    ours.wanted = ticks;
    {
        const auto timer = std::make_unique<keyharp::PollTimerWin32>();
        timer->start(10, [&ours] { ours.record(); });
        run_loop();
    }

    // A window of the process's own, shown minimised, as Keyharp's is when
    // the user plays over another program.
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = DefWindowProcW;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = L"KeyharpPollTimerBench";
    RegisterClassW(&window_class);
    const HWND window = CreateWindowW(window_class.lpszClassName, L"poll timer bench", WS_OVERLAPPEDWINDOW,
                                      CW_USEDEFAULT, CW_USEDEFAULT, 300, 200, nullptr, nullptr,
                                      window_class.hInstance, nullptr);
    ShowWindow(window, SW_SHOWMINNOACTIVE);
    Recorder minimised;
    minimised.wanted = ticks;
    {
        const auto timer = std::make_unique<keyharp::PollTimerWin32>();
        timer->start(10, [&minimised] { minimised.record(); });
        run_loop();
    }
    const bool was_minimised = IsIconic(window) != 0;
    DestroyWindow(window);

    const auto reader = std::make_unique<keyharp::KeyboardReaderWin32>();
    keyharp::KeySnapshot snapshot{};
    std::vector<double> reads;
    for (size_t i = 0; i < ticks; ++i) {
        const double t = now_ms();
        reader->read_all(snapshot);
        reads.push_back((now_ms() - t) * 1000.0);
    }
    std::sort(reads.begin(), reads.end());

    const Spacing r = summarise(reference.gaps);
    const Spacing o = summarise(ours.gaps);
    const Spacing m = summarise(minimised.gaps);
    std::printf("ticks asked 10 ms apart, %zu gaps each\n", ticks);
    std::printf("plain SetTimer     median %6.2f ms  p90 %6.2f ms  max %6.2f ms\n", r.median, r.p90, r.max);
    std::printf("PollTimerWin32     median %6.2f ms  p90 %6.2f ms  max %6.2f ms\n", o.median, o.p90, o.max);
    std::printf("PollTimerWin32, its window minimised%s\n                   median %6.2f ms  p90 %6.2f ms  max %6.2f ms\n",
                was_minimised ? "" : " (the window was not minimised)", m.median, m.p90, m.max);
    std::printf("ratio (ours / plain) median %.2f; minimised / plain %.2f\n", o.median / r.median,
                m.median / r.median);
    std::printf("one read of 255 codes: median %.1f us\n", reads[reads.size() / 2]);
    return 0;
}
