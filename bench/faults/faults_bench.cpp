// Figures for the real program under faults and load (run it under
// tools/with-test-services.sh); never pass/fail:
//   - start-up: from the spawn to the visible window, with the test sound
//     server and with a server that does not exist, interleaved;
//   - exit: from the Esc key to the end of the process, with twenty notes
//     sounding and, as the reference, with none;
//   - memory: RSS idle, then after each of two rounds of a thousand key
//     presses in one process (growth that stops after the first round is
//     memory the allocator keeps, not a leak).
//
//   keyharp_faults_bench [runs]     default 7
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/keyharp_kit.h"
#include "tests/support/open_watch.h"
#include "tests/support/x_keys.h"
#include "tests/support/e2e.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace faults = keyharp::faults;
namespace e2e = keyharp::e2e;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Summary {
    double median = 0, min = 0, max = 0;
    std::size_t n = 0;
};

Summary summarise(std::vector<double> values)
{
    Summary s;
    if (values.empty())
        return s;
    std::sort(values.begin(), values.end());
    s.n = values.size();
    s.min = values.front();
    s.max = values.back();
    const std::size_t mid = values.size() / 2;
    s.median = values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
    return s;
}

void print(const char* what, const Summary& s)
{
    std::printf("  %-44s median %7.1f ms  (min %7.1f, max %7.1f, n=%zu)\n", what, s.median, s.min, s.max, s.n);
}

// One run of the program with a home of its own.
class Run {
public:
    explicit Run(const std::string& server = {})
        : program_(faults::copy_program(dir_.path() / "program"))
    {
        fs::create_directories(home());
        started_ = Clock::now();
        std::string why;
        auto running = e2e::start_program(program_.string(), {}, faults::program_env(home(), server), 20s, why);
        window_ms_ = ms_since(started_);
        if (running)
            running_.emplace(std::move(*running));
        else
            std::fprintf(stderr, "faults_bench: %s\n", why.c_str());
    }

    bool ok() const { return running_.has_value(); }
    double window_ms() const { return window_ms_; }
    pid_t pid() const { return running_->child.pid(); }
    fs::path sound_folder() const { return home() / "Desktop/raw"; }

    // From the Esc key to the process's end; nullopt if it did not end or
    // not with code 0.
    std::optional<double> close()
    {
        const std::string id = std::to_string(running_->window);
        if (!e2e::run("xdotool windowactivate --sync " + id))
            return std::nullopt;
        const auto start = Clock::now();
        e2e::run("xdotool key Escape");
        const auto code = running_->child.wait(20s);
        if (code != 0)
            return std::nullopt;
        return ms_since(start);
    }

private:
    fs::path home() const { return dir_.path() / "home"; }

    e2e::TempDir dir_{"keyharp-faults-bench"};
    fs::path program_;
    Clock::time_point started_;
    std::optional<e2e::RunningProgram> running_;
    double window_ms_ = 0;
};

void startup(int runs)
{
    e2e::TempDir nowhere("keyharp-faults-bench");
    const std::string absent = faults::absent_server(nowhere.path());
    std::vector<double> with_server, without;
    for (int i = 0; i < runs; ++i) {
        for (const bool server : {true, false}) {
            Run run(server ? std::string() : absent);
            if (!run.ok()) {
                std::printf("  a start failed\n");
                continue;
            }
            (server ? with_server : without).push_back(run.window_ms());
            run.close();
        }
    }
    const Summary a = summarise(with_server), b = summarise(without);
    std::printf("start-up, spawn to visible window:\n");
    print("with the sound server", a);
    print("with no sound server", b);
    std::printf("  no server minus server (medians): %+.1f ms\n", b.median - a.median);
}

void exit_time(int runs)
{
    std::vector<double> quiet, sounding;
    std::vector<int> keys;
    for (int i = 0; i < 20; ++i)
        keys.push_back(faults::kKeypad[1 + i % 7]);
    for (int i = 0; i < runs; ++i) {
        for (const bool notes : {false, true}) {
            Run run;
            if (!run.ok())
                continue;
            if (notes) {
                e2e::OpenWatch watch(run.sound_folder());
                e2e::press_keys({"3"});
                faults::press_keys(keys, 25ms, 40ms);
                e2e::wait_until([&] { return watch.opened().size() >= 20; }, 5s);
            }
            if (const auto ms = run.close())
                (notes ? sounding : quiet).push_back(*ms);
            else
                std::printf("  a close failed\n");
        }
    }
    std::printf("exit, Esc to process end:\n");
    print("no note sounding (reference)", summarise(quiet));
    print("20 notes sounding", summarise(sounding));
}

void memory()
{
    Run run;
    if (!run.ok())
        return;
    e2e::press_keys({"3"});
    std::this_thread::sleep_for(3s);
    std::printf("memory, RSS (VmRSS) of one process:\n");
    std::printf("  idle                                  %7ld kB\n", faults::status_kb(run.pid(), "VmRSS"));
    std::vector<int> keys;
    for (int i = 0; i < 1000; ++i)
        keys.push_back(faults::kKeypad[1 + i % 7]);
    for (int round = 1; round <= 2; ++round) {
        faults::press_keys(keys, 10ms, 30ms);
        std::this_thread::sleep_for(5s);
        std::printf("  5 s after 1000 presses, round %d       %7ld kB  (peak so far %ld kB)\n", round,
                    faults::status_kb(run.pid(), "VmRSS"), faults::status_kb(run.pid(), "VmHWM"));
    }
    run.close();
}

}  // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    if (!std::getenv("DISPLAY") || !std::getenv("PULSE_SERVER")) {
        std::fprintf(stderr, "run under tools/with-test-services.sh\n");
        return 2;
    }
    if (!e2e::set_num_lock(true))
        return 1;
    startup(runs);
    exit_time(std::max(3, runs / 2 + 1));
    memory();
    return 0;
}
