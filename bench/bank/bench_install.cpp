// Start-up cost of the sound bank: install_sound_bank (write the archive,
// unpack it, delete it) against `unzip -qo` of the same archive into the same
// kind of folder (an empty desktop), measured in the same run, interleaved.
//
//   keyharp_bank_bench [rounds]      (default 9; prints medians and ratios)
//
// Uses a temporary HOME; writes its temporary archive beside its own folder.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "soundbank/bank/embedded_archive.h"
#include "soundbank/files/paths.h"
#include "soundbank/bank/sound_bank.h"
#include "tests/support/unpack_archive.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Sorts its own copy, which must not be empty. An even count gives the mean of the middle two: 1,
// 2, 4, 9 gives (2 + 4) / 2 = 3.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

template <typename F>
double time_ms(F&& f)
{
    const auto start = Clock::now();
    f();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

bool run_unzip(const std::string& archive, const std::string& folder)
{
    std::vector<std::string> args = {"unzip", "-qo", archive, "-d", folder};
    // argv points into the strings of args, so args must stay unchanged until the spawn.
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, "unzip", nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    int status = 0;
    // Waiting here puts unzip's whole run inside the timing; death by a signal counts as failure.
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main(int argc, char** argv)
{
    // At least five rounds: 2, or text that atoi reads as 0, gives 5.
    const int rounds = argc > 1 ? std::max(5, std::atoi(argv[1])) : 9;
    std::string pattern = (fs::temp_directory_path() / "keyharp-bench.XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        return 1;
    // mkdtemp has filled in pattern in place. HOME must be set before desktop_folder is called,
    // because the rounds delete whatever folder that names.
    const fs::path home = pattern;
    ::setenv("HOME", home.c_str(), 1);
    ::unsetenv("XDG_CONFIG_HOME");
    const std::string desktop = keyharp::desktop_folder();

    const auto block = keyharp::embedded_archive();
    const std::string archive = (home / "reference.zip").string();
    // The unnamed stream is destroyed at the end of this statement, so the archive is flushed and
    // closed before a round reads it.
    std::ofstream(archive, std::ios::binary)
        .write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size()));

    std::vector<double> install, unpack, unzip;
    for (int i = 0; i < rounds; ++i) {
        // Removed before each timing and outside it, so no way gains from files the previous one
        // left.
        fs::remove_all(desktop);
        install.push_back(time_ms([] { keyharp::install_sound_bank(); }));
        // One sample stands for the whole set, so that an install that wrote nothing is not
        // counted as a fast one. The path is joined without a separator: desktop has to end in
        // one.
        if (!fs::exists(desktop + "raw/c8.wav")) {
            std::fprintf(stderr, "install_sound_bank did not install\n");
            return 1;
        }
        fs::remove_all(desktop);
        unpack.push_back(time_ms([&] { keyharp::unpack_archive(archive, desktop); }));
        fs::remove_all(desktop);
        // unzip finds its folder already made, at no cost to its time; the other two start without
        // one.
        fs::create_directories(desktop);
        bool ok = true;
        // time_ms drops what its function returns, so the result comes out through ok.
        unzip.push_back(time_ms([&] { ok = run_unzip(archive, desktop); }));
        if (!ok || !fs::exists(desktop + "raw/c8.wav")) {
            std::fprintf(stderr, "unzip failed\n");
            return 1;
        }
    }
    fs::remove_all(home);

    const double m_install = median(install), m_unpack = median(unpack), m_unzip = median(unzip);
    std::printf("archive: %zu bytes, 89 entries\n", block.size());
    std::printf("rounds: %d (medians)\n", rounds);
    std::printf("install_sound_bank (write + unpack + delete): %8.2f ms\n", m_install);
    std::printf("unpack_archive alone:                         %8.2f ms\n", m_unpack);
    std::printf("unzip -qo (reference, incl. process start):   %8.2f ms\n", m_unzip);
    // Below 1.0 the install is the faster: 80 ms against 100 ms prints 0.80.
    std::printf("ratio install / unzip: %.2f   (goal <= 1.0)\n", m_install / m_unzip);
    std::printf("ratio unpack / unzip:  %.2f\n", m_unpack / m_unzip);
    return 0;
}
