// The note player against a real server: what reaches the null sink's monitor.
#include <dirent.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <latch>
#include <thread>

#include "soundbank/player/player.h"
#include "tests/support/sample_player.h"
#include "tests/support/sound_kit.h"
#include "tests/support/e2e.h"

namespace keyharp {
namespace {

using namespace std::chrono_literals;
using sound_kit::MonitorRecorder;
using sound_kit::seconds_to_frames;
using sound_kit::Tone;
using sound_kit::tone_level;

constexpr int loud = 8000;     // 16-bit units
constexpr int audible = 400;   // well above the resampler's ripple, well below any tone
constexpr int quiet = 60;      // what counts as silence at the monitor
// A loaded machine can stall the server for tens of milliseconds and leave a
// gap in what it renders, so a tone counts as present at half its level.
constexpr double present = 0.5 * loud / 32768.0;

class PlayerSoundTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!e2e::require_pulse())
            GTEST_SKIP() << "no PULSE_SERVER";
        recorder_ = MonitorRecorder::start();
        ASSERT_TRUE(recorder_) << "cannot record nullsink.monitor";
        ASSERT_TRUE(recorder_->wait_for_data(10s));
    }

    void TearDown() override { stop_all_samples(true); }

    std::string wav(const std::string& name, const std::vector<Tone>& tones, double seconds,
                    const sound_kit::WavLayout& layout = {})
    {
        const auto path = dir_.path() / name;
        sound_kit::write_file(path, sound_kit::tone_wav(tones, seconds, layout));
        return path.string();
    }

    // The first frame after from where something sounds; waits for it.
    std::size_t onset_after(std::size_t from)
    {
        std::optional<std::size_t> onset;
        const bool heard = e2e::wait_until(
            [&] { return (onset = recorder_->first_above(from, SIZE_MAX, audible)).has_value(); }, 5s);
        EXPECT_TRUE(heard) << "nothing was heard";
        return onset.value_or(from);
    }

    // Waits until the monitor has recorded up to seconds after frame.
    void record_until(std::size_t frame, double seconds)
    {
        ASSERT_TRUE(recorder_->wait_for_frames(frame + seconds_to_frames(seconds), 10s));
    }

    std::vector<float> window(std::size_t onset, double from_s, double to_s)
    {
        return recorder_->mono(onset + seconds_to_frames(from_s), onset + seconds_to_frames(to_s));
    }

    // Not cut short; a stalled server may stretch it a little with a gap.
    void expect_full_length(std::size_t onset, double length)
    {
        const double heard = sounding_seconds(onset, length + 0.4);
        EXPECT_GE(heard, length - 0.02);
        EXPECT_LE(heard, length + 0.2);
    }

    double sounding_seconds(std::size_t onset, double longest)
    {
        const auto end = recorder_->last_above(onset, onset + seconds_to_frames(longest), audible);
        return end ? static_cast<double>(*end - onset) / MonitorRecorder::rate : 0;
    }

    e2e::TempDir dir_{"keyharp-player"};
    std::unique_ptr<MonitorRecorder> recorder_;
};

// Each sample plays in its own format, as stored: a wrong rate, width or
// channel count would shift the pitch or garble the tone.
TEST_F(PlayerSoundTest, PlaysEachPcmLayoutAtItsPitch)
{
    struct Case {
        sound_kit::WavLayout layout;
        double hz;
    };
    const std::vector<Case> cases = {
        {{11025, 2, 16}, 440},
        {{22050, 1, 8}, 330},
        {{44100, 2, 24}, 587.33},
        {{48000, 1, 32}, 261.63},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.layout.rate) + " Hz, " + std::to_string(c.layout.channels) +
                     " ch, " + std::to_string(c.layout.bits) + " bit");
        const auto path = wav("tone" + std::to_string(c.layout.bits) + ".wav", {{c.hz, loud}}, 0.5, c.layout);
        const std::size_t from = recorder_->frames();
        ASSERT_TRUE(play_sample(path));
        const std::size_t onset = onset_after(from);
        record_until(onset, 0.7);
        const auto body = window(onset, 0.05, 0.45);
        // At its pitch, and not a few percent off it.
        const double level = tone_level(body, MonitorRecorder::rate, c.hz);
        EXPECT_GT(level, present);
        EXPECT_LT(tone_level(body, MonitorRecorder::rate, c.hz * 1.04), 0.1 * level);
        EXPECT_LT(tone_level(body, MonitorRecorder::rate, c.hz * 0.96), 0.1 * level);
        expect_full_length(onset, 0.5);
        ASSERT_TRUE(e2e::wait_until([] { return live_voice_count() == 0; }, 5s));
    }
}

TEST_F(PlayerSoundTest, OverlappingNotesMix)
{
    const auto a = wav("a4.wav", {{440, loud}}, 1.0);
    const auto e = wav("e5.wav", {{659.26, loud}}, 1.3);
    const std::size_t from = recorder_->frames();
    ASSERT_TRUE(play_sample(a));
    // The second note starts once the first has sounded 0.1 s, and may be
    // up to 0.45 s late on a loaded machine without leaving the windows below.
    const std::size_t onset = onset_after(from);
    record_until(onset, 0.1);
    ASSERT_TRUE(play_sample(e));
    record_until(onset, 1.5);
    // The first note alone, then both, then the second alone.
    const auto first = window(onset, 0.01, 0.09);
    const auto both = window(onset, 0.55, 0.95);
    const auto second = window(onset, 1.15, 1.35);
    const double level = loud / 32768.0;
    EXPECT_GT(tone_level(both, MonitorRecorder::rate, 440), present);
    EXPECT_GT(tone_level(both, MonitorRecorder::rate, 659.26), present);
    EXPECT_LT(tone_level(first, MonitorRecorder::rate, 659.26), 0.1 * level);
    EXPECT_LT(tone_level(second, MonitorRecorder::rate, 440), 0.1 * level);
    EXPECT_GT(tone_level(second, MonitorRecorder::rate, 659.26), present);
}

TEST_F(PlayerSoundTest, SameSampleTwiceSoundsTwice)
{
    const auto a = wav("a4.wav", {{440, loud}}, 0.6);
    const std::size_t from = recorder_->frames();
    ASSERT_TRUE(play_sample(a));
    const std::size_t onset = onset_after(from);
    record_until(onset, 0.2);
    ASSERT_TRUE(play_sample(a));
    record_until(onset, 1.0);
    // The second voice neither cut the first short nor was dropped: sound
    // lasts from the first start to the second end.
    EXPECT_GT(sounding_seconds(onset, 1.0), 0.75);
    EXPECT_GT(tone_level(window(onset, 0.6, 0.75), MonitorRecorder::rate, 440), present);
}

TEST_F(PlayerSoundTest, StopSilencesLongNoteAtOnce)
{
    // Far longer than the test: only the stop can silence it in time.
    const auto path = wav("long.wav", {{330, loud}}, 30.0);
    const std::size_t from = recorder_->frames();
    ASSERT_TRUE(play_sample(path));
    const std::size_t onset = onset_after(from);
    record_until(onset, 1.2);
    EXPECT_GT(tone_level(window(onset, 0.7, 1.2), MonitorRecorder::rate, 330), present);
    EXPECT_EQ(live_voice_count(), 1u);

    const auto stopped_at = std::chrono::steady_clock::now();
    stop_all_samples(true);
    EXPECT_EQ(live_voice_count(), 0u);
    const std::size_t stop_frame = recorder_->frame_at(stopped_at);
    record_until(stop_frame, 0.8);
    EXPECT_LE(recorder_->peak(stop_frame + seconds_to_frames(0.1), stop_frame + seconds_to_frames(0.8)), quiet);
}

bool holds_open(const std::string& path)
{
    DIR* fds = opendir("/proc/self/fd");
    if (!fds)
        return false;
    bool found = false;
    while (dirent* entry = readdir(fds)) {
        char target[4096];
        const std::string link = std::string("/proc/self/fd/") + entry->d_name;
        const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
        if (n > 0 && std::string(target, static_cast<std::size_t>(n)) == path)
            found = true;
    }
    closedir(fds);
    return found;
}

TEST_F(PlayerSoundTest, NoteOutlivesItsFileFolderAndCallingThread)
{
    const auto folder = dir_.path() / "raw";
    std::filesystem::create_directory(folder);
    const auto path = (folder / "c5.wav").string();
    sound_kit::write_file(path, sound_kit::tone_wav({{523.25, loud}}, 0.8));

    const std::size_t from = recorder_->frames();
    bool played = false;
    bool still_open = true;
    std::thread caller([&] {
        played = play_sample(path);
        still_open = holds_open(path);
    });
    caller.join();
    std::filesystem::remove_all(folder);
    ASSERT_TRUE(played);
    EXPECT_FALSE(still_open);

    const std::size_t onset = onset_after(from);
    record_until(onset, 1.1);
    expect_full_length(onset, 0.8);
    EXPECT_GT(tone_level(window(onset, 0.5, 0.78), MonitorRecorder::rate, 523.25), present);
}

// Far more notes than the server mixes streams per sink, all started at once
// from threads of their own: each is heard at its start and at its end.
// Past the streams of their own, notes join streams that already play: each
// is mixed into sound the server holds queued. The joiners must sound for
// their whole length, and the notes they join must keep theirs.
TEST_F(PlayerSoundTest, NotesJoiningPlayingStreamsSoundInFullBesideTheNotesThere)
{
    constexpr int first = 16;  // the streams of their own
    constexpr int joiners = 6;
    constexpr double amplitude = 300;
    constexpr double slice = 0.1;
    std::vector<double> hz;
    std::vector<std::string> paths;
    for (int k = 0; k < first + joiners; ++k) {
        hz.push_back(200 + 50.0 * k);
        const double length = k < first ? 1.5 : 0.6;
        paths.push_back(wav("j" + std::to_string(k) + ".wav", {{hz.back(), amplitude}}, length));
    }
    const std::size_t from = recorder_->frames();
    for (int k = 0; k < first; ++k)
        ASSERT_TRUE(play_sample(paths[static_cast<std::size_t>(k)]));
    std::optional<std::size_t> onset;
    ASSERT_TRUE(e2e::wait_until([&] { return (onset = recorder_->first_above(from, SIZE_MAX, 100)).has_value(); }, 5s));
    // The streams are playing now; the joiners go in one by one.
    record_until(*onset, 0.2);
    for (int k = first; k < first + joiners; ++k) {
        ASSERT_TRUE(play_sample(paths[static_cast<std::size_t>(k)]));
        std::this_thread::sleep_for(30ms);
    }
    constexpr int slices = 22;
    record_until(*onset, slice * slices);
    std::vector<std::vector<float>> cut;
    for (int i = 0; i < slices; ++i)
        cut.push_back(window(*onset, slice * i, slice * (i + 1)));
    std::string wrong;
    for (int k = 0; k < first + joiners; ++k) {
        int sounding = 0;
        for (const auto& piece : cut)
            sounding += tone_level(piece, MonitorRecorder::rate, hz[static_cast<std::size_t>(k)]) > 0.6 * amplitude / 32768.0;
        // A start between slice edges leaves one whole slice fewer; a stalled
        // server may stretch a note by one.
        const int whole = k < first ? 15 : 6;
        if (sounding < whole - 1 || sounding > whole + 1)
            wrong += " " + std::to_string(static_cast<int>(hz[static_cast<std::size_t>(k)])) + " Hz: " +
                     std::to_string(sounding) + ";";
    }
    EXPECT_TRUE(wrong.empty()) << "notes not heard for their slices (0.1 s each):" << wrong;
    EXPECT_TRUE(e2e::wait_until([] { return live_voice_count() == 0; }, 5s));
}

TEST_F(PlayerSoundTest, EightyEightNotesAtOnceAllHeardInFull)
{
    constexpr int notes = 88;
    constexpr double amplitude = 300;  // 88 of them cannot clip
    constexpr double length = 1.2;
    std::vector<double> hz;
    std::vector<std::string> paths;
    for (int k = 0; k < notes; ++k) {
        hz.push_back(200 + 50.0 * k);
        paths.push_back(wav("n" + std::to_string(k) + ".wav", {{hz.back(), amplitude}}, length));
    }
    const std::size_t from = recorder_->frames();
    std::latch go(notes);
    std::atomic<int> accepted = 0;
    std::vector<std::thread> threads;
    for (int k = 0; k < notes; ++k) {
        threads.emplace_back([&, k] {
            go.arrive_and_wait();
            accepted += play_sample(paths[static_cast<std::size_t>(k)]) ? 1 : 0;
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(accepted.load(), notes);

    std::optional<std::size_t> onset;
    ASSERT_TRUE(e2e::wait_until([&] { return (onset = recorder_->first_above(from, SIZE_MAX, 100)).has_value(); }, 5s));
    // A busy machine may start some streams later than others: each note is
    // measured on its own, in 0.1 s slices from the first sound on.
    constexpr double slice = 0.1;
    constexpr int slices = 25;
    record_until(*onset, slice * slices);
    std::vector<std::vector<float>> cut;
    for (int i = 0; i < slices; ++i)
        cut.push_back(window(*onset, slice * i, slice * (i + 1)));
    std::string short_notes;
    for (double f : hz) {
        int sounding = 0;
        for (const auto& piece : cut)
            sounding += tone_level(piece, MonitorRecorder::rate, f) > 0.6 * amplitude / 32768.0;
        // 12 slices hold 1.2 s; a start between slice edges leaves 11 whole ones.
        if (sounding < 11 || sounding > 13)
            short_notes += " " + std::to_string(static_cast<int>(f)) + " Hz: " + std::to_string(sounding) + ";";
    }
    EXPECT_TRUE(short_notes.empty()) << "notes not heard for their 12 slices:" << short_notes;
    EXPECT_TRUE(e2e::wait_until([] { return live_voice_count() == 0; }, 5s));
}

// Nobody reads the monitor here, so the null sink renders seconds ahead and
// asks for data rarely, as some real sinks do: a server that is slow to ask
// is not a hung one, and the note must not be given up before it has played.
TEST(PlayerQuietSinkTest, NoteIsNotGivenUpBeforeItHasPlayed)
{
    if (!e2e::require_pulse())
        GTEST_SKIP() << "no PULSE_SERVER";
    e2e::TempDir dir("keyharp-player");
    const auto path = (dir.path() / "long.wav").string();
    sound_kit::write_file(path, sound_kit::tone_wav({{440, loud}}, 2.5));
    const auto began = std::chrono::steady_clock::now();
    ASSERT_TRUE(play_sample(path));
    ASSERT_TRUE(e2e::wait_until([] { return live_voice_count() == 0; }, 15s));
    EXPECT_GE(std::chrono::steady_clock::now() - began, 2.5s);
}

}  // namespace
}  // namespace keyharp
