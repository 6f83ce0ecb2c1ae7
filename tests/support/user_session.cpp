/*
 * Plays one complete user session against real services and checks what it leaves at each stage.
 * The recorder runs before the program starts, then the window, the unpacked samples and the
 * runtime folder are checked, then keys are pressed and the null sink is listened to, and last the
 * program is closed and its traces must be gone. The steps build on each other, so those without
 * which the rest means nothing use ASSERT and end the session, while the others use EXPECT and let
 * it go on. The small file helpers report a missing folder as empty, which lets them be polled.
 */
#include "tests/support/user_session.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <set>

#include "tests/support/keyharp_kit.h"
#include "tests/support/sound_kit.h"
#include "tests/support/x_keys.h"

namespace keyharp::user_session {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int audible = 400;  // 16-bit units; the samples peak in the thousands

// Looks at the folder itself, not below it. A folder that does not exist yet sets ec and gives an
// empty set, so the wait for the samples can call this early.
std::set<std::string> wav_names(const fs::path& folder)
{
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        if (entry.path().extension() == ".wav")
            names.insert(entry.path().filename().string());
    return names;
}

std::string contents(const fs::path& path)
{
    // A file that cannot be opened gives an empty text.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Every file below folder (not the folders themselves).
std::vector<std::string> files_under(const fs::path& folder)
{
    std::vector<std::string> files;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (!it->is_directory(ec))
            files.push_back(it->path().string());
    // Directory order is unspecified; sorting lets the caller compare with a fixed list, where
    // keyharp.lock comes before keyharp.socket.
    std::sort(files.begin(), files.end());
    return files;
}

bool owned_by(const fs::path& path, uid_t uid)
{
    struct stat st {};
    // lstat looks at a link itself rather than at its target. A missing path counts as not owned.
    return lstat(path.c_str(), &st) == 0 && st.st_uid == uid;
}

}  // namespace

void play_session(const e2e::TestUser& user, const Launch& launch, const fs::path& samples_dir,
                  const std::function<void(unsigned long)>& on_window)
{
    // With Num Lock off, the keypad key pressed below would give its navigation meaning instead of
    // a digit.
    ASSERT_TRUE(e2e::set_num_lock(true));
    auto recorder = sound_kit::MonitorRecorder::start();
    // Waiting for data first proves that the recording works, so silence later on means that no
    // note was played.
    ASSERT_TRUE(recorder && recorder->wait_for_data(10s)) << "cannot record the null sink";

    auto keyharp = user.start(launch.program, launch.args);
    ASSERT_TRUE(keyharp) << "cannot start " << launch.program << " as " << user.name();
    const auto window = e2e::find_window("Keyharp", keyharp->pid(), 30s);
    ASSERT_TRUE(window) << "the window did not show";
    if (on_window)
        on_window(*window);

    // The samples are in place before the window shows.
    const fs::path sound_folder = user.desktop() / "raw";
    const std::set<std::string> expected = wav_names(samples_dir);
    // Checks the source folder itself: if it were empty or wrong, the comparison below could pass
    // with nothing unpacked.
    ASSERT_EQ(expected.size(), 88u);
    ASSERT_TRUE(e2e::wait_until([&] { return wav_names(sound_folder) == expected; }, 10s))
        << "found " << wav_names(sound_folder).size() << " of the 88 samples in " << sound_folder;
    for (const std::string& name : expected) {
        EXPECT_TRUE(owned_by(sound_folder / name, user.uid())) << name << " is not the user's";
        // EXPECT_TRUE on the comparison, not EXPECT_EQ, keeps the binary content of a sample out
        // of the failure message.
        EXPECT_TRUE(contents(sound_folder / name) == contents(samples_dir / name)) << name << " differs";
    }
    // While it runs, only its single-start lock and socket are there.
    const fs::path runtime = user.runtime_dir();
    EXPECT_EQ(files_under(runtime),
              (std::vector<std::string>{(runtime / "keyharp.lock").string(), (runtime / "keyharp.socket").string()}))
        << "the temporary archive was left behind";

    e2e::press_keys({"3"});
    // Marks the recording after the digit and before the keypad key, so sound from earlier in the
    // session cannot pass as this note.
    const std::size_t from = recorder->frames();
    faults::press_keys({faults::kKeypad[5]}, 50ms, 50ms);
    EXPECT_TRUE(e2e::wait_until([&] { return recorder->first_above(from, SIZE_MAX, audible).has_value(); }, 10s))
        << "no note reached the null sink";

    ASSERT_TRUE(faults::close_with_escape(*window));
    // The exit is awaited before the folders are looked at, since the cleanup must be complete
    // once the process has ended.
    EXPECT_EQ(keyharp->wait(20s), std::optional<int>(0));
    EXPECT_FALSE(fs::exists(sound_folder)) << "the samples stayed on the desktop";
    EXPECT_EQ(files_under(runtime), std::vector<std::string>{}) << "the single-start lock or socket stayed";
}

}  // namespace keyharp::user_session
