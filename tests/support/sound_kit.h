#pragma once
// What the player's tests and benchmark need around real sound: WAV files of
// known tones, a recorder of the null sink's monitor, tone measurements.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/e2e.h"
#include "tests/support/private_server.h"

namespace keyharp::sound_kit {

struct Tone {
    double hz = 440;
    double amplitude = 8000;  // in 16-bit units, scaled for other widths
};

struct WavLayout {
    std::uint32_t rate = 11025;
    std::uint16_t channels = 2;
    std::uint16_t bits = 16;
};

// A RIFF WAVE file laid out like the bank's samples ("fmt " of 18 bytes, a
// LIST chunk, then "data"), holding the sum of the tones for seconds, every
// channel alike, starting at phase zero.
std::vector<std::uint8_t> tone_wav(const std::vector<Tone>& tones, double seconds,
                                   const WavLayout& layout = {});
void write_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

// Records a source (by default the test server's null sink monitor) as 16-bit
// stereo at 44.1 kHz, in-process, from creation until destruction.
class MonitorRecorder {
public:
    static constexpr double rate = 44100;

    // server: a libpulse server string, or empty for the default (PULSE_SERVER).
    // Null when the server cannot be reached within a few seconds.
    static std::unique_ptr<MonitorRecorder> start(const std::string& server = {},
                                                  const std::string& source = "nullsink.monitor");
    ~MonitorRecorder();
    MonitorRecorder(const MonitorRecorder&) = delete;
    MonitorRecorder& operator=(const MonitorRecorder&) = delete;

    // An idle null sink runs seconds ahead, so a new recorder gets nothing for
    // a while: wait for the first bytes before playing anything.
    bool wait_for_data(std::chrono::milliseconds timeout);
    bool wait_for_frames(std::size_t frames, std::chrono::milliseconds timeout);

    std::size_t frames() const;
    // Left and right averaged, as -1..1.
    std::vector<float> mono(std::size_t from, std::size_t to) const;
    // The first / last frame in [from, to) where either channel's magnitude exceeds threshold.
    std::optional<std::size_t> first_above(std::size_t from, std::size_t to, int threshold) const;
    std::optional<std::size_t> last_above(std::size_t from, std::size_t to, int threshold) const;
    int peak(std::size_t from, std::size_t to) const;

    // When a frame reached us, estimated from the arrival time of the block
    // that carried it; and the reverse, extrapolated past the last block.
    std::chrono::steady_clock::time_point time_of(std::size_t frame) const;
    std::size_t frame_at(std::chrono::steady_clock::time_point when) const;

    struct Impl;

private:
    explicit MonitorRecorder(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

std::size_t seconds_to_frames(double seconds);

// Amplitude (0..1 of full scale) of the component at hz, Hann-windowed.
double tone_level(const std::vector<float>& samples, double rate, double hz);

// The private server lives with the other test servers in tests/support.
using PrivatePulse = e2e::PrivatePulse;

}  // namespace keyharp::sound_kit
