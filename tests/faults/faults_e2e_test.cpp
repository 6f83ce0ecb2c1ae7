// The real program when things around it go wrong: no sound server, a server
// that dies while notes sound, folders it cannot write, a kill, a close while
// many notes sound. Each run uses a copy of the program in a folder of the
// test's own and a home of its own; what is heard is recorded from the null
// sink's monitor.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <thread>

#include "tests/support/keyharp_kit.h"
#include "tests/support/open_watch.h"
#include "tests/support/x_keys.h"
#include "tests/support/sound_kit.h"
#include "tests/support/e2e.h"

namespace keyharp {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using faults::kKeypad;
using sound_kit::MonitorRecorder;
using sound_kit::PrivatePulse;
using sound_kit::seconds_to_frames;

constexpr int audible = 400;       // 16-bit units; the samples peak in the thousands
constexpr auto hang_guard = 10s;  // for an exit expected within a second or so

std::string bytes_of(const fs::path& path)
{
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    if (ec)
        return "(unreadable)";
    std::string bytes(size, '\0');
    std::ifstream in(path, std::ios::binary);
    in.read(bytes.data(), static_cast<std::streamsize>(size));
    return in ? bytes : "(unreadable)";
}

class KeyharpFaults : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!e2e::require_display() || !e2e::require_pulse())
            GTEST_SKIP() << "no X display or sound server";
        ASSERT_TRUE(e2e::set_num_lock(true));
        fs::create_directories(home());
    }

    void TearDown() override
    {
        if (keyharp_)
            keyharp_->signal(SIGKILL);
    }

    fs::path home() const { return root_.path() / "home"; }
    fs::path desktop() const { return home() / "Desktop"; }
    fs::path sound_folder() const { return desktop() / "raw"; }

    // Starts the program and waits for its window (a hang guard: it shows in
    // well under a second).
    void start(const faults::Command& command, const std::string& server = {},
               const std::map<std::string, std::string>& more_env = {})
    {
        keyharp_.reset();
        window_.reset();
        auto env = faults::program_env(home(), server);
        env.insert(more_env.begin(), more_env.end());
        auto child = e2e::Child::start(command.program, command.args, env);
        ASSERT_TRUE(child);
        keyharp_.emplace(std::move(*child));
        window_ = e2e::find_window("Keyharp", keyharp_->pid(), 20s);
        ASSERT_TRUE(window_) << "the window did not show";
    }

    void start_copy(const std::string& server = {})
    {
        start({faults::copy_program(root_.path() / "program").string(), {}}, server);
    }

    bool running() { return keyharp_ && !keyharp_->wait(0ms).has_value(); }

    void close_and_expect_clean_exit()
    {
        ASSERT_TRUE(faults::close_with_escape(*window_));
        EXPECT_EQ(keyharp_->wait(hang_guard), std::optional<int>(0));
        keyharp_.reset();
    }

    // A recorder of server's null sink monitor (empty: the test server's),
    // already receiving.
    static std::unique_ptr<MonitorRecorder> record(const std::string& server = {})
    {
        auto recorder = MonitorRecorder::start(server);
        if (recorder && !recorder->wait_for_data(10s))
            recorder.reset();
        return recorder;
    }

    // Chooses the letter c, presses keypad `octave` and returns the loudest
    // sample the monitor got in the following 2.5 s (the notes last about 2).
    // With a watch of the sound folder the key is held until the note reads its
    // sample; without one (no samples to watch) for ten poll periods.
    static int loudest_after_note(MonitorRecorder& recorder, int octave, e2e::OpenWatch* watch = nullptr)
    {
        const e2e::HeldKey letter("3");
        const std::size_t from = recorder.frames();
        if (watch) {
            const std::size_t before = watch->opened().size();
            e2e::hold_until(std::to_string(kKeypad[octave]), [&] { return watch->opened().size() > before; });
        } else {
            faults::press_keys({kKeypad[octave]}, 100ms, 100ms);
        }
        const std::size_t to = from + seconds_to_frames(2.5);
        recorder.wait_for_frames(to, 10s);
        return recorder.peak(from, to);
    }

    // Chooses the letter c, presses keypad `octave`; true once the note is heard.
    static bool note_heard(MonitorRecorder& recorder, int octave)
    {
        const e2e::HeldKey letter("3");
        const std::size_t from = recorder.frames();
        return e2e::hold_until(std::to_string(kKeypad[octave]),
                               [&] { return recorder.first_above(from, SIZE_MAX, audible).has_value(); });
    }

    e2e::TempDir root_{"keyharp-faults"};
    std::optional<e2e::Child> keyharp_;
    std::optional<unsigned long> window_;
};

TEST_F(KeyharpFaults, NoSoundServerAtStartRunsSilentAndExitsCleanly)
{
    auto recorder = record();
    ASSERT_TRUE(recorder);
    start_copy(faults::absent_server(root_.path()));
    ASSERT_TRUE(fs::exists(sound_folder() / "c5.wav"));
    e2e::OpenWatch watch(sound_folder());
    ASSERT_TRUE(watch.watching());

    // The note is asked for (its sample is read) and goes nowhere: not to the
    // test server either, which the program was not pointed at.
    EXPECT_LT(loudest_after_note(*recorder, 5, &watch), audible);
    EXPECT_LT(loudest_after_note(*recorder, 4, &watch), audible);
    EXPECT_EQ(watch.opened(), (std::vector<std::string>{"c5.wav", "c4.wav"}));
    EXPECT_TRUE(running());

    close_and_expect_clean_exit();
    EXPECT_FALSE(fs::exists(sound_folder()));
}

TEST_F(KeyharpFaults, ServerKilledWhileNotesSoundThenRestartedAtTheSamePath)
{
    e2e::TempDir server_dir("keyharp-faults-pulse");
    const fs::path socket = server_dir.path() / "native";
    auto first = PrivatePulse::start(server_dir.path());
    ASSERT_TRUE(first);
    start_copy(first->server());

    {
        auto recorder = record(first->server());
        ASSERT_TRUE(recorder);
        ASSERT_TRUE(note_heard(*recorder, 5)) << "no note on the first server";
        // More notes, so several are sounding when the server goes.
        faults::press_keys({kKeypad[4], kKeypad[6], kKeypad[3]}, 30ms, 40ms);
        first->signal(SIGKILL);
    }
    first.reset();  // reaps it
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(running()) << "the program died with its sound server";

    // A note while there is no server at all: silent, and nothing hangs.
    {
        const e2e::HeldKey letter("3");
        faults::press_keys({kKeypad[2]}, 100ms, 100ms);
    }
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(running());

    fs::remove(socket);  // stale, and the wait below must see the new one
    auto second = PrivatePulse::start(server_dir.path());
    ASSERT_TRUE(second);
    ASSERT_EQ(second->server(), "unix:" + socket.string());
    auto recorder = record(second->server());
    ASSERT_TRUE(recorder);
    EXPECT_TRUE(note_heard(*recorder, 6)) << "no note after the server came back";
    EXPECT_TRUE(running());

    close_and_expect_clean_exit();
}

// Folders the program cannot write. Whatever it cannot do, it runs, leaves no
// temporary archive anywhere and exits with code 0. A program folder whose
// parent it cannot write (an installed program's) still unpacks, through a
// private folder in the user's runtime folder, and plays.
struct ReadOnlyCase {
    const char* name;
    bool make_desktop;  // an empty desktop folder exists beforehand
    // Which folder is read-only, given (root, home, program's parent).
    fs::path (*read_only)(const fs::path& root, const fs::path& home, const fs::path& program_parent);
    bool plays;
};

void PrintTo(const ReadOnlyCase& c, std::ostream* os) { *os << c.name; }

class KeyharpReadOnly : public KeyharpFaults, public ::testing::WithParamInterface<ReadOnlyCase> {};

TEST_P(KeyharpReadOnly, LeavesNoArchiveAndExitsCleanly)
{
    const ReadOnlyCase& c = GetParam();
    const fs::path parent = root_.path() / "apps";
    // A name of its own, so its archive ("<folder>m.zip...") can be searched for.
    const std::string folder_name = "keyharp-faults-program";
    const fs::path program = faults::copy_program(parent / folder_name);
    const fs::path runtime = root_.path() / "runtime";
    fs::create_directory(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    if (c.make_desktop)
        fs::create_directories(desktop());
    const fs::path locked = c.read_only(root_.path(), home(), parent);
    ASSERT_FALSE(faults::can_create_in({locked}, locked)) << "the read-only set-up does not hold";

    auto recorder = record();
    ASSERT_TRUE(recorder);
    start(faults::with_read_only({locked}, {program.string(), {}}), {}, {{"XDG_RUNTIME_DIR", runtime.string()}});

    if (c.plays) {
        std::size_t samples = 0;
        for (const auto& entry : fs::directory_iterator(sound_folder()))
            samples += entry.is_regular_file() ? 1 : 0;
        EXPECT_EQ(samples, 88u);
        EXPECT_GE(loudest_after_note(*recorder, 5), audible);
    } else {
        EXPECT_FALSE(fs::exists(sound_folder()));
        EXPECT_LT(loudest_after_note(*recorder, 5), audible);
    }
    EXPECT_TRUE(running());
    close_and_expect_clean_exit();

    std::vector<std::string> archives;
    for (const fs::path& where : {root_.path(), fs::temp_directory_path()}) {
        const bool deep = where == root_.path();
        std::error_code ec;
        const auto look = [&](const fs::directory_entry& entry) {
            if (entry.path().filename().string().starts_with(folder_name + "m.zip"))
                archives.push_back(entry.path().string());
        };
        if (deep) {
            for (const auto& entry : fs::recursive_directory_iterator(where, ec))
                look(entry);
        } else {
            for (const auto& entry : fs::directory_iterator(where, ec))
                look(entry);
        }
    }
    for (const auto& entry : fs::directory_iterator(runtime))
        archives.push_back(entry.path().string());
    EXPECT_TRUE(archives.empty()) << "temporary archive left at " << archives.front();
    EXPECT_FALSE(fs::exists(sound_folder()));
}

INSTANTIATE_TEST_SUITE_P(
    Folders, KeyharpReadOnly,
    ::testing::Values(
        ReadOnlyCase{"DesktopReadOnly", true,
                     [](const fs::path&, const fs::path& home, const fs::path&) { return home / "Desktop"; },
                     false},
        ReadOnlyCase{"HomeReadOnlyWithoutDesktop", false,
                     [](const fs::path&, const fs::path& home, const fs::path&) { return home; }, false},
        ReadOnlyCase{"ProgramParentReadOnly", false,
                     [](const fs::path&, const fs::path&, const fs::path& parent) { return parent; }, true}),
    [](const ::testing::TestParamInfo<ReadOnlyCase>& param) { return std::string(param.param.name); });

TEST_F(KeyharpFaults, KilledThenStartedAgainReplacesEverySample)
{
    std::set<std::string> samples;
    for (const auto& entry : fs::directory_iterator(KEYHARP_SAMPLES_DIR)) {
        if (entry.path().extension() == ".wav")
            samples.insert(entry.path().filename().string());
    }
    ASSERT_EQ(samples.size(), 88u);

    start_copy();
    ASSERT_TRUE(fs::exists(sound_folder() / "c5.wav"));
    keyharp_->signal(SIGKILL);
    ASSERT_EQ(keyharp_->wait(hang_guard), std::optional<int>(-SIGKILL));
    keyharp_.reset();
    ASSERT_TRUE(fs::exists(sound_folder())) << "nothing left behind by the killed run";

    // What a killed run's own samples may become meanwhile: one gone, one
    // read-only. (A file that differs from its sample is the user's: see
    // KeyharpUsersFiles.)
    fs::remove(sound_folder() / "c8.wav");
    fs::permissions(sound_folder() / "g3.wav", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);

    start_copy();
    std::set<std::string> found;
    for (const auto& entry : fs::directory_iterator(sound_folder())) {
        EXPECT_TRUE(entry.is_regular_file()) << entry.path();
        found.insert(entry.path().filename().string());
    }
    EXPECT_EQ(found, samples);
    for (const std::string& name : samples) {
        EXPECT_EQ(bytes_of(sound_folder() / name), bytes_of(fs::path(KEYHARP_SAMPLES_DIR) / name))
            << name << " differs from the sample it was made from";
    }

    close_and_expect_clean_exit();
    EXPECT_FALSE(fs::exists(sound_folder()));
}

// What may sit at a sample's name: a FIFO (an ordinary open waits for a
// writer for ever) and a link to an endless device. Asking for them several
// times parks nothing: an ordinary note after them sounds at once, memory
// stays flat, and the program closes as usual.
TEST_F(KeyharpFaults, AFifoAndAnEndlessDeviceAtSampleNamesHoldUpNoNote)
{
    auto recorder = record();
    ASSERT_TRUE(recorder);
    start_copy();
    ASSERT_TRUE(fs::exists(sound_folder() / "c5.wav"));
    fs::remove(sound_folder() / "c5.wav");
    ASSERT_EQ(::mkfifo((sound_folder() / "c5.wav").c_str(), 0644), 0);
    fs::remove(sound_folder() / "c4.wav");
    fs::create_symlink("/dev/zero", sound_folder() / "c4.wav");
    const long rss_before = faults::status_kb(keyharp_->pid(), "VmRSS");
    ASSERT_GT(rss_before, 0);

    e2e::press_keys({"3"});
    faults::press_keys({kKeypad[5], kKeypad[4], kKeypad[5], kKeypad[4], kKeypad[5], kKeypad[4]}, 60ms, 40ms);
    EXPECT_TRUE(note_heard(*recorder, 6)) << "the ordinary note after them was not heard";
    const long rss_after = faults::status_kb(keyharp_->pid(), "VmRSS");
    EXPECT_LT(rss_after - rss_before, 32 * 1024) << "kB more after the odd files were asked for";

    close_and_expect_clean_exit();
    // They are not the program's files: they stay, and the folder with them.
    EXPECT_EQ(fs::symlink_status(sound_folder() / "c5.wav").type(), fs::file_type::fifo);
    EXPECT_EQ(fs::read_symlink(sound_folder() / "c4.wav"), "/dev/zero");
    EXPECT_EQ(std::distance(fs::directory_iterator(sound_folder()), fs::directory_iterator()), 2);
}

// Signals that ask the program to end (a log-out, Ctrl+C, a closed
// terminal) close it as Esc does: the samples go and the exit code is 0. Two
// signals at once close it once.
struct CloseSignalCase {
    const char* name;
    std::vector<int> signals;
};

void PrintTo(const CloseSignalCase& c, std::ostream* os) { *os << c.name; }

class KeyharpCloseSignal : public KeyharpFaults, public ::testing::WithParamInterface<CloseSignalCase> {};

TEST_P(KeyharpCloseSignal, ClosesLikeEscape)
{
    start_copy(faults::absent_server(root_.path()));
    ASSERT_TRUE(fs::exists(sound_folder() / "c5.wav"));
    for (const int sig : GetParam().signals)
        keyharp_->signal(sig);
    EXPECT_EQ(keyharp_->wait(hang_guard), std::optional<int>(0));
    keyharp_.reset();
    EXPECT_FALSE(fs::exists(fs::symlink_status(sound_folder())));
}

INSTANTIATE_TEST_SUITE_P(
    Signals, KeyharpCloseSignal,
    ::testing::Values(CloseSignalCase{"Term", {SIGTERM}}, CloseSignalCase{"Int", {SIGINT}},
                      CloseSignalCase{"Hup", {SIGHUP}}, CloseSignalCase{"TermThenInt", {SIGTERM, SIGINT}}),
    [](const ::testing::TestParamInfo<CloseSignalCase>& param) { return std::string(param.param.name); });

// The X server going away ends the program from inside the window system's
// binding; the samples must go all the same. The server is one of the test's
// own, so that killing it disturbs no other test.
TEST_F(KeyharpFaults, TheXServerGoingAwayTakesTheSamplesWithIt)
{
    const fs::path runtime = root_.path() / "x-runtime";
    fs::create_directory(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    const fs::path display_file = root_.path() / "display";
    const std::map<std::string, std::string> private_env = {
        {"XDG_RUNTIME_DIR", runtime.string()},
        {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (root_.path() / "no-bus").string()}};
    // Xvfb picks a free display and writes its number to fd 3. -noreset: the
    // polls below connect and leave before the program is up, and each time
    // the last client leaves a server resets, dropping a client that is
    // connecting just then.
    auto xvfb = e2e::Child::start(
        "/bin/sh",
        {"-c", "exec Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 800x600x24 3>\"$0\" 2>/dev/null",
         display_file.string()},
        private_env);
    ASSERT_TRUE(xvfb);
    ASSERT_TRUE(e2e::wait_until([&] { return fs::exists(display_file) && fs::file_size(display_file) > 0; }, 20s));
    std::string number;
    std::ifstream(display_file) >> number;
    const std::string display = ":" + number;
    // Answering a client, so that a program that cannot connect is the
    // program's fault.
    ASSERT_TRUE(e2e::wait_until(
        [&] { return e2e::run("DISPLAY=" + display + " xdotool getdisplaygeometry >/dev/null 2>&1").has_value(); },
        20s))
        << "the test's own X server at " << display << " does not answer";

    auto env = faults::program_env(home(), faults::absent_server(root_.path()));
    env.insert(private_env.begin(), private_env.end());
    env["DISPLAY"] = display;
    auto keyharp = e2e::Child::start(faults::copy_program(root_.path() / "program").string(), {}, env);
    ASSERT_TRUE(keyharp);
    // Shown means unpacked, keys registered and the event loop running.
    ASSERT_TRUE(e2e::wait_until(
        [&] {
            const auto found = e2e::run("DISPLAY=" + display + " xdotool search --onlyvisible --name '^Keyharp$'");
            return found && !found->empty();
        },
        20s))
        << "the window did not show";
    ASSERT_TRUE(fs::exists(sound_folder() / "c5.wav"));

    xvfb->signal(SIGKILL);
    EXPECT_TRUE(keyharp->wait(hang_guard).has_value()) << "the program outlived its X server";
    EXPECT_FALSE(fs::exists(fs::symlink_status(sound_folder())));
}

TEST_F(KeyharpFaults, ClosedWhileTwentyNotesSoundExitsWithCodeZero)
{
    auto recorder = record();
    ASSERT_TRUE(recorder);
    start_copy();
    e2e::OpenWatch watch(sound_folder());
    ASSERT_TRUE(watch.watching());
    // The letter c, held until the notes are heard.
    std::optional<e2e::HeldKey> letter;
    letter.emplace("3");

    const std::size_t from = recorder->frames();
    std::vector<int> keys;
    for (int i = 0; i < 20; ++i)
        keys.push_back(kKeypad[1 + i % 7]);
    // About half a second for all twenty: the first still sounds at the close.
    // How many of them a loaded machine's polls see does not matter here.
    faults::press_keys(keys, 25ms, 40ms);
    ASSERT_TRUE(e2e::wait_until([&] { return recorder->first_above(from, SIZE_MAX, audible).has_value(); }, 10s))
        << "the notes were not heard (" << watch.opened().size() << " of 20 asked for)";
    letter.reset();

    close_and_expect_clean_exit();
    EXPECT_FALSE(fs::exists(sound_folder()));
}

// The names of everything in folder with its bytes (folders as "/").
std::map<std::string, std::string> contents_of(const fs::path& folder)
{
    std::map<std::string, std::string> found;
    for (const auto& entry : fs::directory_iterator(folder))
        found[entry.path().filename().string()] = entry.is_directory() ? "/" : bytes_of(entry.path());
    return found;
}

// The user's own files at the samples' names, with the real program: set
// aside while it runs, back in place after it closes, byte for byte and
// under their own names; and a sound folder the user had stays.
struct UsersFilesCase {
    const char* name;
    // Puts the user's files into the sound folder (or not), before the start.
    void (*before)(const fs::path& raw);
    // What the test does while the program runs (after its samples are in).
    void (*during)(const fs::path& raw);
    bool killed_first;  // one run killed, then a clean one
    // The sound folder after the close: nullopt when it is to be gone.
    std::optional<std::map<std::string, std::string>> after;
};

void PrintTo(const UsersFilesCase& c, std::ostream* os) { *os << c.name; }

class KeyharpUsersFiles : public KeyharpFaults, public ::testing::WithParamInterface<UsersFilesCase> {};

TEST_P(KeyharpUsersFiles, SurviveEveryByte)
{
    const UsersFilesCase& c = GetParam();
    fs::create_directories(desktop());
    if (c.before)
        c.before(sound_folder());
    if (c.killed_first) {
        start_copy(faults::absent_server(root_.path()));
        ASSERT_TRUE(e2e::wait_until([&] { return fs::exists(sound_folder() / "c8.wav"); }, 10s));
        keyharp_->signal(SIGKILL);
        ASSERT_EQ(keyharp_->wait(hang_guard), std::optional<int>(-SIGKILL));
        keyharp_.reset();
    }
    start_copy(faults::absent_server(root_.path()));
    // Every sample is the program's own while it runs.
    for (const char* name : {"a0.wav", "c4.wav", "c5.wav", "c8.wav"})
        EXPECT_EQ(bytes_of(sound_folder() / name), bytes_of(fs::path(KEYHARP_SAMPLES_DIR) / name)) << name;
    if (c.during)
        c.during(sound_folder());
    close_and_expect_clean_exit();
    if (c.after)
        EXPECT_EQ(contents_of(sound_folder()), *c.after);
    else
        EXPECT_FALSE(fs::exists(fs::symlink_status(sound_folder())));
}

void write_file(const fs::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KeyharpUsersFiles,
    ::testing::Values(
        UsersFilesCase{"OwnFileAtASampleName",
                       [](const fs::path& raw) {
                           fs::create_directories(raw);
                           write_file(raw / "c4.wav", "my own take");
                       },
                       nullptr, false, std::map<std::string, std::string>{{"c4.wav", "my own take"}}},
        UsersFilesCase{"FileDroppedWhileItRuns", nullptr,
                       [](const fs::path& raw) {
                           fs::remove(raw / "c5.wav");
                           write_file(raw / "c5.wav", "dropped in");
                       },
                       false, std::map<std::string, std::string>{{"c5.wav", "dropped in"}}},
        UsersFilesCase{"EmptyFolderOfTheUsers", [](const fs::path& raw) { fs::create_directories(raw); }, nullptr,
                       false, std::map<std::string, std::string>{}},
        UsersFilesCase{"KilledThenStartedCleanly",
                       [](const fs::path& raw) {
                           fs::create_directories(raw);
                           write_file(raw / "c4.wav", "my own take");
                           write_file(raw / "notes.txt", "mine");
                       },
                       nullptr, true,
                       std::map<std::string, std::string>{{"c4.wav", "my own take"}, {"notes.txt", "mine"}}},
        UsersFilesCase{"KilledInAFolderOfItsOwn", nullptr, nullptr, true, std::nullopt},
        // Written over in place (cp, sox, an editor, a shell's >): the same
        // file, no longer what the program wrote.
        UsersFilesCase{"WrittenOverInPlaceWhileItRuns", nullptr,
                       [](const fs::path& raw) { write_file(raw / "c5.wav", "my recording"); }, false,
                       std::map<std::string, std::string>{{"c5.wav", "my recording"}}},
        // Names of the shape of a half-written sample, made by someone else.
        UsersFilesCase{"NamesLikeHalfWrittenFiles",
                       [](const fs::path& raw) {
                           fs::create_directories(raw);
                           write_file(raw / ".IMG_0001.CR2.1.2.part", "photo");
                       },
                       nullptr, true, std::map<std::string, std::string>{{".IMG_0001.CR2.1.2.part", "photo"}}}),
    [](const ::testing::TestParamInfo<UsersFilesCase>& param) { return std::string(param.param.name); });

// The temporary archive is written beside the program folder only where
// that name is free: a file of the user's there is never replaced.
TEST_F(KeyharpFaults, AFileAtTheTemporaryArchivesNameStays)
{
    const fs::path taken = root_.path() / "programm.zip";
    write_file(taken, "the user's own");
    start_copy();
    EXPECT_EQ(bytes_of(sound_folder() / "c5.wav"), bytes_of(fs::path(KEYHARP_SAMPLES_DIR) / "c5.wav"));
    EXPECT_EQ(bytes_of(taken), "the user's own");
    close_and_expect_clean_exit();
    EXPECT_EQ(bytes_of(taken), "the user's own");
    EXPECT_FALSE(fs::exists(fs::symlink_status(sound_folder())));
}

// The sound folder is found once, at start, and held: a desktop that moves
// while the program runs (the user-dirs file rewritten, the desktop's link
// pointed elsewhere) neither silences the notes nor makes the close remove
// anything in the new place; the samples go from where they were written.
struct MovedDesktopCase {
    const char* name;
    // Sets the desktop up at first (home, the first place) before the start.
    void (*set_up)(const fs::path& home, const fs::path& first);
    // Points the desktop at second while the program runs.
    void (*move)(const fs::path& home, const fs::path& second);
};

void PrintTo(const MovedDesktopCase& c, std::ostream* os) { *os << c.name; }

class KeyharpMovedDesktop : public KeyharpFaults, public ::testing::WithParamInterface<MovedDesktopCase> {};

void write_user_dirs(const fs::path& home, const fs::path& desktop)
{
    fs::create_directories(home / ".config");
    write_file(home / ".config" / "user-dirs.dirs", "XDG_DESKTOP_DIR=\"" + desktop.string() + "\"\n");
}

TEST_P(KeyharpMovedDesktop, NotesSoundAndTheCloseRemovesWhatWasWritten)
{
    auto recorder = record();
    ASSERT_TRUE(recorder);
    const fs::path first = root_.path() / "first";
    const fs::path second = root_.path() / "second";
    fs::create_directories(first);
    fs::create_directories(second / "raw");
    write_file(second / "raw" / "c5.wav", "not a sample, the user's");
    GetParam().set_up(home(), first);
    start_copy();
    ASSERT_TRUE(fs::exists(first / "raw" / "c5.wav"));

    GetParam().move(home(), second);
    EXPECT_TRUE(note_heard(*recorder, 5)) << "the note went silent when the desktop moved";

    close_and_expect_clean_exit();
    EXPECT_FALSE(fs::exists(first / "raw")) << "the samples stayed where they were written";
    EXPECT_EQ(contents_of(second / "raw"), (std::map<std::string, std::string>{{"c5.wav", "not a sample, the user's"}}));
}

INSTANTIATE_TEST_SUITE_P(
    Moves, KeyharpMovedDesktop,
    ::testing::Values(MovedDesktopCase{"UserDirsRewritten", write_user_dirs, write_user_dirs},
                      MovedDesktopCase{"LinkRetargeted",
                                       [](const fs::path& home, const fs::path& first) {
                                           fs::create_directory_symlink(first, home / "Desktop");
                                       },
                                       [](const fs::path& home, const fs::path& second) {
                                           // A new link renamed over the old, as a tool would.
                                           fs::create_directory_symlink(second, home / "Desktop.new");
                                           fs::rename(home / "Desktop.new", home / "Desktop");
                                       }}),
    [](const ::testing::TestParamInfo<MovedDesktopCase>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace keyharp
