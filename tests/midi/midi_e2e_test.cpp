// Recording and playback through the real program under the test servers:
// a rhythm played with held keys comes back from the file, read by an
// independent reader, at its pitches and times; a known file is heard at the
// sound server's monitor at the times it gives; files Keyharp must not take
// are refused before the window shows.
#include "soundbank/midi/midi_file.h"
#include "tests/support/e2e.h"
#include "tests/support/keyharp_kit.h"
#include "tests/support/open_watch.h"
#include "tests/support/sound_kit.h"
#include "tests/support/x_keys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace keyharp {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

struct FileNote {
    bool on;
    double ms;
    int number;
    int channel;
};

struct ReadBack {
    bool read = false;
    int type = -1;
    int ticks_per_beat = 0;
    std::vector<FileNote> notes;
    std::string text;  // the reader's whole answer, for messages
};

// The file as the independent reader sees it.
ReadBack read_back(const fs::path& file)
{
    ReadBack back;
    const auto out = e2e::run(e2e::shell_quoted(KEYHARP_PYTHON3) + " " + e2e::shell_quoted(KEYHARP_READ_MIDI) + " " +
                              e2e::shell_quoted(file.string()));
    if (!out)
        return back;
    back.text = *out;
    std::istringstream lines(*out);
    std::string kind;
    while (lines >> kind) {
        if (kind == "file") {
            int tracks = 0;
            lines >> back.type >> back.ticks_per_beat >> tracks;
            back.read = true;
        } else {
            FileNote note{kind == "on", 0, 0, 0};
            lines >> note.ms >> note.number >> note.channel;
            back.notes.push_back(note);
        }
    }
    return back;
}

std::vector<FileNote> ons(const ReadBack& back)
{
    std::vector<FileNote> out;
    std::copy_if(back.notes.begin(), back.notes.end(), std::back_inserter(out), [](const FileNote& n) { return n.on; });
    return out;
}

// Names of the fresh files Keyharp makes beside the recording: ".name.<pid>.<n>.part".
std::vector<std::string> leftovers(const fs::path& folder)
{
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().ends_with(".part"))
            out.push_back(entry.path().filename().string());
    return out;
}

class MidiEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!e2e::require_display())
            GTEST_SKIP() << "no X display";
        ASSERT_TRUE(e2e::set_num_lock(true));
    }

    std::optional<e2e::RunningProgram> start(const std::vector<std::string>& args)
    {
        std::string why;
        auto running = e2e::start_program(KEYHARP_EXE, args, faults::program_env(home_.path()), 20s, why,
                                          sound_folder());
        EXPECT_TRUE(running) << why;
        return running;
    }

    fs::path sound_folder() const { return home_.path() / "Desktop/raw"; }

    e2e::TempDir home_{"keyharp-midi-e2e"};
};

// c (the top row's 3, held) in the octaves of the keypad keys, each key held
// until its note was asked for, after a rest of its own.
TEST_F(MidiEndToEnd, ARhythmPlayedWithHeldKeysComesBackFromTheFile)
{
    const fs::path song = home_.path() / "song.mid";
    auto keyharp = start({"--record", song.string()});
    ASSERT_TRUE(keyharp);
    EXPECT_FALSE(fs::exists(song)) << "the file is made at the close, not before";
    e2e::OpenWatch watch(sound_folder());
    ASSERT_TRUE(watch.watching());
    auto log = faults::RawKeyLog::start();
    ASSERT_TRUE(log);

    struct Step {
        int octave;
        std::chrono::milliseconds rest;
    };
    const Step steps[] = {{4, 0ms}, {5, 180ms}, {4, 260ms}, {6, 120ms}, {3, 400ms}, {5, 230ms}};
    {
        const e2e::HeldKey letter("3");
        ASSERT_TRUE(letter.ok());
        for (const Step& step : steps) {
            std::this_thread::sleep_for(step.rest);
            const std::size_t before = watch.opened().size();
            ASSERT_TRUE(e2e::hold_until(std::to_string(e2e::kKeypadKeycodes[step.octave]),
                                        [&] { return watch.opened().size() > before; }))
                << "keypad " << step.octave << " played nothing";
        }
    }
    log->stop();
    std::vector<faults::RawKeyLog::Press> presses;
    for (const auto& press : log->presses())
        if (std::find(std::begin(e2e::kKeypadKeycodes), std::end(e2e::kKeypadKeycodes), press.keycode) !=
            std::end(e2e::kKeypadKeycodes))
            presses.push_back(press);
    ASSERT_EQ(presses.size(), std::size(steps));

    ASSERT_TRUE(faults::close_with_escape(keyharp->window));
    EXPECT_EQ(keyharp->child.wait(20s), 0);

    const ReadBack back = read_back(song);
    ASSERT_TRUE(back.read) << back.text;
    EXPECT_EQ(back.type, 0);
    EXPECT_EQ(back.ticks_per_beat, 1000);
    const auto notes = ons(back);
    ASSERT_EQ(notes.size(), std::size(steps)) << back.text;
    for (std::size_t i = 0; i < notes.size(); ++i) {
        EXPECT_EQ(notes[i].number, 12 * (steps[i].octave + 1)) << "note " << i << "\n" << back.text;
        const double pressed = static_cast<double>(presses[i].down_ms - presses[0].down_ms);
        EXPECT_NEAR(notes[i].ms - notes[0].ms, pressed, 15.0) << "note " << i << "\n" << back.text;
    }
    // Every note ends: where its sample ends, or sooner where it starts again.
    for (std::size_t i = 0; i < back.notes.size(); ++i) {
        if (!back.notes[i].on)
            continue;
        auto end = std::find_if(back.notes.begin() + static_cast<std::ptrdiff_t>(i) + 1, back.notes.end(),
                                [&](const FileNote& n) { return n.number == back.notes[i].number; });
        ASSERT_NE(end, back.notes.end()) << "note " << i << " never ends\n" << back.text;
        EXPECT_FALSE(end->on) << "note " << i << " starts again before it ended\n" << back.text;
        EXPECT_GT(end->ms, back.notes[i].ms);
        EXPECT_LE(end->ms - back.notes[i].ms, 5000.0) << "longer than any sample\n" << back.text;
    }
    EXPECT_TRUE(leftovers(home_.path()).empty());
}

// A close signal (the desktop's logout sends one) writes the file too; with
// no notes it is a valid, empty one.
TEST_F(MidiEndToEnd, ASessionWithNoNotesClosedBySignalGivesAnEmptyFile)
{
    const fs::path song = home_.path() / "empty.mid";
    auto keyharp = start({"--record", song.string()});
    ASSERT_TRUE(keyharp);
    keyharp->child.signal(SIGTERM);
    EXPECT_EQ(keyharp->child.wait(20s), 0);
    const ReadBack back = read_back(song);
    ASSERT_TRUE(back.read) << back.text;
    EXPECT_EQ(back.type, 0);
    EXPECT_TRUE(back.notes.empty()) << back.text;
    EXPECT_TRUE(leftovers(home_.path()).empty());
}

// A file put at the name while Keyharp runs is the user's: it stays as it
// is, and the recording goes beside it under a numbered name.
TEST_F(MidiEndToEnd, ANameTakenMeanwhileStaysTheUsersAndTheRecordingGoesBeside)
{
    const fs::path song = home_.path() / "song.mid";
    auto keyharp = start({"--record", song.string()});
    ASSERT_TRUE(keyharp);
    e2e::write_bytes(song, "made meanwhile");
    keyharp->child.signal(SIGTERM);
    EXPECT_EQ(keyharp->child.wait(20s), 0);
    EXPECT_EQ(e2e::read_bytes(song), "made meanwhile");
    const ReadBack back = read_back(home_.path() / "song-2.mid");
    EXPECT_TRUE(back.read) << back.text;
    EXPECT_TRUE(leftovers(home_.path()).empty());
}

// A killed run leaves at most the fresh file, never a file at the user's name.
TEST_F(MidiEndToEnd, AKilledRunLeavesNothingAtTheName)
{
    const fs::path song = home_.path() / "killed.mid";
    auto keyharp = start({"--record", song.string()});
    ASSERT_TRUE(keyharp);
    keyharp->child.signal(SIGKILL);
    keyharp->child.wait(20s);
    EXPECT_FALSE(fs::exists(song));
    const auto left = leftovers(home_.path());
    ASSERT_EQ(left.size(), 1u);
    EXPECT_TRUE(left[0].starts_with(".killed.mid.")) << left[0];
}

// ---- refusals ----

struct Refusal {
    const char* what;
    int code = -1;
    std::string out;  // stdout and stderr
};

Refusal run_refused(const faults::Command& command)
{
    std::string line = "env -u DISPLAY -u WAYLAND_DISPLAY";
    line += " " + e2e::shell_quoted(command.program);
    for (const std::string& arg : command.args)
        line += " " + e2e::shell_quoted(arg);
    const auto out = e2e::run(line + " 2>&1; echo \"exit $?\"");
    Refusal refusal{"", -1, out.value_or("")};
    if (const auto at = refusal.out.rfind("exit "); at != std::string::npos)
        refusal.code = std::stoi(refusal.out.substr(at + 5));
    refusal.out = refusal.out.substr(0, refusal.out.rfind("exit "));
    return refusal;
}

// No display: the refusal comes before any window could be made.
TEST(MidiRefusals, FilesKeyharpMustNotTakeAreToldBeforeTheWindow)
{
    e2e::TempDir dir("keyharp-midi-refusals");
    const fs::path mine = dir.path() / "mine.mid";
    e2e::write_bytes(mine, "the user's own bytes");
    const fs::path locked = dir.path() / "locked";
    fs::create_directory(locked);
    const fs::path not_midi = dir.path() / "notes.mid";
    e2e::write_bytes(not_midi, "RIFF....WAVEfmt not a MIDI file at all");
    const std::vector<std::uint8_t> whole = write_midi(std::vector<RecordedNote>{{0, 500, 60}, {500, 500, 62}});
    const fs::path cut = dir.path() / "cut.mid";
    e2e::write_bytes(cut, std::string(whole.begin(), whole.end() - 6));
    const fs::path hostile = dir.path() / "hostile.mid";
    e2e::write_bytes(hostile, std::string("MThd\0\0\0\6\0\1\0\1\1\xe0MTrk\xff\xff\xff\xf0\0\x90", 24));

    struct Case {
        const char* what;
        faults::Command command;
        std::string named;  // the file the line names
    };
    const Case cases[] = {
        {"a file to record to that exists", {KEYHARP_EXE, {"--record", mine.string()}}, mine.string()},
        {"a folder that cannot be written",
         faults::with_read_only({locked}, {KEYHARP_EXE, {"--record", (locked / "new.mid").string()}}),
         (locked / "new.mid").string()},
        {"a folder that is not there", {KEYHARP_EXE, {"--record", (dir.path() / "gone/new.mid").string()}},
         (dir.path() / "gone/new.mid").string()},
        {"a file to play that is not MIDI", {KEYHARP_EXE, {"--play", not_midi.string()}}, not_midi.string()},
        {"a MIDI file cut short", {KEYHARP_EXE, {"--play", cut.string()}}, cut.string()},
        {"a track that claims more than the file", {KEYHARP_EXE, {"--play", hostile.string()}}, hostile.string()},
        {"a file to play that is not there", {KEYHARP_EXE, {"--play", (dir.path() / "none.mid").string()}},
         (dir.path() / "none.mid").string()},
    };
    ASSERT_FALSE(faults::can_create_in({locked}, locked)) << "the read-only set-up does not hold";
    for (const Case& c : cases) {
        const Refusal refusal = run_refused(c.command);
        EXPECT_EQ(refusal.code, 1) << c.what << ": " << refusal.out;
        EXPECT_EQ(std::count(refusal.out.begin(), refusal.out.end(), '\n'), 1) << c.what << ": " << refusal.out;
        EXPECT_NE(refusal.out.find(c.named), std::string::npos) << c.what << ": " << refusal.out;
        EXPECT_EQ(refusal.out.rfind("keyharp", 0), 0u) << c.what << ": " << refusal.out;
    }
    EXPECT_EQ(e2e::read_bytes(mine), "the user's own bytes");
    EXPECT_TRUE(leftovers(dir.path()).empty());
    EXPECT_TRUE(leftovers(locked).empty());
    EXPECT_TRUE(fs::is_empty(locked));
}

// ---- playback ----

// A format 1 file at 500 ticks a quarter: the first track holds the tempo,
// 120 bpm and from the second 1000 ms on 60 bpm, so a tick is 1 ms and then
// 2 ms; the second holds the notes, on two channels and one outside the piano.
std::string known_file()
{
    const std::string tempo_track("\x00\xff\x51\x03\x07\xa1\x20"  // 500,000 us a quarter
                                  "\x87\x68\xff\x51\x03\x0f\x42\x40"  // at tick 1000: 1,000,000
                                  "\x00\xff\x2f\x00",
                                  19);
    const std::string note_track("\x00\x90\x3c\x60"       // tick 0: c4
                                 "\x84\x58\x43\x60"       // +600 (600 ms): g4, running status
                                 "\x83\x10\x93\x48\x60"   // +400 (1000 ms): c5, channel 4
                                 "\x81\x7a\x90\x4c\x60"   // +250 (1500 ms): e5
                                 "\x00\x90\x0a\x60"       // and a note below a0
                                 "\x83\x10\x90\x54\x60"   // +400 (2300 ms): c6
                                 "\x00\xff\x2f\x00",
                                 31);
    auto be32 = [](std::size_t n) {
        return std::string{static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
                           static_cast<char>(n)};
    };
    return std::string("MThd\0\0\0\6\0\1\0\2\1\xf4", 14) + "MTrk" + be32(tempo_track.size()) + tempo_track +
           "MTrk" + be32(note_track.size()) + note_track;
}

// The first frame in [from, to) where the sound's steps from frame to frame
// grow well beyond the largest of the 10 ms before from. The earlier notes
// ring on beneath a new one, but smoothly: a new note's attack is sharp
// (the samples' attacks all reach this within 2 to 4 ms of their start).
std::optional<std::size_t> onset(const sound_kit::MonitorRecorder& recorder, std::size_t from, std::size_t to)
{
    const std::size_t before = from - 10 * 44;
    const std::vector<float> sound = recorder.mono(before, to);
    float floor = 0;
    for (std::size_t i = 1; i < from - before; ++i)
        floor = std::max(floor, std::abs(sound[i] - sound[i - 1]));
    for (std::size_t i = from - before; i < sound.size(); ++i)
        if (std::abs(sound[i] - sound[i - 1]) > floor + 0.01f)
            return before + i;
    return std::nullopt;
}

TEST_F(MidiEndToEnd, AKnownFileIsHeardWhereItPutsItsNotes)
{
    if (!e2e::require_pulse())
        GTEST_SKIP() << "no sound server";
    const fs::path file = home_.path() / "known.mid";
    e2e::write_bytes(file, known_file());
    const ReadBack back = read_back(file);
    ASSERT_TRUE(back.read) << back.text;
    std::vector<double> expected;
    for (const FileNote& note : ons(back))
        if (note.number >= 21 && note.number <= 108)
            expected.push_back(note.ms);
    ASSERT_EQ(expected, (std::vector<double>{0, 600, 1000, 1500, 2300})) << back.text;

    auto recorder = sound_kit::MonitorRecorder::start();
    ASSERT_TRUE(recorder);
    ASSERT_TRUE(recorder->wait_for_data(10s));
    const std::size_t from = recorder->frames();
    auto keyharp = start({"--play", file.string()});
    ASSERT_TRUE(keyharp);
    std::optional<std::size_t> first;
    ASSERT_TRUE(e2e::wait_until([&] { return (first = recorder->first_above(from, SIZE_MAX, 300)).has_value(); }, 20s))
        << "the playback was not heard";
    const std::size_t last = *first + sound_kit::seconds_to_frames(2.6);
    ASSERT_TRUE(recorder->wait_for_frames(last, 20s));

    const auto heard0 = onset(*recorder, *first - 44 * 10, *first + 44 * 10);
    ASSERT_TRUE(heard0);
    // How late each note is heard against the first, in ms. No note can
    // sound before its time, so the least late shows where the schedule lies.
    std::vector<double> late{0.0};
    for (std::size_t i = 1; i < expected.size(); ++i) {
        const std::size_t at = *heard0 + sound_kit::seconds_to_frames(expected[i] / 1000);
        const auto heard = onset(*recorder, at - 44 * 25, at + 44 * 25);
        ASSERT_TRUE(heard) << "note " << i << " was not heard near " << expected[i] << " ms";
        late.push_back((static_cast<double>(*heard) - static_cast<double>(*heard0)) * 1000 / 44100 - expected[i]);
    }
    const double on_time = *std::min_element(late.begin(), late.end());
    for (std::size_t i = 0; i < late.size(); ++i) {
        // Each note is a stream of its own, which joins the sink's mix at its
        // next render after the server has set it up: a few ms, and on a
        // machine whose cores are all busy a scheduler's slice or two more
        // for the wake-ups along the way (the first note too).
        EXPECT_LE(late[i] - on_time, 15.0) << "note " << i << " at " << expected[i] << " ms";
    }
    ASSERT_TRUE(faults::close_with_escape(keyharp->window));
    EXPECT_EQ(keyharp->child.wait(20s), 0);
}

}  // namespace
}  // namespace keyharp
