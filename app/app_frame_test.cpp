#include "app/app_frame.h"

#include "app/program.h"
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
#include <utility>
#include <vector>

namespace keyharp {
namespace {

// What the frame did, in order, noted by the fakes below; each test starts it
// afresh.
struct Record {
    std::mutex lock;
    std::condition_variable noted;
    std::vector<std::string> events;
    std::thread::id main_thread;
    bool installed_on_main_thread = false;
    bool sound_folder_free = true;  // false: another Keyharp holds it
    void (*backstop)() = nullptr;
    // The keyboard as the poll reads it, and the poll timer's tick; main
    // thread.
    KeySnapshot keys{};
    std::function<void()> tick;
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

// A fresh program whose own steps note what they did instead of doing it.
class FakeProgram final : public Program {
public:
    std::string program_folder() override
    {
        note("program_folder");
        return "/opt/keyharp";
    }
    bool install_sound_bank() override
    {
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
        note(hotkey_table() && hotkey_table()->entries().empty() ? "install" : "install after the keys");
        return g_record->sound_folder_free;
    }
    void remove_sound_bank() override { note("remove"); }
    void start_banner() override { note("start_banner"); }
    void prepare_player() override { note("prepare_player"); }
    void stop_all_samples() override { note("stop_all_samples"); }
    bool play(const std::string& sample_name) override
    {
        note("play " + sample_name);
        return true;
    }

protected:
    void register_exit_backstop(void (*backstop)()) override
    {
        note("at_exit");
        g_record->backstop = backstop;
    }
};

class FakeKeyboard final : public KeyboardReader {
public:
    ~FakeKeyboard() override { note("keyboard gone"); }
    void read_all(KeySnapshot& out) override { out = g_record->keys; }
};

class FakePollTimer final : public PollTimer {
public:
    ~FakePollTimer() override { note("poll_timer gone"); }
    void start(int, std::function<void()> tick) override
    {
        note("poll_timer started");
        g_record->tick = std::move(tick);
    }
};

// A window that goes the way a real one does: its will-be-destroyed handler
// runs once, as it goes, whether closed or destroyed.
class FakePlatform final : public FramePlatform {
public:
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
    PendingMessagesStep pending_messages_step() const override { return pending_messages_of_the_platform; }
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
    void run_later(std::chrono::milliseconds, void (*step)()) override
    {
        if (window_exists_)
            later_.push_back(step);
    }
    void close_window() override
    {
        note("close_window");
        window_goes();
    }
    void run_loop() override
    {
        note("run_loop");
        for (void (*step)() : std::exchange(later_, {}))
            step();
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
    std::vector<void (*)()> later_;
    bool window_exists_ = false;
};

class AppFrame : public testing::Test {
protected:
    AppFrame()
    {
        record_.main_thread = std::this_thread::get_id();
        g_record = &record_;
    }
    ~AppFrame() override
    {
        program_.reset();
        g_record = nullptr;
    }

    std::vector<std::string> run(FakePlatform& platform)
    {
        program_ = std::make_unique<FakeProgram>();
        EXPECT_EQ(run_frame(platform, *program_), 0);
        program_->wait_idle();
        std::lock_guard hold(record_.lock);
        return record_.events;
    }

    Record record_;
    std::unique_ptr<FakeProgram> program_;
};

bool happened(const std::vector<std::string>& events, const std::string& event)
{
    return std::find(events.begin(), events.end(), event) != events.end();
}

// first happened, and before second did (if it did at all).
testing::AssertionResult first_before(const std::vector<std::string>& events, const std::string& first,
                                      const std::string& second)
{
    const auto a = std::find(events.begin(), events.end(), first);
    const auto b = std::find(events.begin(), events.end(), second);
    if (a == events.end())
        return testing::AssertionFailure() << first << " never happened";
    if (b != events.end() && b < a)
        return testing::AssertionFailure() << second << " came before " << first;
    return testing::AssertionSuccess();
}

// One press as the poll sees it: a tick with the key down, one with it up.
void press(int code)
{
    g_record->keys[code] = -32768;
    g_record->tick();
    g_record->keys[code] = 0;
    g_record->tick();
}

// Nothing of the program shows, and no key is polled, before the samples are
// on the desktop and the keys registered; the unpacking overlaps the
// window's creation; the player is made once the window shows.
TEST_F(AppFrame, TheWindowShowsOnlyOnceTheSamplesAndKeysAreThere)
{
    FakePlatform platform;
    platform.during_loop = [](FakePlatform& p) { p.close_window(); };
    const auto events = run(platform);

    EXPECT_TRUE(first_before(events, "enter_folder /opt/keyharp", "install"));
    EXPECT_TRUE(first_before(events, "watch_close_signals", "install"));
    EXPECT_TRUE(first_before(events, "create_window", "install"));
    EXPECT_FALSE(record_.installed_on_main_thread);
    EXPECT_FALSE(happened(events, "install after the keys"));
    for (const char* after : {"poll_timer started", "start_banner", "show_window"})
        EXPECT_TRUE(first_before(events, "install", after)) << after;
    EXPECT_TRUE(first_before(events, "poll_timer started", "show_window"));
    EXPECT_TRUE(first_before(events, "start_banner", "show_window"));
    EXPECT_TRUE(first_before(events, "show_window", "prepare_player"));
    EXPECT_TRUE(first_before(events, "show_window", "run_loop"));
}

// The road of one press through the frame's own program: digit 3 chooses c,
// keypad 5 asks for c5; a key that is not the piano's asks for nothing.
TEST_F(AppFrame, KeysPressedWhileTheWindowIsOpenPlay)
{
    FakePlatform platform;
    platform.during_loop = [](FakePlatform& p) {
        press(51);
        press(65);  // 'A': not a piano key
        press(101);
        program().wait_idle();
        p.close_window();
    };
    const auto events = run(platform);
    EXPECT_EQ(std::count_if(events.begin(), events.end(), [](const auto& e) { return e.starts_with("play "); }), 1);
    EXPECT_TRUE(first_before(events, "play c5", "close_window"));
}

// The exit processing: the samples go with the window, then the keys and the
// piano's texts, then the sounding notes; the close signals are watched to
// the end.
TEST_F(AppFrame, TheExitLetsGoOfTheKeysThenSilencesTheNotes)
{
    FakePlatform platform;
    platform.during_loop = [](FakePlatform& p) {
        press(51);
        program().wait_idle();
        p.close_window();
    };
    const auto events = run(platform);
    EXPECT_TRUE(first_before(events, "remove", "poll_timer gone"));
    EXPECT_TRUE(first_before(events, "poll_timer gone", "stop_all_samples"));
    EXPECT_TRUE(first_before(events, "keyboard gone", "stop_all_samples"));
    EXPECT_TRUE(first_before(events, "stop_all_samples", "stop_watching_close_signals"));
    EXPECT_EQ(program_->hotkey_table(), nullptr);
    const PianoTexts texts = program_->piano_texts();
    EXPECT_EQ(texts.letter + texts.letter_marker + texts.octave, "") << "the letter chosen is let go";
}

TEST_F(AppFrame, ACloseSignalClosesTheWindowAndASecondFindsNone)
{
    FakePlatform platform;
    platform.during_loop = [](FakePlatform& p) {
        p.signal_close();
        p.signal_close();
    };
    const auto events = run(platform);
    EXPECT_EQ(std::count(events.begin(), events.end(), "close_window"), 2);
    EXPECT_EQ(std::count(events.begin(), events.end(), "remove"), 1);
    EXPECT_TRUE(first_before(events, "remove", "stop_all_samples"));
}

struct EndCase {
    const char* name;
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
    testing::Values(EndCase{"Closed", [](FakePlatform& p) { p.close_window(); }},
                    EndCase{"Signalled", [](FakePlatform& p) { p.signal_close(); }},
                    EndCase{"LoopEndedWithTheWindowThere", [](FakePlatform&) {}},
                    EndCase{"HandlerRunTwice",
                            [](FakePlatform& p) {
                                p.close_window();
                                p.will_be_destroyed_again();
                            }},
                    // The window system went away: exit() runs the backstop from
                    // inside the loop; the window's own handler comes after.
                    EndCase{"ExitFromInsideTheLoop",
                            [](FakePlatform&) {
                                ASSERT_NE(g_record->backstop, nullptr);
                                g_record->backstop();
                            }}),
    [](const testing::TestParamInfo<EndCase>& c) { return std::string(c.param.name); });

// Another Keyharp plays from the desktop: this run ends with 0 before its
// window shows, with no key of its own and no loop.
TEST_F(AppFrame, ASoundFolderHeldElsewhereEndsTheRunUnseen)
{
    record_.sound_folder_free = false;
    FakePlatform platform;
    const std::vector<std::string> events = run(platform);
    for (const char* never : {"poll_timer started", "start_banner", "show_window", "run_loop"})
        EXPECT_FALSE(happened(events, never)) << never;
    EXPECT_EQ(std::count(events.begin(), events.end(), "install"), 1);
}

TEST_F(AppFrame, WithoutAWindowWhatWasUnpackedGoesAndNoLoopRuns)
{
    FakePlatform platform;
    platform.window_refused = true;
    const auto events = run(platform);
    EXPECT_TRUE(first_before(events, "install", "remove"));
    for (const char* never : {"poll_timer started", "start_banner", "show_window", "run_loop"})
        EXPECT_FALSE(happened(events, never)) << never;
    EXPECT_TRUE(first_before(events, "remove", "stop_all_samples"));
}

}  // namespace
}  // namespace keyharp
