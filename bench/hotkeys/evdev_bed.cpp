// Runs a program with one fake evdev keyboard (umockdev) that stays silent:
// the ground for measuring the evdev reader at rest on a machine with no input
// devices of its own. KEYHARP_BED_HELD=1: left Shift is held down throughout,
// so the poll never rests. Must itself run under umockdev-wrapper.
//
//   umockdev-wrapper evdev_bed PROGRAM [ARGS...]
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <thread>

#include "tests/support/fake_evdev.h"

extern char** environ;

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: umockdev-wrapper %s PROGRAM [ARGS...]\n", argv[0]);
        return 2;
    }
    // Blocked before umockdev starts its threads, so that a stop request
    // reaches the thread below rather than ending this process and leaving
    // the program running.
    sigset_t stop{};
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    auto devices = keyharp::e2e::FakeInputDevices::create();
    if (!devices) {
        std::fprintf(stderr, "evdev_bed: run under umockdev-wrapper\n");
        return 1;
    }
    keyharp::e2e::FakeDeviceSetup keyboard;
    keyboard.num_lock_on = true;
    const char* held = std::getenv("KEYHARP_BED_HELD");
    if (held != nullptr && std::string_view(held) == "1")
        keyboard.keys_down = {KEY_LEFTSHIFT};
    if (devices->add(keyboard).empty())
        return 1;

    // The testbed is this process's: the program reaches it through the
    // environment (UMOCKDEV_DIR) and the preload library it inherits.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none{};
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    pid_t child = -1;
    const int spawned = posix_spawnp(&child, argv[1], nullptr, &attributes, argv + 1, environ);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) {
        std::perror("evdev_bed");
        return 1;
    }
    // Passes a stop request on to the program, then waits for it.
    std::thread([child, stop] {
        int sig = 0;
        if (sigwait(&stop, &sig) == 0)
            kill(child, sig);
    }).detach();
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
