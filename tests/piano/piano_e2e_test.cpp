// The real program under a real X server: keys typed system-wide reach the
// piano whichever window has the focus, and each note opens its sample file,
// which an inotify watch on the sound folder sees.
#include "tests/support/e2e.h"
#include "tests/support/open_watch.h"
#include "tests/support/x_display.h"
#include "tests/support/x_keys.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// Included last: Xlib's macros (None, Bool, Status) clash with names in gtest.
#include <X11/Xlib.h>

namespace keyharp {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::string kKeypad0 = std::to_string(e2e::kKeypadKeycodes[0]);
const std::string kKeypad1 = std::to_string(e2e::kKeypadKeycodes[1]);
const std::string kKeypad5 = std::to_string(e2e::kKeypadKeycodes[5]);

class PianoEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!e2e::require_display())
            GTEST_SKIP() << "no X display";
        display_ = e2e::open_display();
        ASSERT_TRUE(display_);
        ASSERT_TRUE(e2e::set_num_lock(true));

        std::string why;
        auto running = e2e::start_program(KEYHARP_EXE, {}, {{"HOME", home_.path().string()}, {"XDG_CONFIG_HOME", ""}},
                                          20s, why, sound_folder());
        ASSERT_TRUE(running) << why;
        keyharp_.emplace(std::move(*running));
        watch_ = std::make_unique<e2e::OpenWatch>(sound_folder());
        ASSERT_TRUE(watch_->watching());
    }

    void TearDown() override
    {
        if (display_) {
            EXPECT_TRUE(e2e::set_num_lock(true));
        }
    }

    fs::path sound_folder() const { return home_.path() / "Desktop/raw"; }

    // A window of the test's own, given the focus so that Keyharp's is not.
    void focus_other_window()
    {
        other_ = e2e::focus_own_window(display_.get());
        ASSERT_NE(other_, 0UL);
    }

    // Waits until the expected opens arrived, then a little longer so that
    // any extra one would be seen too.
    std::vector<std::string> opened_after(size_t expected)
    {
        e2e::wait_until([&] { return watch_->opened().size() >= expected; }, 3s);
        std::this_thread::sleep_for(300ms);
        return watch_->opened();
    }

    e2e::TempDir home_{"keyharp-piano-e2e"};
    e2e::DisplayPtr display_;
    std::optional<e2e::RunningProgram> keyharp_;
    std::unique_ptr<e2e::OpenWatch> watch_;
    unsigned long other_ = 0;
};

TEST_F(PianoEndToEnd, DigitThenKeypadPlaysTheNoteWhileAnotherWindowHasTheFocus)
{
    focus_other_window();
    const e2e::HeldKey letter("3");
    ASSERT_TRUE(letter.ok());
    ASSERT_TRUE(e2e::hold_until(kKeypad5, [&] { return !watch_->opened().empty(); }))
        << "the keypad key was held for 10 s and played nothing";
    EXPECT_EQ(opened_after(1), std::vector<std::string>{"c5.wav"});
}

TEST_F(PianoEndToEnd, HeldKeyPlaysOnce)
{
    focus_other_window();
    const e2e::HeldKey letter("1");
    {
        const e2e::HeldKey key(kKeypad1);
        ASSERT_TRUE(e2e::wait_until([&] { return !watch_->opened().empty(); }, 10s));
        // Held on through many more polls after the note.
        std::this_thread::sleep_for(400ms);
    }
    EXPECT_EQ(opened_after(1), std::vector<std::string>{"a1.wav"});
}

TEST_F(PianoEndToEnd, KeypadDoesNothingWithNumLockOff)
{
    focus_other_window();
    ASSERT_TRUE(e2e::set_num_lock(false));
    {
        // Held through the keypad presses and after: the letter is surely chosen.
        const e2e::HeldKey letter("2");
        e2e::press_keys({kKeypad5, kKeypad0});
        std::this_thread::sleep_for(300ms);
    }
    EXPECT_FALSE(e2e::num_lock_on());
    EXPECT_TRUE(watch_->opened().empty());
    // With Num Lock back on the same keys play: the letter chosen above holds.
    ASSERT_TRUE(e2e::set_num_lock(true));
    e2e::hold_until(kKeypad5, [&] { return !watch_->opened().empty(); });
    EXPECT_EQ(opened_after(1), std::vector<std::string>{"b5.wav"});
}

TEST_F(PianoEndToEnd, EscOnTheWindowEndsTheProgramWithCodeZero)
{
    const std::string id = std::to_string(keyharp_->window);
    ASSERT_TRUE(e2e::run("xdotool windowactivate --sync " + id));
    e2e::run("xdotool key Escape");
    EXPECT_EQ(keyharp_->child.wait(10s), 0);
    EXPECT_FALSE(fs::exists(sound_folder())) << "the samples stayed on the desktop";
}

}  // namespace
}  // namespace keyharp
