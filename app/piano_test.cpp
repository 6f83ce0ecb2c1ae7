#include "app/piano.h"

#include "app/ordered_runner.h"
#include "hotkeys/hotkey_table.h"
#include "tests/support/hotkey_fakes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <thread>
#include <mutex>
#include <string>
#include <vector>

namespace keyharp {
namespace {

std::mutex g_requests_lock;
std::vector<std::string> g_requests;

bool record_play(const std::string& name)
{
    std::lock_guard guard(g_requests_lock);
    g_requests.push_back(name);
    return true;
}

using fakes::ManualTimer;
using fakes::ScriptedKeyboard;

// The real program's runner, so the test sees the same ordering as a user.
struct PianoRig {
    ScriptedKeyboard keyboard;
    ManualTimer timer;
    OrderedThreadRunner runner;
    HotkeyTable table{keyboard, timer, runner};

    PianoRig()
    {
        release_piano_texts();
        {
            std::lock_guard guard(g_requests_lock);
            g_requests.clear();
        }
        set_piano_bindings({nullptr, record_play});
        register_piano_keys(table);
    }

    // One press: a tick that sees the key down (with the modifier keys held),
    // then a tick that sees everything up.
    void press(int code, std::vector<int> held = {})
    {
        keyboard.now.fill(0);
        for (int modifier : held)
            keyboard.now[modifier] = -32768;
        keyboard.now[code] = -32768;
        timer.tick();
        keyboard.now.fill(0);
        timer.tick();
    }

    std::vector<std::string> requests()
    {
        runner.wait_idle();
        std::lock_guard guard(g_requests_lock);
        return g_requests;
    }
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
    std::vector<std::string> notes;  // sample names asked for, in order
    PianoTexts texts_after;
};

class PianoSequence : public ::testing::TestWithParam<SequenceCase> {};

TEST_P(PianoSequence, AsksForTheRightSamples)
{
    const SequenceCase& c = GetParam();
    PianoRig rig;
    for (const std::string& key : c.keys)
        rig.press(kKeys.at(key));

    EXPECT_EQ(rig.requests(), c.notes);
    const PianoTexts texts = piano_texts();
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

TEST(PianoKeys, RegistersFifteenKeysInOrder)
{
    PianoRig rig;
    const std::vector<int32_t> codes = {49, 50, 51, 52, 53, 54, 55, 97,
                                        98, 99, 100, 101, 102, 103, 96};
    const auto& entries = rig.table.entries();
    ASSERT_EQ(entries.size(), codes.size());
    for (size_t i = 0; i < codes.size(); ++i) {
        EXPECT_EQ(entries[i]->key, codes[i]);
        EXPECT_EQ(entries[i]->id, kHotkeyIdBase + static_cast<int32_t>(i) + 1);
        EXPECT_EQ(entries[i]->modifiers, 0);
        EXPECT_EQ(entries[i]->second_key, 0);
        EXPECT_FALSE(entries[i]->direct_call);
    }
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
    EXPECT_EQ(piano_texts().letter, "c");
    EXPECT_EQ(piano_texts().octave, "");
}

TEST(PianoKeys, HeldKeySoundsOnce)
{
    PianoRig rig;
    rig.press(kKeys.at("3"));
    rig.keyboard.now[kKeys.at("kp5")] = -32768;
    for (int tick = 0; tick < 5; ++tick)
        rig.timer.tick();
    EXPECT_EQ(rig.requests(), std::vector<std::string>{"c5"});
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
    set_piano_bindings({nullptr,
                        [](const std::string& name) {
                            record_play(name);
                            if (name == "c5") {
                                std::unique_lock hold(gate_lock);
                                gate_changed.wait(hold, [] { return gate_open; });
                            }
                            return true;
                        },
                        OrderedThreadRunner::end_turn});
    rig.press(kKeys.at("3"));
    rig.press(kKeys.at("kp5"));
    rig.press(kKeys.at("kp6"));
    const auto both_asked = [] {
        std::lock_guard guard(g_requests_lock);
        return g_requests.size() == 2;
    };
    for (int i = 0; i < 5000 && !both_asked(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_TRUE(both_asked()) << "c6 waited for c5's sample";
    {
        std::lock_guard guard(gate_lock);
        gate_open = true;
    }
    gate_changed.notify_all();
    // Once a press has given up its turn, the two plays race: any order will do.
    std::vector<std::string> asked = rig.requests();
    std::sort(asked.begin(), asked.end());
    EXPECT_EQ(asked, (std::vector<std::string>{"c5", "c6"}));
    EXPECT_EQ(piano_texts().octave, "6");
}

}  // namespace
}  // namespace keyharp
