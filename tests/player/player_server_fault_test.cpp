// The note player when its server dies or hangs. Each test runs a private
// PulseAudio server in a fresh directory, so it can kill or stop it.
#include <signal.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <thread>

#include "soundbank/player/player.h"
#include "tests/support/sample_player.h"
#include "tests/support/sound_kit.h"
#include "tests/support/e2e.h"

namespace keyharp {
namespace {

using namespace std::chrono_literals;
using sound_kit::MonitorRecorder;
using sound_kit::PrivatePulse;

constexpr int loud = 8000;

using e2e::finishes;

class PlayerServerFaultTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!e2e::require_pulse())
            GTEST_SKIP() << "no PULSE_SERVER";
        sound_kit::write_file(note_, sound_kit::tone_wav({{440, loud}}, 2.0));
        sound_kit::write_file(later_, sound_kit::tone_wav({{659.26, loud}}, 0.5));
    }

    void TearDown() override { stop_all_samples(true); }

    // A server of its own in a fresh directory, made the player's server.
    std::unique_ptr<PrivatePulse> serve(e2e::TempDir& dir)
    {
        auto server = PrivatePulse::start(dir.path());
        if (!server)
            return nullptr;
        setenv("PULSE_SERVER", server->server().c_str(), 1);
        return std::make_unique<PrivatePulse>(std::move(*server));
    }

    // Plays path once the monitor has been quiet for a while (a server that
    // resumes first renders what it held), and waits until it is heard; the
    // frame where it began.
    std::optional<std::size_t> play_and_hear(MonitorRecorder& recorder, const std::string& path)
    {
        const std::size_t quiet_span = sound_kit::seconds_to_frames(0.3);
        const bool quiet = e2e::wait_until(
            [&] {
                const std::size_t now = recorder.frames();
                return now > quiet_span && recorder.peak(now - quiet_span, now) <= 60;
            },
            10s);
        if (!quiet)
            return std::nullopt;
        const std::size_t from = recorder.frames();
        if (!play_sample(path))
            return std::nullopt;
        std::optional<std::size_t> onset;
        e2e::wait_until([&] { return (onset = recorder.first_above(from, SIZE_MAX, 400)).has_value(); }, 5s);
        return onset;
    }

    // The note is there at its own pitch. A server just back from a stall
    // may still stutter, so the level is only required to be half of full.
    void expect_pitch(MonitorRecorder& recorder, std::size_t onset, double hz)
    {
        ASSERT_TRUE(recorder.wait_for_frames(onset + sound_kit::seconds_to_frames(0.45), 10s));
        const auto body = recorder.mono(onset + sound_kit::seconds_to_frames(0.05),
                                        onset + sound_kit::seconds_to_frames(0.45));
        EXPECT_GT(sound_kit::tone_level(body, MonitorRecorder::rate, hz), 0.5 * loud / 32768.0);
        EXPECT_LT(sound_kit::tone_level(body, MonitorRecorder::rate, 440), 0.1 * loud / 32768.0);
    }

    e2e::TempDir files_{"keyharp-fault"};
    std::string note_ = (files_.path() / "a4.wav").string();
    std::string later_ = (files_.path() / "e5.wav").string();
};

TEST_F(PlayerServerFaultTest, ServerKilledMidNoteThenLaterNotesSoundOnTheNextServer)
{
    e2e::TempDir first_dir("keyharp-pulse");
    auto first = serve(first_dir);
    ASSERT_TRUE(first);
    {
        auto recorder = MonitorRecorder::start(first->server());
        ASSERT_TRUE(recorder && recorder->wait_for_data(10s));
        ASSERT_TRUE(play_and_hear(*recorder, note_))
            << "the first server never sounded; voices still live: " << live_voice_count();
        first->signal(SIGKILL);
        // The lost connection ends the note; nothing crashes.
        EXPECT_TRUE(e2e::wait_until([] { return live_voice_count() == 0; }, 10s));
    }
    first.reset();

    e2e::TempDir second_dir("keyharp-pulse");
    auto second = serve(second_dir);
    ASSERT_TRUE(second);
    auto recorder = MonitorRecorder::start(second->server());
    ASSERT_TRUE(recorder && recorder->wait_for_data(10s));
    const auto onset = play_and_hear(*recorder, later_);
    ASSERT_TRUE(onset) << "no note after the server came back";
    expect_pitch(*recorder, *onset, 659.26);
}

TEST_F(PlayerServerFaultTest, HungServerHoldsUpNoCallerAndIsUsedAgainOnceItRuns)
{
    e2e::TempDir dir("keyharp-pulse");
    auto server = serve(dir);
    ASSERT_TRUE(server);
    auto recorder = MonitorRecorder::start(server->server());
    ASSERT_TRUE(recorder && recorder->wait_for_data(10s));
    ASSERT_TRUE(play_and_hear(*recorder, note_));

    server->signal(SIGSTOP);
    bool played = false;
    EXPECT_TRUE(finishes([&] { played = play_sample(note_); }));
    EXPECT_TRUE(played);
    EXPECT_TRUE(finishes([] { stop_all_samples(true); }));
    EXPECT_EQ(live_voice_count(), 0u);
    // Left alone, a note on the hung server gives up by itself.
    ASSERT_TRUE(play_sample(note_));
    EXPECT_TRUE(e2e::wait_until([] { return live_voice_count() == 0; }, 10s));

    server->signal(SIGCONT);
    ASSERT_TRUE(recorder->wait_for_frames(recorder->frames() + 1, 10s));
    const auto onset = play_and_hear(*recorder, later_);
    ASSERT_TRUE(onset) << "no note once the server ran again";
    expect_pitch(*recorder, *onset, 659.26);
}

// The exit processing stops all notes and waits; a server that hangs while a
// note sounds must not keep the process from ending.
TEST_F(PlayerServerFaultTest, ProcessEndsWhileItsServerHangs)
{
    e2e::TempDir dir("keyharp-pulse");
    auto server = serve(dir);
    ASSERT_TRUE(server);
    auto probe = e2e::Child::start(KEYHARP_PLAYER_PROBE, {note_, std::to_string(server->pid())},
                                   {{"PULSE_SERVER", server->server()}});
    ASSERT_TRUE(probe);
    EXPECT_EQ(probe->wait(20s), std::optional<int>(0));
    server->signal(SIGCONT);
}

}  // namespace
}  // namespace keyharp
