#include "app/app_frame.h"

#include "app/piano.h"
#include "hotkeys/hotkey_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace keyharp {
namespace {

// What the frame did, in order. The steps are plain functions, so they note
// into this one record; each test starts it afresh.
struct Record {
    std::mutex lock;
    std::condition_variable noted;
    std::vector<std::string> events;
    std::thread::id main_thread;
    bool installed_on_main_thread = false;
    bool sound_folder_free = true;  // false: another Keyharp holds it
    void (*backstop)() = nullptr;
};
Record* g_record = nullptr;

void note(const std::string& event)
{
    {
        std::lock_guard hold(g_record->lock);
        g_record->events.push_back(event);
    }
    g_record->noted.notify_all();
}

void pending_messages_of_the_platform() {}

FrameSteps fake_steps()
{
    FrameSteps steps;
    steps.program_folder = [] {
        note("program_folder");
        return std::string("/opt/keyharp");
    };
    steps.set_piano_bindings = [](const PianoBindings& bindings) {
        note(bindings.process_pending_messages == pending_messages_of_the_platform && bindings.play &&
                     bindings.end_turn
                 ? "set_piano_bindings"
                 : "set_piano_bindings incomplete");
    };
    steps.install_sound_bank = [] {
        const bool on_main_thread = std::this_thread::get_id() == g_record->main_thread;
        if (!on_main_thread) {
            // Beside the window's creation: unpacking that the frame waited
            // for before creating the window would miss it here.
            std::unique_lock hold(g_record->lock);
            g_record->noted.wait_for(hold, std::chrono::seconds(10), [] {
                const auto& events = g_record->events;
                return std::find(events.begin(), events.end(), "create_window") != events.end();
            });
        }
        g_record->installed_on_main_thread = on_main_thread;
        note("install");
        return g_record->sound_folder_free;
    };
    steps.remove_sound_bank = [] { note("remove"); };
    steps.register_piano_keys = [](HotkeyTable&) { note("register_piano_keys"); };
    steps.start_banner = [] { note("start_banner"); };
    steps.prepare_player = [] { note("prepare_player"); };
    steps.stop_all_samples = [] { note("stop_all_samples"); };
    steps.release_piano_texts = [] { note("release_piano_texts"); };
    steps.at_exit = [](void (*handler)()) {
        note("at_exit");
        g_record->backstop = handler;
        return 0;
    };
    return steps;
}

class FakeKeyboard final : public KeyboardReader {
public:
    ~FakeKeyboard() override { note("keyboard gone"); }
    void read_all(KeySnapshot& out) override { out.fill(0); }
};

class FakePollTimer final : public PollTimer {
public:
    ~FakePollTimer() override { note("poll_timer gone"); }
    void start(int, std::function<void()>) override { note("poll_timer started"); }
};

// A window that goes the way a real one does: its will-be-destroyed handler
// runs once, as it goes, whether closed or destroyed.
class FakePlatform final : public FramePlatform {
public:
    bool beside_window = true;
    bool window_refused = false;
    // What happens while the loop runs.
    std::function<void(FakePlatform&)> during_loop = [](FakePlatform&) {};

    void enter_folder(const std::string& folder) override { note("enter_folder " + folder); }
    std::unique_ptr<KeyboardReader> create_keyboard() override
    {
        note("create_keyboard");
        return std::make_unique<FakeKeyboard>();
    }
    std::unique_ptr<PollTimer> create_poll_timer() override
    {
        note("create_poll_timer");
        return std::make_unique<FakePollTimer>();
    }
    void bind_piano(PianoBindings& bindings) override
    {
        note("bind_piano");
        bindings.process_pending_messages = pending_messages_of_the_platform;
    }
    void watch_close_signals(std::function<void()> on_close) override
    {
        note("watch_close_signals");
        on_close_ = std::move(on_close);
    }
    void stop_watching_close_signals() override
    {
        note("stop_watching_close_signals");
        on_close_ = nullptr;
    }
    bool unpacks_beside_window() const override { return beside_window; }
    bool create_window(std::function<void()> will_be_destroyed) override
    {
        note("create_window");
        if (window_refused)
            return false;
        will_be_destroyed_ = std::move(will_be_destroyed);
        window_exists_ = true;
        return true;
    }
    void show_window() override { note(window_exists_ ? "show_window" : "show_window without a window"); }
    void prepare_player_after_show(void (*prepare)()) override
    {
        note("prepare_player_after_show");
        prepare();
    }
    void close_window() override
    {
        note("close_window");
        window_goes();
    }
    void run_loop() override
    {
        note("run_loop");
        during_loop(*this);
    }
    void destroy_window() override
    {
        note("destroy_window");
        window_goes();
    }

    void signal_close() { on_close_(); }
    void window_goes()
    {
        if (!window_exists_)
            return;
        window_exists_ = false;
        will_be_destroyed_();
    }
    // Only a broken window would run its handler again; the frame must still
    // remove the samples only once.
    void will_be_destroyed_again() { will_be_destroyed_(); }

private:
    std::function<void()> on_close_;
    std::function<void()> will_be_destroyed_;
    bool window_exists_ = false;
};

class AppFrame : public testing::Test {
protected:
    AppFrame()
    {
        record_.main_thread = std::this_thread::get_id();
        g_record = &record_;
    }
    ~AppFrame() override { g_record = nullptr; }

    std::vector<std::string> run(FakePlatform& platform)
    {
        EXPECT_EQ(run_frame(platform, fake_steps()), 0);
        std::lock_guard hold(record_.lock);
        return record_.events;
    }

    Record record_;
};

const std::vector<std::string> start = {
    "program_folder", "enter_folder /opt/keyharp", "create_keyboard", "create_poll_timer",
    "bind_piano",     "set_piano_bindings",        "watch_close_signals",
};
const std::vector<std::string> created_and_shown = {
    "register_piano_keys", "start_banner", "show_window", "prepare_player_after_show", "prepare_player", "run_loop",
};
const std::vector<std::string> exit_processing = {
    "destroy_window",   "poll_timer gone",
    "keyboard gone",    "release_piano_texts",
    "stop_all_samples", "stop_watching_close_signals",
};

std::vector<std::string> joined(std::initializer_list<std::vector<std::string>> pieces)
{
    std::vector<std::string> all;
    for (const auto& piece : pieces)
        all.insert(all.end(), piece.begin(), piece.end());
    return all;
}

TEST_F(AppFrame, UnpacksBesideTheWindowAndJoinsBeforeTheKeys)
{
    FakePlatform platform;
    platform.during_loop = [](FakePlatform& p) { p.close_window(); };
    EXPECT_EQ(run(platform), joined({start,
                                     {"at_exit", "create_window", "install"},
                                     created_and_shown,
                                     {"close_window", "remove"},
                                     exit_processing}));
    EXPECT_FALSE(record_.installed_on_main_thread);
}

TEST_F(AppFrame, UnpacksInTheCreatedHandlerWhereNotBesideTheWindow)
{
    FakePlatform platform;
    platform.beside_window = false;
    platform.during_loop = [](FakePlatform& p) { p.close_window(); };
    EXPECT_EQ(run(platform), joined({start,
                                     {"create_window", "at_exit", "install"},
                                     created_and_shown,
                                     {"close_window", "remove"},
                                     exit_processing}));
    EXPECT_TRUE(record_.installed_on_main_thread);
}

TEST_F(AppFrame, ACloseSignalClosesTheWindowAndASecondFindsNone)
{
    FakePlatform platform;
    platform.during_loop = [](FakePlatform& p) {
        p.signal_close();
        p.signal_close();
    };
    EXPECT_EQ(run(platform), joined({start,
                                     {"at_exit", "create_window", "install"},
                                     created_and_shown,
                                     {"close_window", "remove", "close_window"},
                                     exit_processing}));
}

struct EndCase {
    const char* name;
    bool beside_window;
    std::function<void(FakePlatform&)> during_loop;
};

void PrintTo(const EndCase& c, std::ostream* out)
{
    *out << c.name;
}

class AppFrameEnds : public AppFrame, public testing::WithParamInterface<EndCase> {};

// However the program ends, and with the exit backstop run after any of it,
// the samples are removed exactly once.
TEST_P(AppFrameEnds, RemovesTheSamplesOnce)
{
    FakePlatform platform;
    platform.beside_window = GetParam().beside_window;
    platform.during_loop = GetParam().during_loop;
    const auto events = run(platform);
    ASSERT_NE(record_.backstop, nullptr);
    record_.backstop();
    record_.backstop();

    std::lock_guard hold(record_.lock);
    EXPECT_EQ(std::count(record_.events.begin(), record_.events.end(), "remove"), 1);
    EXPECT_EQ(std::count(events.begin(), events.end(), "at_exit"), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, AppFrameEnds,
    testing::Values(EndCase{"Closed", true, [](FakePlatform& p) { p.close_window(); }},
                    EndCase{"ClosedOnWindows", false, [](FakePlatform& p) { p.close_window(); }},
                    EndCase{"Signalled", true, [](FakePlatform& p) { p.signal_close(); }},
                    EndCase{"LoopEndedWithTheWindowThere", true, [](FakePlatform&) {}},
                    EndCase{"LoopEndedWithTheWindowThereOnWindows", false, [](FakePlatform&) {}},
                    EndCase{"HandlerRunTwice", false,
                            [](FakePlatform& p) {
                                p.close_window();
                                p.will_be_destroyed_again();
                            }},
                    // The window system went away: exit() runs the backstop from
                    // inside the loop; the window's own handler comes after.
                    EndCase{"ExitFromInsideTheLoop", true,
                            [](FakePlatform&) {
                                ASSERT_NE(g_record->backstop, nullptr);
                                g_record->backstop();
                            }}),
    [](const testing::TestParamInfo<EndCase>& c) { return std::string(c.param.name); });

// Another Keyharp plays from the desktop: this run ends with 0 before its
// window shows, with no key of its own and no loop.
TEST_F(AppFrame, ASoundFolderHeldElsewhereEndsTheRunUnseen)
{
    for (const bool beside_window : {true, false}) {
        SCOPED_TRACE(beside_window ? "unpacking beside the window" : "unpacking in the created handler");
        record_.events.clear();
        record_.sound_folder_free = false;
        FakePlatform platform;
        platform.beside_window = beside_window;
        const std::vector<std::string> events = run(platform);
        for (const char* never : {"register_piano_keys", "start_banner", "show_window", "run_loop"})
            EXPECT_EQ(std::count(events.begin(), events.end(), never), 0) << never;
        EXPECT_EQ(std::count(events.begin(), events.end(), "install"), 1);
    }
}

TEST_F(AppFrame, WithoutAWindowWhatWasUnpackedGoesAndNoLoopRuns)
{
    FakePlatform platform;
    platform.window_refused = true;
    EXPECT_EQ(run(platform), joined({start, {"at_exit", "create_window", "install", "remove"}, exit_processing}));
}

TEST_F(AppFrame, WithoutAWindowNothingIsUnpackedWhereTheCreatedHandlerWouldHave)
{
    FakePlatform platform;
    platform.beside_window = false;
    platform.window_refused = true;
    EXPECT_EQ(run(platform), joined({start, {"create_window"}, exit_processing}));
}

}  // namespace
}  // namespace keyharp
