// The note player with no sound server at all, and requests it must refuse.
// Needs no server: every test points the player at a socket that is not there.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <thread>

#include "soundbank/player/player.h"
#include "tests/support/sample_player.h"
#include "tests/support/sound_kit.h"
#include "tests/support/e2e.h"

namespace keyharp {
namespace {

using namespace std::chrono_literals;

using e2e::finishes;

class PlayerNoServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Before the player's first connection in this process.
        setenv("PULSE_SERVER", ("unix:" + (dir_.path() / "no-server-here").string()).c_str(), 1);
        std::filesystem::create_directory(dir_.path() / "folder");
    }

    std::string file(const std::string& name, const std::vector<std::uint8_t>& bytes)
    {
        const auto path = dir_.path() / name;
        sound_kit::write_file(path, bytes);
        return path.string();
    }

    e2e::TempDir dir_{"keyharp-noserver"};
};

TEST_F(PlayerNoServerTest, UnusableRequestsAreRefusedAndLeaveNothing)
{
    auto float_wav = sound_kit::tone_wav({{440, 8000}}, 0.1);
    float_wav[20] = 3;  // format tag: IEEE float
    auto no_data = sound_kit::tone_wav({{440, 8000}}, 0.1);
    no_data[70] = 'D';  // "data" -> "Data": stepped over like any other chunk
    const std::string text = "just some text, not a sound at all, long enough for a header";
    struct Case {
        const char* name;
        std::string path;
    };
    const std::vector<Case> cases = {
        {"empty path", ""},
        {"no such file", (dir_.path() / "a02.wav").string()},
        {"a folder", (dir_.path() / "folder").string()},
        {"empty file", file("empty.wav", {})},
        {"text named .wav", file("text.wav", {text.begin(), text.end()})},
        {"35 bytes", file("short.wav", [] {
             auto b = sound_kit::tone_wav({{440, 8000}}, 0.1);
             b.resize(35);
             return b;
         }())},
        {"no data chunk", file("nodata.wav", no_data)},
        {"float samples", file("float.wav", float_wav)},
        {"less than one frame", file("crumb.wav", [] {
             auto b = sound_kit::tone_wav({}, 0);
             b.insert(b.end(), {1, 2, 3});
             b[4] = static_cast<std::uint8_t>(b[4] + 3);      // RIFF size
             b[b.size() - 7] = 3;                             // data size
             return b;
         }())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(play_sample(c.path));
        EXPECT_EQ(live_voice_count(), 0u);
    }
}

// What a sample's name may hold on a user's desktop besides a sample: each is
// refused at once, without reading it. A FIFO with no writer would block an
// ordinary open for ever; /dev/zero would never end; the oversized file is a
// playable WAV that is refused for its size alone.
TEST_F(PlayerNoServerTest, AnythingButARegularFileOfSampleSizeIsRefusedAtOnce)
{
    const auto fifo = dir_.path() / "c5.wav";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    const auto endless = dir_.path() / "c4.wav";
    std::filesystem::create_symlink("/dev/zero", endless);
    const std::string oversized = file("c6.wav", sound_kit::tone_wav({{440, 8000}}, 0.1));
    std::filesystem::resize_file(oversized, 64 * 1024 * 1024 + 1);  // sparse: no disk used
    const std::string largest = file("c7.wav", sound_kit::tone_wav({{440, 8000}}, 0.1));
    std::filesystem::resize_file(largest, 64 * 1024 * 1024);

    for (const std::string& path : {fifo.string(), endless.string(), oversized}) {
        SCOPED_TRACE(path);
        auto played = std::make_shared<std::atomic<bool>>(true);  // outlives a hung request
        EXPECT_TRUE(finishes([played, path] { *played = play_sample(path); })) << "the request hangs";
        EXPECT_FALSE(*played);
    }
    EXPECT_EQ(live_voice_count(), 0u);
    EXPECT_TRUE(play_sample(largest)) << "the size limit is not inclusive";
    EXPECT_TRUE(finishes([] { stop_all_samples(true); }));
}

TEST_F(PlayerNoServerTest, NotesAreAcceptedSilentlyAndEndByThemselves)
{
    const auto path = file("a4.wav", sound_kit::tone_wav({{440, 8000}}, 2.0));
    const auto long_path = file("c3.wav", sound_kit::tone_wav({{131, 8000}}, 30.0));
    bool played = false;
    bool long_played = false;
    ASSERT_TRUE(finishes([&] {
        played = play_sample(path);
        long_played = play_sample(long_path);
    }));
    EXPECT_TRUE(played);
    EXPECT_TRUE(long_played);
    // The long one too, well before its length: without a server nothing is
    // played out, the voices are given up.
    EXPECT_TRUE(e2e::wait_until([] { return live_voice_count() == 0; }, 10s));
    ASSERT_TRUE(play_sample(path));
    EXPECT_TRUE(finishes([] { stop_all_samples(true); }));
    EXPECT_EQ(live_voice_count(), 0u);
}

}  // namespace
}  // namespace keyharp
