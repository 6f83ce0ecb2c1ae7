// The real program under a real X server: keys typed system-wide reach the
// piano whichever window has the focus, and each note opens its sample file,
// which an inotify watch on the sound folder sees.
#include "tests/support/e2e.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// Last: Xlib's macros (None, Bool, Status) clash with names in gtest.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace keyharp {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Keycodes of the keypad on the X server's default map. Pressing them by
// keycode keeps xdotool from switching Num Lock on its own.
constexpr int kKeypad0 = 90;
constexpr int kKeypad5 = 84;
constexpr int kKeypad1 = 87;

struct DisplayCloser {
    void operator()(Display* d) const { XCloseDisplay(d); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

bool num_lock_on(Display* display)
{
    XkbStateRec state{};
    XkbGetState(display, XkbUseCoreKbd, &state);
    const unsigned mask = XkbKeysymToModifiers(display, XK_Num_Lock);
    return (state.locked_mods & mask) != 0;
}

void set_num_lock(Display* display, bool on)
{
    if (num_lock_on(display) != on)
        e2e::run("xdotool key Num_Lock");
    ASSERT_TRUE(e2e::wait_until([&] { return num_lock_on(display) == on; }, 2s));
}

// Presses and releases each key in turn, holding it long enough for the 10 ms
// poll to see it down, as a person's press is. (A bare `xdotool key` can go
// down and up between two polls, and such a tap is not a press.)
void press(std::initializer_list<std::string> keys)
{
    for (const std::string& key : keys)
        e2e::run("xdotool keydown " + key + " sleep 0.05 keyup " + key + " sleep 0.02");
}

// Records the names of files opened in one folder.
class OpenWatch {
public:
    explicit OpenWatch(const fs::path& folder)
        : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        if (fd_ >= 0)
            inotify_add_watch(fd_, folder.c_str(), IN_OPEN);
    }
    ~OpenWatch()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    OpenWatch(const OpenWatch&) = delete;
    OpenWatch& operator=(const OpenWatch&) = delete;

    std::vector<std::string> opened()
    {
        alignas(inotify_event) char buffer[8192];
        ssize_t n;
        while (fd_ >= 0 && (n = read(fd_, buffer, sizeof buffer)) > 0) {
            for (char* p = buffer; p < buffer + n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(p);
                if (event->len > 0 && !(event->mask & IN_ISDIR))
                    names_.emplace_back(event->name);
                p += sizeof(inotify_event) + event->len;
            }
        }
        return names_;
    }

private:
    int fd_;
    std::vector<std::string> names_;
};

class PianoEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!e2e::require_display())
            GTEST_SKIP() << "no X display";
        display_.reset(XOpenDisplay(nullptr));
        ASSERT_TRUE(display_);
        set_num_lock(display_.get(), true);

        auto child = e2e::Child::start(KEYHARP_EXE, {},
                                       {{"HOME", home_.path().string()}, {"XDG_CONFIG_HOME", ""}});
        ASSERT_TRUE(child);
        keyharp_.emplace(std::move(*child));
        window_ = e2e::find_window("Keyharp", keyharp_->pid(), 20s);
        ASSERT_TRUE(window_) << "the Keyharp window did not show";
        ASSERT_TRUE(fs::exists(sound_folder() / "c5.wav")) << "no samples on the desktop";
        watch_ = std::make_unique<OpenWatch>(sound_folder());
    }

    void TearDown() override
    {
        if (display_)
            set_num_lock(display_.get(), true);
    }

    fs::path sound_folder() const { return home_.path() / "Desktop/raw"; }

    // A window of the test's own, given the focus so that Keyharp's is not.
    void focus_other_window()
    {
        Display* d = display_.get();
        other_ = XCreateSimpleWindow(d, DefaultRootWindow(d), 10, 10, 200, 100, 0, 0, 0xffffff);
        XStoreName(d, other_, "elsewhere");
        XMapRaised(d, other_);
        XSync(d, False);
        const std::string id = std::to_string(other_);
        ASSERT_TRUE(e2e::wait_until(
            [&] { return e2e::run("xdotool windowactivate --sync " + id + " 2>/dev/null"); }, 5s));
        const auto active = e2e::run("xdotool getactivewindow");
        ASSERT_TRUE(active);
        ASSERT_EQ(std::stoul(*active), other_);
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
    DisplayPtr display_;
    std::optional<e2e::Child> keyharp_;
    std::optional<unsigned long> window_;
    std::unique_ptr<OpenWatch> watch_;
    Window other_ = 0;
};

TEST_F(PianoEndToEnd, DigitThenKeypadPlaysTheNoteWhileAnotherWindowHasTheFocus)
{
    focus_other_window();
    press({"3", std::to_string(kKeypad5)});
    EXPECT_EQ(opened_after(1), std::vector<std::string>{"c5.wav"});
}

TEST_F(PianoEndToEnd, HeldKeyPlaysOnce)
{
    focus_other_window();
    press({"1"});
    e2e::run("xdotool keydown " + std::to_string(kKeypad1));
    std::this_thread::sleep_for(400ms);
    e2e::run("xdotool keyup " + std::to_string(kKeypad1));
    EXPECT_EQ(opened_after(1), std::vector<std::string>{"a1.wav"});
}

TEST_F(PianoEndToEnd, KeypadDoesNothingWithNumLockOff)
{
    focus_other_window();
    set_num_lock(display_.get(), false);
    press({"2", std::to_string(kKeypad5), std::to_string(kKeypad0)});
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(num_lock_on(display_.get()));
    EXPECT_TRUE(watch_->opened().empty());
    // With Num Lock back on the same keys play: the letter chosen above holds.
    set_num_lock(display_.get(), true);
    press({std::to_string(kKeypad5)});
    EXPECT_EQ(opened_after(1), std::vector<std::string>{"b5.wav"});
}

TEST_F(PianoEndToEnd, EscOnTheWindowEndsTheProgramWithCodeZero)
{
    const std::string id = std::to_string(*window_);
    ASSERT_TRUE(e2e::run("xdotool windowactivate --sync " + id));
    e2e::run("xdotool key Escape");
    EXPECT_EQ(keyharp_->wait(10s), 0);
    EXPECT_FALSE(fs::exists(sound_folder())) << "the samples stayed on the desktop";
}

}  // namespace
}  // namespace keyharp
