// Plays a note, hangs the server under it (SIGSTOP to the pid given), asks
// for another note and ends the way the program does: stop_all_samples(true),
// then return from main.  player_probe <wav> <server pid>
#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "soundbank/player/player.h"
#include "tests/support/sample_player.h"

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    const std::string wav = argv[1];
    const auto server = static_cast<pid_t>(std::atol(argv[2]));
    if (!keyharp::play_sample(wav))
        return 3;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    kill(server, SIGSTOP);
    if (!keyharp::play_sample(wav))
        return 4;
    keyharp::stop_all_samples(true);
    return 0;
}
