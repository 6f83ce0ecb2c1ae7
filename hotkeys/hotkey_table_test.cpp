/*
 * Drives the hotkey table one tick at a time with scripted key readings, then checks which
 * handlers ran, what state the entries were left in and whether the timer was told to pause. A
 * table test usually registers keys first, since the first accepted registration starts the timer,
 * then scripts a snapshot and fires the tick by hand. The poll reads that snapshot and passes
 * firing entries to a runner that writes them to a log. The log belongs to the fixture and is
 * reached through a global pointer that is set before each test and cleared after it.
 * Parameterised suites cover single decisions, and the other tests mostly cover sequences where a
 * state must survive from one tick to the next.
 */
#include "hotkeys/hotkey_table.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/hotkey_fakes.h"

#include <climits>
#include <deque>
#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

namespace keyharp {
namespace {

// The table tests only the sign of a reading: negative is down, zero is up, and a positive value
// is a tap that neither arms nor resets an entry.
constexpr int16_t kDown = INT16_MIN;
constexpr int16_t kTapped = 1;
constexpr int16_t kUp = 0;

using fakes::ManualTimer;
using fakes::ScriptedKeyboard;

// The defaulted comparison is what lets ElementsAre match whole runs, call mode included.
struct HandlerRun {
    std::string how;  // "thread" or "direct"
    int32_t id;
    bool operator==(const HandlerRun&) const = default;
};

// Every run, thread-mode or direct, in the order they happen; direct handlers
// run for real so their own effects interleave.
std::vector<HandlerRun>* g_runs = nullptr;

class RecordingRunner final : public HandlerRunner {
public:
    // Only records: no thread is started and the handler is not called, so thread-mode runs leave
    // no effects and need no waiting.
    void start_thread(HotkeyHandler handler, int32_t id) override
    {
        g_runs->push_back({"thread", id});
        last_handler = handler;
    }
    void call_direct(HotkeyHandler handler, int32_t id) override
    {
        // Logged before the handler is called, so anything the handler causes to be logged would
        // come after its own entry.
        g_runs->push_back({"direct", id});
        last_handler = handler;
        handler(id);
    }
    HotkeyHandler last_handler = nullptr;
};

// Two handlers that do nothing but are separate functions, so a test can tell by address which one
// the table passed on.
void noop_handler(int32_t) {}
void other_handler(int32_t) {}

// Codes that are not listed read 0, that is up, so keys({}) is a keyboard at rest.
KeySnapshot keys(std::initializer_list<std::pair<int, int16_t>> readings)
{
    KeySnapshot snapshot{};
    for (const auto& [code, reading] : readings)
        snapshot[static_cast<size_t>(code)] = reading;
    return snapshot;
}

class HotkeyTableTest : public ::testing::Test {
protected:
    void SetUp() override { g_runs = &runs; }
    void TearDown() override { g_runs = nullptr; }

    // One tick that sees exactly these readings.
    void tick(std::initializer_list<std::pair<int, int16_t>> readings)
    {
        // The script has to be set before the tick, because poll_hotkeys() reads the keyboard
        // during it.
        keyboard.script(keys(readings));
        timer.tick();
    }
    // Positions count from 1 as in the ids, so entry(2) is the one with id 1000002. at() throws on
    // a position outside the table instead of reading past it.
    HotkeyEntry& entry(size_t position) { return *table.entries().at(position - 1); }
    // Empties the log as it reads it, so each call reports only the runs since the previous one.
    // Tests that look at runs directly have to clear it themselves if earlier ticks fired.
    std::vector<int32_t> fired()
    {
        std::vector<int32_t> ids;
        for (const HandlerRun& run : runs)
            ids.push_back(run.id);
        runs.clear();
        return ids;
    }

    // Declared before the table, which keeps references to all three: members are destroyed in
    // reverse order, so the table goes first.
    ScriptedKeyboard keyboard;
    ManualTimer timer;
    RecordingRunner runner;
    HotkeyTable table{keyboard, timer, runner};
    std::vector<HandlerRun> runs;
};

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// ---- the state machine --------------------------------------------------

struct StateCase {
    // The sign picks the mode: 49 fires on press, -49 on release, and both watch code 49.
    int32_t key;
    HotkeyState prior;
    int16_t reading;
    HotkeyState next;
    bool fires;
};

std::string reading_name(int16_t reading)
{
    return reading < 0 ? "down" : reading > 0 ? "tapped" : "up";
}

// GoogleTest finds this overload through the namespace of StateCase and uses it to describe the
// parameter when a case fails.
void PrintTo(const StateCase& c, std::ostream* os)
{
    *os << "key " << c.key << " state " << static_cast<int>(c.prior) << " " << reading_name(c.reading);
}

// Each parameter gets a fresh fixture and so a fresh table, and no state leaks from one case to
// the next.
class StateMachineTest : public HotkeyTableTest, public ::testing::WithParamInterface<StateCase> {};

TEST_P(StateMachineTest, OneTickMovesTheStateAndFiresAsTheTableSays)
{
    const StateCase& c = GetParam();
    ASSERT_NE(table.register_hotkey(noop_handler, c.key), 0);
    // The state is forced rather than reached through ticks. This also covers a press entry in
    // kPressed, which normal polling never carries over to the next tick.
    entry(1).state = c.prior;

    tick({{49, c.reading}});

    EXPECT_EQ(entry(1).state, c.next);
    EXPECT_EQ(runs.size(), c.fires ? 1u : 0u);
}

using enum HotkeyState;

// Every pairing of three starting states and three readings, for both modes. kReleased is absent
// as a starting state because the poll turns it into kConsumed within the same tick. The modes
// differ in the kDown rows: from kIdle, 49 goes through kPressed to kConsumed and fires at once,
// while -49 stops at kPressed and waits.
INSTANTIATE_TEST_SUITE_P(
    PressAndRelease, StateMachineTest,
    ::testing::Values(
        // fire on press
        StateCase{49, kIdle, kUp, kIdle, false}, StateCase{49, kIdle, kDown, kConsumed, true},
        StateCase{49, kIdle, kTapped, kIdle, false}, StateCase{49, kPressed, kUp, kConsumed, true},
        StateCase{49, kPressed, kDown, kConsumed, true}, StateCase{49, kPressed, kTapped, kConsumed, true},
        StateCase{49, kConsumed, kUp, kIdle, false}, StateCase{49, kConsumed, kDown, kConsumed, false},
        StateCase{49, kConsumed, kTapped, kConsumed, false},
        // fire on release
        StateCase{-49, kIdle, kUp, kIdle, false}, StateCase{-49, kIdle, kDown, kPressed, false},
        StateCase{-49, kIdle, kTapped, kIdle, false}, StateCase{-49, kPressed, kUp, kConsumed, true},
        StateCase{-49, kPressed, kDown, kPressed, false}, StateCase{-49, kPressed, kTapped, kConsumed, true},
        StateCase{-49, kConsumed, kUp, kIdle, false}, StateCase{-49, kConsumed, kDown, kConsumed, false},
        StateCase{-49, kConsumed, kTapped, kConsumed, false}),
    [](const ::testing::TestParamInfo<StateCase>& p) {
        // GoogleTest accepts only letters, digits and underscores here and needs unique names, so
        // the sign of the key becomes a word. Key -49 in kConsumed with a down reading gives
        // release_state88_down.
        const StateCase& c = p.param;
        return std::string(c.key < 0 ? "release" : "press") + "_state" +
               std::to_string(static_cast<int>(c.prior)) + "_" + reading_name(c.reading);
    });

TEST_F(HotkeyTableTest, HeldKeyFiresOnceAndAgainOnlyAfterATickSawItUp)
{
    const int32_t id = table.register_hotkey(noop_handler, 49);
    tick({{49, kDown}});
    tick({{49, kDown}});
    // Setting the low bit gives -32767, which is still negative and so still down.
    tick({{49, kDown | 1}});
    EXPECT_THAT(fired(), ElementsAre(id));
    // Released and pressed again between two ticks: no tick saw it up.
    tick({{49, kDown | 1}});
    EXPECT_THAT(fired(), IsEmpty());
    tick({{49, kUp}});
    tick({{49, kDown}});
    EXPECT_THAT(fired(), ElementsAre(id));
}

// Ctrl is absent when the key goes down and arrives while it is held. The mask is compared only
// when the key is seen up, so 2 matches and the entry fires.
TEST_F(HotkeyTableTest, ReleaseKeyFiresOnceWithTheModifiersOfTheReleasingTick)
{
    const int32_t id = table.register_hotkey(noop_handler, -49, 2);
    tick({{49, kDown}});
    tick({{49, kDown}, {17, kDown}});
    EXPECT_THAT(fired(), IsEmpty());
    tick({{17, kDown}});
    EXPECT_THAT(fired(), ElementsAre(id));
    EXPECT_EQ(entry(1).state, HotkeyState::kConsumed);
    // The firing tick itself leaves the entry in kConsumed; it takes one more tick with the key up
    // to arm it again.
    tick({});
    EXPECT_EQ(entry(1).state, HotkeyState::kIdle);
}

// ---- modifiers and the second key ----------------------------------------

struct ModifierCase {
    int32_t modifiers;
    std::vector<int> held;
    bool fires;
};

void PrintTo(const ModifierCase& c, std::ostream* os)
{
    *os << "modifiers " << c.modifiers << " held";
    for (const int code : c.held)
        *os << " " << code;
}

// The mask must be equal, not merely contained: with modifiers 2, holding Ctrl and Alt gives 2 + 1
// = 3 and the press is lost.
class ModifierTest : public HotkeyTableTest, public ::testing::WithParamInterface<ModifierCase> {};

TEST_P(ModifierTest, FiresOnlyWithExactlyTheseModifiersDown)
{
    const ModifierCase& c = GetParam();
    table.register_hotkey(noop_handler, 49, c.modifiers);
    KeySnapshot snapshot = keys({{49, kDown}});
    for (const int code : c.held)
        snapshot[static_cast<size_t>(code)] = kDown;
    keyboard.script(snapshot);
    timer.tick();
    EXPECT_EQ(runs.size(), c.fires ? 1u : 0u);
    EXPECT_EQ(entry(1).state, HotkeyState::kConsumed);  // consumed either way
}

// Masks add up to at most 15, so the entry asking for 16 cannot fire even with all four modifiers
// held.
INSTANTIATE_TEST_SUITE_P(
    Masks, ModifierTest,
    ::testing::Values(ModifierCase{0, {}, true}, ModifierCase{0, {17}, false},
                      ModifierCase{0, {92}, true},  // the right Windows key is not counted
                      ModifierCase{0, {160}, true},  // only the side-neutral Shift counts
                      ModifierCase{1, {18}, true}, ModifierCase{2, {17}, true},
                      ModifierCase{4, {16}, true}, ModifierCase{8, {91}, true},
                      ModifierCase{2, {17, 92}, true}, ModifierCase{2, {17, 18}, false},
                      ModifierCase{2, {}, false}, ModifierCase{15, {16, 17, 18, 91}, true},
                      ModifierCase{6, {16, 17}, true}, ModifierCase{6, {16}, false},
                      ModifierCase{16, {16, 17, 18, 91}, false}));

// The first tick compares 0 with a mask of 2, fails and leaves kConsumed. Letting go of Ctrl
// changes nothing, because a consumed entry is not tested again until its key has been seen up.
TEST_F(HotkeyTableTest, PressSpentOnAModifierMismatchStaysSpentUntilTheKeyIsUp)
{
    const int32_t id = table.register_hotkey(noop_handler, 49);
    tick({{49, kDown}, {17, kDown}});
    tick({{49, kDown}});  // Ctrl let go, key still held
    EXPECT_THAT(fired(), IsEmpty());
    tick({});
    tick({{49, kDown}});
    EXPECT_THAT(fired(), ElementsAre(id));
}

TEST_F(HotkeyTableTest, SameKeyWithOtherModifiersKeepsItsOwnStateAndBothAreConsumed)
{
    const int32_t plain = table.register_hotkey(noop_handler, 49);
    const int32_t ctrl = table.register_hotkey(noop_handler, 49, 2);
    ASSERT_NE(plain, ctrl);
    tick({{49, kDown}, {17, kDown}});
    EXPECT_THAT(fired(), ElementsAre(ctrl));
    EXPECT_EQ(entry(1).state, HotkeyState::kConsumed);
    EXPECT_EQ(entry(2).state, HotkeyState::kConsumed);
    tick({{49, kDown}});  // Ctrl let go: the plain entry's press was spent
    EXPECT_THAT(fired(), IsEmpty());
    tick({});
    tick({{49, kDown}});
    EXPECT_THAT(fired(), ElementsAre(plain));
}

// The second key is looked at only in the tick that spends the press. When 65 goes down alone the
// entry is consumed, so 66 arriving one tick later comes too late.
TEST_F(HotkeyTableTest, SecondKeyMustAlreadyBeDownWhenTheKeyGoesDown)
{
    const int32_t id = table.register_hotkey(noop_handler, 65, 0, 66);
    tick({{66, kDown}});
    tick({{66, kDown}, {65, kDown}});
    EXPECT_THAT(fired(), ElementsAre(id));
    tick({});
    tick({{65, kDown}});
    tick({{65, kDown}, {66, kDown}});
    EXPECT_THAT(fired(), IsEmpty());
    // A tapped second key is not down.
    tick({});
    tick({{65, kDown}, {66, kTapped}});
    EXPECT_THAT(fired(), IsEmpty());
}

// The sign of a second key is dropped along with the high bits; unlike the sign of the first key,
// it does not select firing on release.
TEST_F(HotkeyTableTest, SecondKeyIsTakenByItsEffectiveCode)
{
    const int32_t id = table.register_hotkey(noop_handler, 65, 0, -322);  // 322 & 255 = 66
    tick({{65, kDown}, {66, kDown}});
    EXPECT_THAT(fired(), ElementsAre(id));
}

TEST_F(HotkeyTableTest, SecondKeyWithEffectiveCodeZeroIsNeverDown)
{
    ASSERT_NE(table.register_hotkey(noop_handler, 65, 0, 256), 0);
    KeySnapshot all_down;
    all_down.fill(kDown);
    keyboard.script(all_down);
    timer.tick();
    EXPECT_THAT(fired(), IsEmpty());
}

// ---- direct call and thread mode ------------------------------------------

HotkeyTable* g_table = nullptr;
// Handlers are plain function pointers and cannot capture, so the table is reached through
// g_table, which must be set before the tick.
void register_more_handler(int32_t)
{
    // Enough new entries to make the table reallocate during the pass.
    for (int32_t key = 200; key < 240; ++key)
        g_table->register_hotkey(noop_handler, key);
}

TEST_F(HotkeyTableTest, DirectCallRunsInsideTheTickInTableOrder)
{
    const int32_t first = table.register_hotkey(noop_handler, 49);
    const int32_t second = table.register_hotkey(noop_handler, 50, 0, 0, 0, true);
    const int32_t third = table.register_hotkey(noop_handler, 51);
    tick({{49, kDown}, {50, kDown}, {51, kDown}});
    EXPECT_THAT(runs, ElementsAre(HandlerRun{"thread", first}, HandlerRun{"direct", second},
                                  HandlerRun{"thread", third}));
}

TEST_F(HotkeyTableTest, DirectHandlerThatRegistersKeysLeavesThePassIntact)
{
    g_table = &table;
    const int32_t registrar = table.register_hotkey(register_more_handler, 49, 0, 0, 0, true);
    const int32_t after = table.register_hotkey(noop_handler, 50, 0, 0, 0, true);
    KeySnapshot snapshot = keys({{49, kDown}, {50, kDown}});
    for (size_t code = 200; code < 240; ++code)
        snapshot[code] = kDown;
    keyboard.script(snapshot);
    timer.tick();
    // New entries wait for the next tick; the entry after the registrar still ran.
    EXPECT_THAT(fired(), ElementsAre(registrar, after));
    // The 2 original entries plus the 40 for keys 200 to 239.
    EXPECT_EQ(table.entries().size(), 42u);

    keyboard.script(snapshot);
    timer.tick();
    // Keys 49 and 50 are still held and already consumed, so only the 40 new entries fire, with
    // ids 1000003 to 1000042.
    const std::vector<int32_t> next = fired();
    ASSERT_EQ(next.size(), 40u);
    EXPECT_EQ(next.front(), 1000003);
    EXPECT_EQ(next.back(), 1000042);
    g_table = nullptr;
}

// One snapshot serves the whole pass, so all entries judge the same instant. Two ticks over three
// entries make two reads, not six.
TEST_F(HotkeyTableTest, EveryTickReadsTheKeyboardOnceWhateverTheEntries)
{
    table.register_hotkey(noop_handler, 49);
    table.register_hotkey(noop_handler, 49, 2);
    table.register_hotkey(noop_handler, 65, 0, 66);
    const int before = keyboard.reads;
    timer.tick();
    timer.tick();
    EXPECT_EQ(keyboard.reads - before, 2);
}

// ---- idle ticks ------------------------------------------------------------

struct IdleCase {
    std::string name;
    int32_t key;
    // Must hold at least one snapshot, as the test takes the last one with back(). Only that last
    // tick is judged.
    std::vector<KeySnapshot> ticks;
    bool skips_after_last;
};

void PrintTo(const IdleCase& c, std::ostream* os) { *os << c.name; }

class IdleTickTest : public HotkeyTableTest, public ::testing::WithParamInterface<IdleCase> {};

TEST_P(IdleTickTest, TicksAreSkippedOnlyOnceAllKeysAreUpAndAllEntriesIdle)
{
    const IdleCase& c = GetParam();
    // The table just hands the descriptor from the reader to the timer, so any value that is not
    // negative will do.
    keyboard.quiet_fd = 7;
    table.register_hotkey(noop_handler, c.key);
    for (size_t i = 0; i + 1 < c.ticks.size(); ++i) {
        keyboard.script(c.ticks[i]);
        timer.tick();
    }
    // Earlier ticks may have asked for a skip too; clearing here leaves only what the last tick
    // does.
    timer.skips.clear();
    keyboard.script(c.ticks.back());
    timer.tick();
    if (c.skips_after_last)
        EXPECT_THAT(timer.skips, ElementsAre(7));
    else
        EXPECT_THAT(timer.skips, IsEmpty());
}

// A single non-zero reading on any key prevents the skip, even a tap or a key that no entry
// watches. A press entry is idle again on the tick that sees its key up, whereas a release entry
// fires on that tick and needs another one to settle.
INSTANTIATE_TEST_SUITE_P(
    Sequences, IdleTickTest,
    ::testing::Values(
        IdleCase{"nothing_pressed", 49, {keys({})}, true},
        IdleCase{"key_held", 49, {keys({{49, kDown}})}, false},
        IdleCase{"released_press_entry", 49, {keys({{49, kDown}}), keys({})}, true},
        // The release fires on the tick that sees it up; only the next one is idle.
        IdleCase{"release_entry_fires", -49, {keys({{49, kDown}}), keys({})}, false},
        IdleCase{"release_entry_settled", -49, {keys({{49, kDown}}), keys({}), keys({})}, true},
        IdleCase{"other_key_held", 49, {keys({{65, kDown}})}, false},
        IdleCase{"other_key_tapped", 49, {keys({{65, kTapped}})}, false},
        IdleCase{"key_tapped", 49, {keys({{49, kTapped}})}, false}),
    [](const ::testing::TestParamInfo<IdleCase>& p) { return p.param.name; });

TEST_F(HotkeyTableTest, NoSkippingWhenTheReaderCannotTellWhenItChanges)
{
    keyboard.quiet_fd = -1;
    table.register_hotkey(noop_handler, 49);
    tick({});
    tick({});
    EXPECT_THAT(timer.skips, IsEmpty());
}

// ---- registration ----------------------------------------------------------

TEST_F(HotkeyTableTest, IdsCountFromTheFirstEntryAndRejectionsTakeNoNumber)
{
    // An id is 1000000 plus the position in the table. Key 256 is turned away before anything is
    // appended, so key 50 still gets the second number.
    EXPECT_EQ(table.register_hotkey(noop_handler, 49), 1000001);
    EXPECT_EQ(table.register_hotkey(noop_handler, 256), 0);
    EXPECT_EQ(table.register_hotkey(noop_handler, 50), 1000002);
    EXPECT_EQ(table.register_hotkey(noop_handler, 305), 1000003);  // watches 49, an entry of its own
    EXPECT_EQ(table.register_hotkey(noop_handler, -49), 1000004);
    EXPECT_EQ(table.entries().size(), 4u);

    // 305 & 255 is 49, so the first and third entries fire. The entry for -49 only becomes
    // kPressed and waits for the release.
    tick({{49, kDown}});
    EXPECT_THAT(fired(), ElementsAre(1000001, 1000003));
}

TEST_F(HotkeyTableTest, SameRawTripleReplacesHandlerAndCallModeAndKeepsTheId)
{
    const int32_t id = table.register_hotkey(noop_handler, 49, 2, 66);
    tick({{49, kDown}, {17, kDown}, {66, kDown}});
    ASSERT_EQ(entry(1).state, HotkeyState::kConsumed);
    runs.clear();

    // Matching raw key, modifiers and second key select the existing entry. Since its state is
    // kept, registering again while the key is held does not fire the same press twice.
    EXPECT_EQ(table.register_hotkey(other_handler, 49, 2, 66, 50, true), id);
    EXPECT_EQ(table.entries().size(), 1u);
    EXPECT_EQ(entry(1).state, HotkeyState::kConsumed);  // state untouched
    EXPECT_THAT(timer.periods, ElementsAre(10));  // neither restarted nor re-periodised

    tick({});
    tick({{49, kDown}, {17, kDown}, {66, kDown}});
    EXPECT_THAT(runs, ElementsAre(HandlerRun{"direct", id}));
    EXPECT_EQ(runner.last_handler, &other_handler);
}

TEST_F(HotkeyTableTest, ReRegisteringAnInactiveEntryGivesItBackItsId)
{
    table.register_hotkey(noop_handler, 49);
    table.register_hotkey(noop_handler, 50);
    // No method of the table deactivates an entry, so the test clears the id directly. The entry
    // keeps its place, and registering again rebuilds the same id from that position.
    entry(2).id = 0;
    tick({{50, kDown}});
    EXPECT_THAT(fired(), IsEmpty());  // inactive entries are skipped
    EXPECT_EQ(table.register_hotkey(other_handler, 50), 1000002);
    EXPECT_EQ(table.entries().size(), 2u);
}

class RejectionTest : public HotkeyTableTest, public ::testing::WithParamInterface<int32_t> {};

TEST_P(RejectionTest, MultiplesOf256AreRejectedAndChangeNothing)
{
    EXPECT_EQ(table.register_hotkey(noop_handler, GetParam()), 0);
    // The key is checked before the table or timer is touched, so a rejected call leaves no entry
    // and starts no timer.
    EXPECT_TRUE(table.entries().empty());
    EXPECT_TRUE(timer.periods.empty());
}

// The magnitude of INT32_MIN is 2^31 and that of INT32_MIN + 256 is 2^31 - 256; both have a zero
// low byte.
INSTANTIATE_TEST_SUITE_P(Keys, RejectionTest,
                         ::testing::Values(0, 256, -256, 512, INT32_MIN, INT32_MIN + 256));

// INT32_MIN + 1 has magnitude 2^31 - 1, whose low byte is 255, while 305 is 256 + 49 and gives 49.
TEST(EffectiveCodeTest, LowByteOfTheMagnitude)
{
    const std::vector<std::pair<int32_t, int>> cases{
        {49, 49}, {-49, 49}, {305, 49}, {-305, 49}, {255, 255}, {-255, 255},
        {INT32_MAX, 255}, {INT32_MIN + 1, 255}, {INT32_MIN, 0}, {-256, 0}, {0, 0}};
    for (const auto& [key, code] : cases)
        EXPECT_EQ(effective_code(key), code) << key;
}

struct PeriodCase {
    int32_t period_ms;
    int started_with;
};

void PrintTo(const PeriodCase& c, std::ostream* os) { *os << "period " << c.period_ms; }

class TimerPeriodTest : public HotkeyTableTest, public ::testing::WithParamInterface<PeriodCase> {};

TEST_P(TimerPeriodTest, FirstSuccessfulRegistrationStartsTheTimerOnce)
{
    table.register_hotkey(noop_handler, 0, 0, 0, 99);  // rejected: starts nothing
    table.register_hotkey(noop_handler, 49, 0, 0, GetParam().period_ms);
    table.register_hotkey(noop_handler, 50, 0, 0, 77);
    table.register_hotkey(noop_handler, 51, 0, 0, -1);
    // A list of exactly one period shows both that the timer started once and that 99, 77 and -1
    // had no say in it.
    EXPECT_THAT(timer.periods, ElementsAre(GetParam().started_with));
}

// Zero and negative periods fall back to 10 ms, and 1 is the smallest value taken as given.
INSTANTIATE_TEST_SUITE_P(Periods, TimerPeriodTest,
                         ::testing::Values(PeriodCase{0, 10}, PeriodCase{-5, 10},
                                           PeriodCase{INT32_MIN, 10}, PeriodCase{1, 1},
                                           PeriodCase{25, 25}));

}  // namespace
}  // namespace keyharp
