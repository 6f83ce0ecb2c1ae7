// Drives the platform's audio output from lines on standard input, so that a
// harness outside the process (one that records the sound server's monitor)
// can play tones and see what the output reports. Portable: built for each
// system with that system's output. One reply line per command:
//
//   tone HZ SECONDS AMPLITUDE         -> started NS   (wall clock just before start, ns)
//   stop                              -> stopped LIVE (after stop_requested_voices)
//   wait_idle MS                      -> idle 1|0 LIVE
//   shutdown                          -> shutdown US LIVE (shut_down's own time, µs)
//   play PATH (UTF-8, to the line's end) -> played 1|0 NS
//   quit
//
// Tones are 11,025 Hz 16-bit stereo, like the sound bank's samples. play
// hands a file to the note player (play_sample); the player's voices are its
// own, so stop and wait_idle do not see them.
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <memory>
#include <mutex>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "soundbank/player/audio_output.h"
#include "soundbank/player/player_voice.h"
#include "soundbank/player/player.h"
#include "tests/support/sample_player.h"

namespace {

using namespace std::chrono;

std::mutex mutex;  // guards live and voices
std::condition_variable changed;
std::size_t live = 0;
std::vector<std::weak_ptr<keyharp::Voice>> voices;

std::vector<std::uint8_t> tone(double hz, double seconds, double amplitude)
{
    constexpr double rate = 11025;
    const auto frames = static_cast<std::size_t>(seconds * rate);
    std::vector<std::uint8_t> bytes;
    bytes.reserve(frames * 4);
    for (std::size_t i = 0; i < frames; ++i) {
        const auto v = static_cast<std::int16_t>(std::lround(amplitude * std::sin(2 * std::numbers::pi * hz * double(i) / rate)));
        const auto u = static_cast<std::uint16_t>(v);
        for (int channel = 0; channel < 2; ++channel) {
            bytes.push_back(static_cast<std::uint8_t>(u & 0xff));
            bytes.push_back(static_cast<std::uint8_t>(u >> 8));
        }
    }
    return bytes;
}

std::size_t live_now()
{
    std::lock_guard lock(mutex);
    return live;
}

void reply(const std::string& line)
{
    std::cout << line << std::endl;
}

}  // namespace

int main()
{
    auto output = keyharp::make_platform_audio_output();
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream words(line);
        std::string command;
        words >> command;
        if (command == "tone") {
            double hz = 0, seconds = 0, amplitude = 0;
            words >> hz >> seconds >> amplitude;
            auto voice = keyharp::Voice::create({11025, 2, 16}, tone(hz, seconds, amplitude),
                                                [](keyharp::Voice&) {
                                                    std::lock_guard lock(mutex);
                                                    --live;
                                                    changed.notify_all();
                                                });
            {
                std::lock_guard lock(mutex);
                ++live;
                voices.push_back(voice);
            }
            const auto at = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
            output->start(std::move(voice));
            reply("started " + std::to_string(at));
        } else if (command == "stop") {
            {
                std::lock_guard lock(mutex);
                for (auto& weak : voices)
                    if (auto voice = weak.lock())
                        voice->request_stop();
                voices.clear();
            }
            output->stop_requested_voices();
            reply("stopped " + std::to_string(live_now()));
        } else if (command == "wait_idle") {
            long ms = 0;
            words >> ms;
            std::unique_lock lock(mutex);
            const bool idle = changed.wait_for(lock, milliseconds(ms), [] { return live == 0; });
            const std::size_t left = live;
            lock.unlock();
            reply(std::string("idle ") + (idle ? "1 " : "0 ") + std::to_string(left));
        } else if (command == "shutdown") {
            const auto begin = steady_clock::now();
            output->shut_down();
            const auto took = duration_cast<microseconds>(steady_clock::now() - begin).count();
            reply("shutdown " + std::to_string(took) + " " + std::to_string(live_now()));
        } else if (command == "play") {
            std::string path;
            std::getline(words >> std::ws, path);
            const auto at = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
            const bool played = keyharp::play_sample(path);
            reply(std::string("played ") + (played ? "1 " : "0 ") + std::to_string(at));
        } else if (command == "quit") {
            break;
        } else {
            reply("error " + line);
        }
    }
    output->shut_down();
    return 0;
}
