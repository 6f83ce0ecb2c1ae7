// The real program choosing its keyboard binding: with --keyboard=evdev it
// plays from keyboard devices (faked by umockdev: this test runs under
// tests/support/with_umockdev.sh) while another window has the focus; on a Wayland session
// where no keyboard can be read, auto falls back to X11 and says so once
// through the desktop's notification service (a fake one on a private bus).
#include "tests/support/e2e.h"
#include "tests/support/fake_evdev.h"
#include "tests/support/open_watch.h"
#include "tests/support/private_server.h"
#include "tests/support/x_display.h"
#include "tests/support/x_keys.h"

#include <gtest/gtest.h>

#include <linux/input-event-codes.h>

#include <filesystem>
#include <map>
#include <ostream>
#include <optional>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// Included last: Xlib's macros (None, Bool, Status) clash with names in gtest.
#include <X11/Xlib.h>

namespace keyharp {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

using e2e::DisplayPtr;
std::string read_file(const fs::path& path) { return e2e::read_bytes(path); }

size_t count_lines(const std::string& text, const std::string& containing = "")
{
    std::istringstream in(text);
    size_t lines = 0;
    for (std::string line; std::getline(in, line);)
        lines += line.find(containing) != std::string::npos ? 1 : 0;
    return lines;
}

class KeyboardEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
#ifdef KEYHARP_SANITIZED
        // The whole program under umockdev's preload and AddressSanitizer
        // together never showed its window here; the reader's own tests run
        // under the sanitizers all the same.
        GTEST_SKIP() << "not under the sanitizers";
#endif
        if (!e2e::require_display() || !e2e::require_pulse())
            GTEST_SKIP() << "no test servers";
        devices_ = e2e::FakeInputDevices::create();
        ASSERT_TRUE(devices_) << "run under tests/support/with_umockdev.sh";
        display_ = e2e::open_display();
        ASSERT_TRUE(display_);
        ASSERT_TRUE(e2e::set_num_lock(true));
    }

    // Starts Keyharp with these arguments and environment, its stderr to a file.
    void start(const std::vector<std::string>& args, std::map<std::string, std::string> env)
    {
        env["HOME"] = home_.path().string();
        env["XDG_CONFIG_HOME"] = "";
        // The notice is read in English, whatever the locale of the run.
        env.try_emplace("LC_ALL", "C.UTF-8");
        env.try_emplace("LANGUAGE", "");
        std::string command = "exec \"$0\"";
        for (size_t i = 0; i < args.size(); ++i)
            command += " \"$" + std::to_string(i + 1) + "\"";
        command += " 2>\"" + stderr_file().string() + "\"";
        std::vector<std::string> sh_args{"-c", command, KEYHARP_EXE};
        sh_args.insert(sh_args.end(), args.begin(), args.end());
        // The shell execs the program: its process is the program's.
        std::string why;
        auto running = e2e::start_program("/bin/sh", sh_args, env, 60s, why, sound_folder());
        ASSERT_TRUE(running) << why << ": " << read_file(stderr_file());
        keyharp_.emplace(std::move(*running));
        watch_ = std::make_unique<e2e::OpenWatch>(sound_folder());
        ASSERT_TRUE(watch_->watching());
    }

    fs::path sound_folder() const { return home_.path() / "Desktop/raw"; }
    fs::path stderr_file() const { return home_.path() / "stderr.txt"; }

    void focus_other_window()
    {
        other_ = e2e::focus_own_window(display_.get());
        ASSERT_NE(other_, 0UL);
    }

    // Holds a key of a fake keyboard long enough for the 10 ms poll to see it
    // down even on a loaded machine (a key seen only as a tap chooses nothing).
    // A letter key has no effect to wait for, so the hold is generous.
    void press(const std::string& keyboard, unsigned code)
    {
        ASSERT_TRUE(devices_->key(keyboard, code, true));
        std::this_thread::sleep_for(500ms);
        ASSERT_TRUE(devices_->key(keyboard, code, false));
    }

    std::vector<std::string> opened_after(size_t expected)
    {
        e2e::wait_until([&] { return watch_->opened().size() >= expected; }, 20s);
        std::this_thread::sleep_for(300ms);
        return watch_->opened();
    }

    std::unique_ptr<e2e::FakeInputDevices> devices_;
    e2e::TempDir home_{"keyharp-keyboard-e2e"};
    DisplayPtr display_;
    std::optional<e2e::RunningProgram> keyharp_;
    std::unique_ptr<e2e::OpenWatch> watch_;
    unsigned long other_ = 0;
};

TEST_F(KeyboardEndToEnd, EvdevDigitThenKeypadPlaysTheNoteWhileAnotherWindowHasTheFocus)
{
    e2e::FakeDeviceSetup setup;
    setup.num_lock_on = true;
    const std::string keyboard = devices_->add(setup);
    ASSERT_FALSE(keyboard.empty());
    ASSERT_NO_FATAL_FAILURE(start({"--keyboard=evdev"}, {}));
    ASSERT_NO_FATAL_FAILURE(focus_other_window());
    // Nothing reaches the X server: only the device speaks.
    ASSERT_NO_FATAL_FAILURE(press(keyboard, KEY_3));
    // The note key is held until its sample opens.
    ASSERT_TRUE(devices_->key(keyboard, KEY_KP5, true));
    const auto opened = opened_after(1);
    ASSERT_TRUE(devices_->key(keyboard, KEY_KP5, false));
    EXPECT_EQ(opened, std::vector<std::string>{"c5.wav"});
    EXPECT_FALSE(devices_->grabbed());
    EXPECT_EQ(read_file(stderr_file()).find("cannot read"), std::string::npos);
}

// Without a keyboard device to read, the X11 reader takes over and the user
// is told once, on the desktop and on stderr, what that means in this
// session: on Wayland only X11 windows' keys, on X11 every window's.
struct FallbackCase {
    const char* what;
    const char* option;
    const char* session_type;  // XDG_SESSION_TYPE
    const char* told;          // in the notification's text
    const char* not_told;
};

void PrintTo(const FallbackCase& c, std::ostream* out)
{
    *out << c.what;
}

class KeyboardFallback : public KeyboardEndToEnd, public testing::WithParamInterface<FallbackCase> {};

TEST_P(KeyboardFallback, FallsBackToX11AndNotifiesOnce)
{
    const FallbackCase& c = GetParam();
    // A mouse and a keyboard that answers no evdev request: nothing to read.
    e2e::FakeDeviceSetup mouse;
    mouse.kind = e2e::FakeDeviceSetup::Kind::mouse;
    devices_->add(mouse);
    e2e::FakeDeviceSetup broken;
    broken.kind = e2e::FakeDeviceSetup::Kind::not_evdev;
    devices_->add(broken);

    // A session bus of this test's own with a notification service on it.
    e2e::TempDir bus_dir("keyharp-bus");
    const std::map<std::string, std::string> unmocked{{"LD_PRELOAD", ""}, {"UMOCKDEV_DIR", ""}};
    auto bus = e2e::PrivateBus::start(bus_dir.path(), unmocked);
    ASSERT_TRUE(bus);
    const std::string address = bus->address();
    const fs::path log = bus_dir.path() / "notifications.txt";
    const fs::path ready = bus_dir.path() / "ready";
    auto service_env = unmocked;
    service_env["DBUS_SESSION_BUS_ADDRESS"] = address;
    auto service = e2e::Child::start(
        "/usr/bin/python3", {KEYHARP_FAKE_NOTIFICATIONS, log.string(), ready.string()}, service_env);
    ASSERT_TRUE(service);
    ASSERT_TRUE(e2e::wait_until([&] { return fs::exists(ready); }, 20s));

    ASSERT_NO_FATAL_FAILURE(
        start({c.option}, {{"XDG_SESSION_TYPE", c.session_type}, {"DBUS_SESSION_BUS_ADDRESS", address}}));
    ASSERT_TRUE(e2e::wait_until([&] { return fs::exists(log); }, 10s)) << "no notification";

    // The X11 reader took over: keys typed in X11 reach the piano.
    ASSERT_NO_FATAL_FAILURE(focus_other_window());
    e2e::press_keys({"3", std::to_string(e2e::kKeypadKeycodes[5])}, 300ms);
    EXPECT_EQ(opened_after(1), std::vector<std::string>{"c5.wav"});

    const std::string notes = read_file(log);
    EXPECT_EQ(count_lines(notes), 1u) << notes;
    EXPECT_NE(notes.find("Keyharp\tKeyharp cannot read the keyboard devices\t"), std::string::npos) << notes;
    EXPECT_NE(notes.find(c.told), std::string::npos) << notes;
    EXPECT_EQ(notes.find(c.not_told), std::string::npos) << notes;
    const std::string said = read_file(stderr_file());
    // Qt may add warnings of its own; ours is one line, heading and text.
    EXPECT_EQ(count_lines(said, "keyharp: Keyharp cannot read the keyboard devices. "), 1u) << said;
    EXPECT_NE(said.find(c.told), std::string::npos) << said;
}

INSTANTIATE_TEST_SUITE_P(
    Sessions, KeyboardFallback,
    testing::Values(FallbackCase{"AutoOnWayland", "--keyboard=auto", "wayland",
                                 "only while an X11 window has the focus", "whichever window has the focus."},
                    FallbackCase{"EvdevOnX11", "--keyboard=evdev", "x11",
                                 "which hears them whichever window has the focus", "README"}),
    [](const testing::TestParamInfo<FallbackCase>& param) { return std::string(param.param.what); });

}  // namespace
}  // namespace keyharp
