#include "app/program.h"

#include "app/ordered_runner.h"
#include "hotkeys/hotkey_table.h"
#include "tests/support/hotkey_fakes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <set>
#include <thread>
#include <mutex>
#include <string>
#include <vector>

namespace keyharp {
namespace {

using fakes::ManualTimer;
using fakes::ScriptedKeyboard;

// A fresh program whose notes are noted instead of sounded; the keys go
// through the real hotkey table and the real ordered runner, so the test
// sees the same ordering as a user.
class PianoRig final : public Program {
public:
    PianoRig()
    {
        auto keyboard = std::make_unique<ScriptedKeyboard>();
        auto timer = std::make_unique<ManualTimer>();
        keyboard_ = keyboard.get();
        timer_ = timer.get();
        start_keys(std::move(keyboard), std::move(timer), nullptr);
        register_piano_keys();
    }
    // The handlers have returned before the program goes.
    ~PianoRig() override { wait_idle(); }

    // What play() does besides noting the name; true by default.
    std::function<bool(const std::string&)> on_play = [](const std::string&) { return true; };

    bool play(const std::string& sample_name) override
    {
        {
            std::lock_guard hold(lock_);
            requests_.push_back(sample_name);
            threads_.insert(std::this_thread::get_id());
        }
        asked_.notify_all();
        return on_play(sample_name);
    }

    // One press: a tick that sees the key down (with the modifier keys held),
    // then a tick that sees everything up.
    void press(int code, std::vector<int> held = {})
    {
        keyboard_->now.fill(0);
        for (int modifier : held)
            keyboard_->now[modifier] = -32768;
        keyboard_->now[code] = -32768;
        timer_->tick();
        keyboard_->now.fill(0);
        timer_->tick();
    }
    void tick() { timer_->tick(); }
    void hold(int code) { keyboard_->now[code] = -32768; }

    // The sample names asked for, once count of them have been (or ten
    // seconds have passed) and, with settle, every press and note has been
    // handled.
    std::vector<std::string> requests(std::size_t count = 0, bool settle = true)
    {
        std::unique_lock hold(lock_);
        asked_.wait_for(hold, std::chrono::seconds(10), [&] { return requests_.size() >= count; });
        if (settle) {
            hold.unlock();
            wait_idle();
            hold.lock();
        }
        return requests_;
    }

    std::set<std::thread::id> play_threads()
    {
        std::lock_guard hold(lock_);
        return threads_;
    }

private:
    ScriptedKeyboard* keyboard_ = nullptr;
    ManualTimer* timer_ = nullptr;
    std::mutex lock_;
    std::condition_variable asked_;
    std::vector<std::string> requests_;
    std::set<std::thread::id> threads_;
};

// Key names used in the table below.
const std::map<std::string, int> kKeys = {
    {"1", 49},   {"2", 50},   {"3", 51},   {"4", 52},   {"5", 53},   {"6", 54},
    {"7", 55},   {"kp1", 97}, {"kp2", 98}, {"kp3", 99}, {"kp4", 100}, {"kp5", 101},
    {"kp6", 102}, {"kp7", 103}, {"kp0", 96},
};

struct SequenceCase {
    const char* name;
    std::vector<std::string> keys;
    std::vector<std::string> notes;  // sample names asked for
    PianoTexts texts_after;
};

class PianoSequence : public ::testing::TestWithParam<SequenceCase> {};

TEST_P(PianoSequence, AsksForTheRightSamples)
{
    const SequenceCase& c = GetParam();
    PianoRig rig;
    for (const std::string& key : c.keys)
        rig.press(kKeys.at(key));

    // Each press takes its note in its turn; the plays themselves race once
    // the turn is given up, so only which notes were asked for is compared.
    std::vector<std::string> asked = rig.requests(c.notes.size());
    std::vector<std::string> expected = c.notes;
    std::sort(asked.begin(), asked.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(asked, expected);
    const PianoTexts texts = rig.piano_texts();
    EXPECT_EQ(texts.letter, c.texts_after.letter);
    EXPECT_EQ(texts.letter_marker, c.texts_after.letter_marker);
    EXPECT_EQ(texts.octave, c.texts_after.octave);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, PianoSequence,
    ::testing::Values(
        SequenceCase{"KeypadBeforeAnyLetterDoesNothing",
                     {"kp1", "kp5", "kp7", "kp0"}, {}, {"", "", ""}},
        SequenceCase{"LetterAloneIsSilent", {"3"}, {}, {"c", "0", ""}},
        SequenceCase{"LetterThenOctave", {"3", "kp5"}, {"c5"}, {"c", "0", "5"}},
        SequenceCase{"EveryLetterAndOctave",
                     {"1", "kp1", "2", "kp2", "4", "kp3", "3", "kp4", "5", "kp5", "6", "kp6",
                      "7", "kp7"},
                     {"a1", "b2", "d3", "c4", "e5", "f6", "g7"},
                     {"g", "0", "7"}},
        SequenceCase{"SameOctaveTwiceAsksTwice", {"4", "kp4", "kp4"}, {"d4", "d4"},
                     {"d", "0", "4"}},
        SequenceCase{"OctaveKeepsItsValueAcrossLetters", {"3", "kp5", "6"}, {"c5"},
                     {"f", "0", "5"}},
        SequenceCase{"ZeroBeforeAnyOctave", {"1", "kp0", "kp0"}, {"a0", "a00"},
                     {"a00", "0", ""}},
        SequenceCase{"ZeroThenKeypadOneIgnoredOthersStillPlay",
                     {"1", "kp2", "kp0", "kp1", "kp3", "2", "kp1"},
                     {"a2", "a02", "a03", "b1"},
                     {"b", "0", "1"}}),
    [](const auto& p) { return std::string(p.param.name); });

// The fifteen keys and no other: whatever else is pressed, with a letter
// chosen, changes nothing and sounds nothing. Each press's handler runs on a
// thread of its own, never on the polling one.
TEST(PianoKeys, OnlyTheFifteenKeysActAndOffThePollingThread)
{
    PianoRig rig;
    rig.press(kKeys.at("3"));
    std::set<int> piano_codes;
    for (const auto& [name, code] : kKeys)
        piano_codes.insert(code);
    for (int code = 1; code <= 255; ++code)
        if (!piano_codes.contains(code))
            rig.press(code);
    EXPECT_TRUE(rig.requests().empty());
    const PianoTexts texts = rig.piano_texts();
    EXPECT_EQ(texts.letter, "c");
    EXPECT_EQ(texts.octave, "");

    rig.press(kKeys.at("kp5"));
    EXPECT_EQ(rig.requests(1), std::vector<std::string>{"c5"});
    EXPECT_FALSE(rig.play_threads().contains(std::this_thread::get_id()));
}

// The exit routine lets go of the keys and empties the texts: a press after
// it reaches nothing.
TEST(PianoKeys, AfterTheExitRoutineTheTextsAreEmpty)
{
    PianoRig rig;
    rig.press(kKeys.at("3"));
    rig.press(kKeys.at("kp5"));
    EXPECT_EQ(rig.requests(1), std::vector<std::string>{"c5"});
    rig.end_keys();
    EXPECT_EQ(rig.hotkey_table(), nullptr);
    const PianoTexts texts = rig.piano_texts();
    EXPECT_EQ(texts.letter + texts.letter_marker + texts.octave, "");
}

TEST(PianoKeys, ModifierHeldMakesThePressDoNothing)
{
    PianoRig rig;
    rig.press(kKeys.at("3"));
    for (int modifier : {16, 17, 18, 91}) {
        rig.press(kKeys.at("kp5"), {modifier});
        rig.press(kKeys.at("6"), {modifier});
    }
    EXPECT_TRUE(rig.requests().empty());
    EXPECT_EQ(rig.piano_texts().letter, "c");
    EXPECT_EQ(rig.piano_texts().octave, "");
}

TEST(PianoKeys, HeldKeySoundsOnce)
{
    PianoRig rig;
    rig.press(kKeys.at("3"));
    rig.hold(kKeys.at("kp5"));
    for (int tick = 0; tick < 5; ++tick)
        rig.tick();
    EXPECT_EQ(rig.requests(1), std::vector<std::string>{"c5"});
}

// A note whose sample is slow to read (a FIFO, a network home) holds up no
// later note: the player is asked outside the press's turn.
TEST(PianoKeys, ASlowNoteHoldsUpNoLaterNote)
{
    static std::mutex gate_lock;
    static std::condition_variable gate_changed;
    static bool gate_open;
    gate_open = false;
    PianoRig rig;
    rig.on_play = [](const std::string& name) {
        if (name == "c5") {
            std::unique_lock hold(gate_lock);
            gate_changed.wait(hold, [] { return gate_open; });
        }
        return true;
    };
    rig.press(kKeys.at("3"));
    rig.press(kKeys.at("kp5"));
    rig.press(kKeys.at("kp6"));
    // c6 is asked for while c5's sample is still being read.
    EXPECT_EQ(rig.requests(2, false).size(), 2u) << "c6 waited for c5's sample";
    {
        std::lock_guard guard(gate_lock);
        gate_open = true;
    }
    gate_changed.notify_all();
    // Once a press has given up its turn, the two plays race: any order will do.
    std::vector<std::string> asked = rig.requests(2);
    std::sort(asked.begin(), asked.end());
    EXPECT_EQ(asked, (std::vector<std::string>{"c5", "c6"}));
    EXPECT_EQ(rig.piano_texts().octave, "6");
}

}  // namespace
}  // namespace keyharp
