// Note player figures on the test server's null sink (run it under
// tools/with-test-services.sh): time from play_sample to the first sound at
// the monitor, CPU per sounding note, and 88 notes at once. Each figure comes
// with a reference measured the same way in the same run: one pa_simple
// stream per note, writing the whole note at once.
#include <pulse/simple.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <latch>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "soundbank/player/player.h"
#include "tests/support/sample_player.h"
#include "soundbank/player/wave.h"
#include "tests/support/sound_kit.h"
#include "tests/support/e2e.h"

namespace {

using namespace std::chrono_literals;
using keyharp::sound_kit::MonitorRecorder;
using keyharp::sound_kit::seconds_to_frames;
using Clock = std::chrono::steady_clock;

constexpr int audible = 400;

double cpu_seconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto s = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return s(usage.ru_utime) + s(usage.ru_stime);
}

// The CPU time of the server whose socket lies in KEYHARP_PULSE_DIR, or -1.
std::string read_text(const std::filesystem::path& path)
{
    std::string text;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
            text.append(buffer, n);
        std::fclose(f);
    }
    return text;
}

double server_cpu_seconds()
{
    const char* dir = std::getenv("KEYHARP_PULSE_DIR");
    if (!dir)
        return -1;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string args = read_text(entry.path() / "cmdline");
        if (args.find("pulseaudio") == std::string::npos || args.find(dir) == std::string::npos)
            continue;
        const std::string text = read_text(entry.path() / "stat");
        std::istringstream fields(text.substr(text.rfind(')') + 2));
        std::string field;
        double ticks = 0;
        for (int i = 3; i <= 15 && fields >> field; ++i) {
            if (i == 14 || i == 15)
                ticks += std::stod(field);
        }
        return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
    }
    return -1;
}

struct Stats {
    double median, p25, p75, p95, min, max;
};

Stats stats(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const auto at = [&](double q) { return v[std::min(v.size() - 1, static_cast<std::size_t>(q * static_cast<double>(v.size())))]; };
    return {at(0.5), at(0.25), at(0.75), at(0.95), v.front(), v.back()};
}

// The reference: a stream of its own per note through pa_simple, the whole
// note written at once, with the same small buffer the player asks for.
void play_with_pa_simple(const std::vector<std::uint8_t>& wav)
{
    const pa_sample_spec format{PA_SAMPLE_S16LE, 11025, 2};
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(25 * 1000, &format));
    attr.prebuf = static_cast<std::uint32_t>(-1);
    attr.minreq = static_cast<std::uint32_t>(-1);
    attr.fragsize = static_cast<std::uint32_t>(-1);
    int error = 0;
    pa_simple* s = pa_simple_new(nullptr, "keyharp bench", PA_STREAM_PLAYBACK, nullptr, "note", &format, nullptr,
                                 &attr, &error);
    if (!s)
        return;
    const std::size_t header = 78;  // tone_wav's layout
    pa_simple_write(s, wav.data() + header, wav.size() - header, &error);
    pa_simple_drain(s, &error);
    pa_simple_free(s);
}

// Milliseconds from the call to the first sound at the monitor, per note.
std::vector<double> start_latencies(MonitorRecorder& recorder, int notes, const std::function<void()>& play)
{
    std::vector<double> ms;
    for (int i = 0; i < notes; ++i) {
        std::this_thread::sleep_for(50ms);
        const auto called = Clock::now();
        const std::size_t from = recorder.frame_at(called) > 2205 ? recorder.frame_at(called) - 2205 : 0;
        std::thread player(play);
        std::optional<std::size_t> onset;
        if (!keyharp::e2e::wait_until([&] { return (onset = recorder.first_above(from, SIZE_MAX, audible)).has_value(); }, 5s)) {
            std::printf("  note %d never heard\n", i);
            player.join();
            continue;
        }
        ms.push_back(std::chrono::duration<double, std::milli>(recorder.time_of(*onset) - called).count());
        player.join();
        keyharp::e2e::wait_until([] { return keyharp::live_voice_count() == 0; }, 5s);
        // Let the note fade out of the monitor before the next one.
        recorder.wait_for_frames(*onset + seconds_to_frames(0.3), 5s);
    }
    return ms;
}

void print_latency(const char* what, const std::vector<double>& ms)
{
    if (ms.empty()) {
        std::printf("%-44s no note heard\n", what);
        return;
    }
    const Stats s = stats(ms);
    std::printf("%-44s median %6.2f ms  p95 %6.2f ms  min %6.2f  max %6.2f  (n=%zu)\n", what, s.median, s.p95,
                s.min, s.max, ms.size());
}

struct Cpu {
    double client_ms_per_note;
    double server_ms_per_note;
    double wall_s;
};

// CPU spent while notes notes of seconds each sound at once.
double server_idle_per_s = 0;

Cpu cpu_per_note(int notes, double seconds, const std::function<void(int)>& play_one)
{
    const double client0 = cpu_seconds();
    const double server0 = server_cpu_seconds();
    const auto began = Clock::now();
    std::vector<std::thread> threads;
    for (int k = 0; k < notes; ++k)
        threads.emplace_back([&, k] { play_one(k); });
    for (auto& t : threads)
        t.join();
    keyharp::e2e::wait_until([] { return keyharp::live_voice_count() == 0; }, 10s);
    (void)seconds;
    const double server1 = server_cpu_seconds();
    const double wall = std::chrono::duration<double>(Clock::now() - began).count();
    return {(cpu_seconds() - client0) * 1000 / notes,
            server0 < 0 ? -1 : (server1 - server0 - server_idle_per_s * wall) * 1000 / notes, wall};
}

// A run of notes at a steady pace, long enough that ~16 sound at once, as fast
// playing with the bank's 2 s samples does. Each note opens with a loud burst
// of a few whole periods and then holds its pitch softly, so its start stands
// out at the monitor above all the notes still holding. The held parts are
// low and smooth: a gap or click in one of them is a step that the second
// difference of the recording shows, away from the bursts.
void paced_run(MonitorRecorder& recorder, const keyharp::e2e::TempDir& dir, double single_note_median_ms)
{
    namespace kit = keyharp::sound_kit;
    constexpr int notes = 40;
    constexpr int pitches = 20;  // a pitch comes back only after its last note ended
    constexpr auto pace = 125ms;  // 8 notes a second
    constexpr double held = 300, burst = 12000, onset_threshold = 7000, step_threshold = 200;
    constexpr double rate = MonitorRecorder::rate;  // the sink's: nothing is resampled
    std::vector<std::string> paths;
    std::vector<std::size_t> lead;  // a note's first frame above the onset threshold
    for (int j = 0; j < pitches; ++j) {
        const int period = 40 + 8 * j;  // frames: 1102 Hz down to 230 Hz
        auto wav = kit::tone_wav({{rate / period, held}}, 2.0, {44100, 2, 16});
        const auto chunks = keyharp::find_wave_chunks(wav);
        const auto at = static_cast<std::size_t>(chunks.data.data() - wav.data());
        std::size_t first = 0;
        for (int n = 0; n < 4 * period; ++n) {
            const double v = burst * std::sin(2 * M_PI * n / period);
            if (first == 0 && v > onset_threshold)
                first = static_cast<std::size_t>(n);
            const auto u = static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(v)));
            for (int c = 0; c < 2; ++c) {
                wav[at + 4 * static_cast<std::size_t>(n) + 2 * static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(u);
                wav[at + 4 * static_cast<std::size_t>(n) + 2 * static_cast<std::size_t>(c) + 1] = static_cast<std::uint8_t>(u >> 8);
            }
        }
        // The note ends at a zero crossing too: nothing but a gap makes a step.
        const std::size_t frames = chunks.data.size() / 4;
        for (std::size_t n = frames / static_cast<std::size_t>(period) * static_cast<std::size_t>(period); n < frames; ++n)
            for (std::size_t b = 0; b < 4; ++b)
                wav[at + 4 * n + b] = 0;
        lead.push_back(first);
        paths.push_back((dir.path() / ("paced" + std::to_string(j) + ".wav")).string());
        kit::write_file(paths.back(), wav);
    }
    keyharp::e2e::wait_until([] { return keyharp::live_voice_count() == 0; }, 10s);
    recorder.wait_for_frames(recorder.frames() + seconds_to_frames(0.3), 5s);

    std::vector<Clock::time_point> called(notes);
    const auto began = Clock::now() + 50ms;
    for (int k = 0; k < notes; ++k) {
        std::this_thread::sleep_until(began + k * pace);
        called[static_cast<std::size_t>(k)] = Clock::now();
        keyharp::play_sample(paths[static_cast<std::size_t>(k % pitches)]);
    }
    const std::size_t from = recorder.frame_at(called.front()) - seconds_to_frames(0.05);
    const std::size_t to = recorder.frame_at(called.back()) + seconds_to_frames(2.5);
    if (!recorder.wait_for_frames(to, 20s)) {
        std::printf("\n%d notes at 8/s: the recording stalled\n", notes);
        return;
    }
    const auto mono = recorder.mono(from, to);
    const auto sample = [&](std::size_t i) { return static_cast<double>(mono[i]) * 32768; };

    std::vector<double> fresh_ms, joined_ms;
    std::vector<bool> burst_zone(mono.size(), false);
    int lost = 0;
    for (int k = 0; k < notes; ++k) {
        // The recorder's clock estimate may be a few ms off: look a little early.
        const std::size_t call = recorder.frame_at(called[static_cast<std::size_t>(k)]) - from;
        std::size_t i = call > seconds_to_frames(0.02) ? call - seconds_to_frames(0.02) : 0;
        const std::size_t end = std::min(mono.size(), call + seconds_to_frames(0.1));
        while (i < end && std::abs(sample(i)) <= onset_threshold)
            ++i;
        if (i == end) {
            ++lost;
            continue;
        }
        const std::size_t onset = i - std::min(i, lead[static_cast<std::size_t>(k % pitches)]);
        // The burst itself, and its start (from silence, a corner), are no
        // steps of the notes already sounding.
        const std::size_t zone = onset > seconds_to_frames(0.003) ? onset - seconds_to_frames(0.003) : 0;
        for (std::size_t n = zone; n < std::min(mono.size(), onset + seconds_to_frames(0.025)); ++n)
            burst_zone[n] = true;

        const double ms = std::chrono::duration<double, std::milli>(recorder.time_of(from + onset) -
                                                                    called[static_cast<std::size_t>(k)]).count();
        (k < 16 ? fresh_ms : joined_ms).push_back(ms);
    }
    std::size_t steps = 0;
    double worst = 0;
    for (std::size_t n = 1; n + 1 < mono.size(); ++n) {
        if (burst_zone[n - 1] || burst_zone[n] || burst_zone[n + 1])
            continue;
        const double d2 = std::abs(sample(n + 1) - 2 * sample(n) + sample(n - 1));
        worst = std::max(worst, d2);
        steps += d2 > step_threshold;
    }
    std::vector<double> all = fresh_ms;
    all.insert(all.end(), joined_ms.begin(), joined_ms.end());
    std::printf("\n%d notes of 2 s at 8 per second (~16 at once), call -> the note's first frame at the monitor\n",
                notes);
    print_latency("  notes 1-16", fresh_ms);
    print_latency("  notes 17-40 (past 16 streams)", joined_ms);
    print_latency("  all", all);
    if (!all.empty() && single_note_median_ms > 0)
        std::printf("  median vs a single note's median (%.2f ms) in this run: %.2fx; goal median <= 3 ms, max <= 10 ms\n",
                    single_note_median_ms, stats(all).median / single_note_median_ms);
    std::printf("  notes not heard: %d\n", lost);
    std::printf("  steps in the notes already sounding (gaps, clicks): %zu frames, largest second difference %.0f "
                "(smooth held notes stay under ~130, a gap's edge reaches ~%.0f)\n",
                steps, worst, held);
}

// Start latency: one note at a time, the first (which connects) apart.
// Returns the median of keyharp's single notes (0 when none was heard).
double start_latency_figure(MonitorRecorder& recorder, const keyharp::e2e::TempDir& dir)
{
    namespace kit = keyharp::sound_kit;
    const auto short_note = kit::tone_wav({{880, 8000}}, 0.15);
    const auto short_path = (dir.path() / "short.wav").string();
    kit::write_file(short_path, short_note);
    std::printf("Start latency: play_sample call -> first sound at nullsink.monitor\n");
    print_latency("keyharp play_sample, first note (connects)",
                  start_latencies(recorder, 1, [&] { keyharp::play_sample(short_path); }));
    const auto single = start_latencies(recorder, 40, [&] { keyharp::play_sample(short_path); });
    print_latency("keyharp play_sample", single);
    print_latency("reference: pa_simple stream per note",
                  start_latencies(recorder, 40, [&] { play_with_pa_simple(short_note); }));
    return single.empty() ? 0 : stats(single).median;
}

// 88 notes at once, each its own pitch: how many are heard at start and end.
void all_at_once_figure(MonitorRecorder& recorder, const keyharp::e2e::TempDir& dir)
{
    namespace kit = keyharp::sound_kit;
    constexpr int notes = 88;
    std::vector<std::string> paths;
    for (int k = 0; k < notes; ++k) {
        paths.push_back((dir.path() / ("n" + std::to_string(k) + ".wav")).string());
        kit::write_file(paths.back(), kit::tone_wav({{200 + 50.0 * k, 300}}, 1.2));
    }
    const std::size_t from = recorder.frames();
    std::latch go(notes);
    std::vector<std::thread> threads;
    const auto called = Clock::now();
    for (int k = 0; k < notes; ++k)
        threads.emplace_back([&, k] {
            go.arrive_and_wait();
            keyharp::play_sample(paths[static_cast<std::size_t>(k)]);
        });
    for (auto& t : threads)
        t.join();
    std::optional<std::size_t> onset;
    keyharp::e2e::wait_until([&] { return (onset = recorder.first_above(from, SIZE_MAX, 100)).has_value(); }, 5s);
    int heard = 0;
    if (onset) {
        // Each note on its own, in 0.1 s slices: heard in full when 11 to
        // 13 slices carry it (1.2 s, wherever it starts).
        recorder.wait_for_frames(*onset + seconds_to_frames(2.5), 10s);
        std::vector<std::vector<float>> cut;
        for (int i = 0; i < 25; ++i)
            cut.push_back(recorder.mono(*onset + seconds_to_frames(0.1 * i), *onset + seconds_to_frames(0.1 * (i + 1))));
        for (int k = 0; k < notes; ++k) {
            int sounding = 0;
            for (const auto& piece : cut)
                sounding += kit::tone_level(piece, MonitorRecorder::rate, 200 + 50.0 * k) > 0.6 * 300 / 32768.0;
            heard += sounding >= 11 && sounding <= 13;
        }
        const auto end = recorder.last_above(*onset, *onset + seconds_to_frames(2.5), 100);
        std::printf("\n88 notes started at once from 88 threads: %d/88 heard in full; first sound "
                    "%.1f ms after the calls, sound lasts %.3f s (notes 1.200 s)\n",
                    heard, std::chrono::duration<double, std::milli>(recorder.time_of(*onset) - called).count(),
                    end ? static_cast<double>(*end - *onset) / MonitorRecorder::rate : 0.0);
    } else {
        std::printf("\n88 notes at once: nothing heard\n");
    }
    keyharp::e2e::wait_until([] { return keyharp::live_voice_count() == 0; }, 10s);
}

// The server's own load while pacat records, taken off the CPU figures: the
// lowest of three one-second readings, as the server may still be finishing
// the work of the runs before and its idle load is a floor.
void measure_server_idle()
{
    server_idle_per_s = 1e9;
    for (int i = 0; i < 3; ++i) {
        const double idle0 = server_cpu_seconds();
        std::this_thread::sleep_for(1s);
        server_idle_per_s = std::min(server_idle_per_s, server_cpu_seconds() - idle0);
    }
}

// CPU per note, keyharp against a pa_simple stream per note.
void cpu_figure(const keyharp::e2e::TempDir& dir)
{
    namespace kit = keyharp::sound_kit;
    const auto bank_note = kit::tone_wav({{440, 8000}}, 2.0);  // a bank sample's length
    const auto bank_path = (dir.path() / "bank.wav").string();
    kit::write_file(bank_path, bank_note);
    measure_server_idle();
    std::printf("\nCPU per sounding 2.0 s note (client = this process, server = pulseaudio less its idle "
                "%.1f ms/s while recorded)\n", server_idle_per_s * 1000);
    struct Run {
        int notes;
        int rounds;
    };
    const auto report = [](const char* who, const Run& run, const std::function<Cpu()>& once) {
        Cpu sum{0, 0, 0};
        for (int i = 0; i < run.rounds; ++i) {
            const Cpu c = once();
            sum.client_ms_per_note += c.client_ms_per_note / run.rounds;
            sum.server_ms_per_note += c.server_ms_per_note / run.rounds;
            sum.wall_s = std::max(sum.wall_s, c.wall_s);
        }
        std::printf("%-22s %2d at once (x%d): client %6.2f ms  server %6.2f ms per note  (ended within %.2f s)\n",
                    who, run.notes, run.rounds, sum.client_ms_per_note, sum.server_ms_per_note, sum.wall_s);
    };
    const auto keyharp_note = [&] { return cpu_per_note(1, 2.0, [&](int) { keyharp::play_sample(bank_path); }); };
    const auto reference_note = [&] { return cpu_per_note(1, 2.0, [&](int) { play_with_pa_simple(bank_note); }); };
    // One note at a time, taken in pairs, each pair's order alternating: the
    // server's own load drifts by more than the difference sought, so each
    // note is set against the reference note beside it, not against an
    // average taken a minute later.
    {
        constexpr int pairs = 16;
        std::vector<double> ours, reference, differences;
        for (int i = 0; i < pairs; ++i) {
            Cpu k{}, r{};
            if (i % 2 == 0) {
                k = keyharp_note();
                r = reference_note();
            } else {
                r = reference_note();
                k = keyharp_note();
            }
            ours.push_back(k.client_ms_per_note + k.server_ms_per_note);
            reference.push_back(r.client_ms_per_note + r.server_ms_per_note);
            differences.push_back(ours.back() - reference.back());
        }
        const Stats k = stats(ours), r = stats(reference), d = stats(differences);
        std::printf("1 at once, %d interleaved pairs, client + server per note: keyharp median %6.2f ms, "
                    "pa_simple median %6.2f ms, ratio %.2fx\n",
                    pairs, k.median, r.median, k.median / r.median);
        std::printf("  keyharp minus pa_simple within a pair: median %+6.2f ms (p25 %+6.2f, p75 %+6.2f); "
                    "goal: not above the reference\n",
                    d.median, d.p25, d.p75);
    }
    for (const Run run : {Run{16, 3}, Run{88, 2}})
        report("keyharp", run, [&] { return cpu_per_note(run.notes, 2.0, [&](int) { keyharp::play_sample(bank_path); }); });
    for (const Run run : {Run{16, 3}})
        report("reference pa_simple", run, [&] { return cpu_per_note(run.notes, 2.0, [&](int) { play_with_pa_simple(bank_note); }); });
}

#ifdef KEYHARP_PLAYER_PROBE
// A process that plays a note, has its server hang under it (SIGSTOP), asks
// for one more note and exits as the program does.
void hung_server_exit_figure(const keyharp::e2e::TempDir& dir)
{
    namespace kit = keyharp::sound_kit;
    const auto bank_path = (dir.path() / "bank.wav").string();  // written by cpu_figure
    keyharp::e2e::TempDir server_dir("keyharp-bench-pulse");
    auto server = kit::PrivatePulse::start(server_dir.path());
    if (server) {
        const auto began = Clock::now();
        auto probe = keyharp::e2e::Child::start(KEYHARP_PLAYER_PROBE, {bank_path, std::to_string(server->pid())},
                                                {{"PULSE_SERVER", server->server()}});
        const auto code = probe ? probe->wait(30s) : std::nullopt;
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - began).count();
        std::printf("\nExit with a hung server: the probe ended (code %d) %.0f ms after its start, of which "
                    "300 ms it sleeps before hanging the server\n", code.value_or(-1), ms);
        server->signal(SIGCONT);
    }
}
#endif

}  // namespace

int main()
{
    if (!std::getenv("PULSE_SERVER")) {
        std::fprintf(stderr, "run under tools/with-test-services.sh: no PULSE_SERVER\n");
        return 1;
    }
    keyharp::e2e::TempDir dir("keyharp-bench");
    auto recorder = MonitorRecorder::start();
    if (!recorder || !recorder->wait_for_data(10s)) {
        std::fprintf(stderr, "cannot record nullsink.monitor\n");
        return 1;
    }
    const double single_note_median_ms = start_latency_figure(*recorder, dir);
    paced_run(*recorder, dir, single_note_median_ms);
    all_at_once_figure(*recorder, dir);

    // CPU without the recorder running in this process; pacat keeps the monitor
    // read instead, so the null sink runs in small blocks as it does while
    // recorded (idle, it renders seconds ahead and asks for data rarely).
    recorder.reset();
    auto pacat = keyharp::e2e::Child::start(
        "/bin/sh", {"-c", "exec pacat --record -d nullsink.monitor --latency-msec=5 >/dev/null"}, {});
    std::this_thread::sleep_for(3s);
    cpu_figure(dir);
    keyharp::stop_all_samples(true);
    if (pacat) {
        pacat->signal(SIGTERM);
        pacat->wait(5s);
    }
#ifdef KEYHARP_PLAYER_PROBE
    hung_server_exit_figure(dir);
#endif
    return 0;
}
