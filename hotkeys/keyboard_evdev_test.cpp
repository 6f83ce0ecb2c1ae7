/*
 * Checks the kernel-key table on its own, then the evdev reader against faked input devices. A
 * reader test adds its starting devices, creates the reader, injects key or LED events and polls
 * snapshots until the expected change shows, because events arrive asynchronously. A snapshot is
 * indexed by virtual-key code: negative means down, positive means tapped since the last reading,
 * zero means up. The fixture owns both the fake devices and the reader, and after each reader test
 * it checks that no keyboard was grabbed or written to.
 */
#include "hotkeys/keyboard_evdev.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "hotkeys/key_map_evdev.h"
#include "tests/support/fake_evdev.h"
#include "tests/support/reader_polling.h"

namespace keyharp {
namespace {

using e2e::FakeDeviceSetup;
using e2e::FakeInputDevices;

// A digit's virtual-key code equals its ASCII character, so '3' is index 51 of the snapshot.
constexpr size_t kDigit3 = '3';
constexpr size_t kDigit5 = '5';

// The kernel key codes map as a US keyboard by position, through the table the
// X11 reader uses; no device needed.
struct EvdevKeyCase {
    const char* what;
    unsigned code;
    // The first pair applies with Num Lock off, the second with it on: keypad 5 is {12, 0}, then
    // {101, 0}.
    KeyCodes codes;
};

// GoogleTest finds this by argument type and prints the case's name in failures instead of its raw
// bytes.
void PrintTo(const EvdevKeyCase& c, std::ostream* os) { *os << c.what; }

// For keys Num Lock doesn't affect. A zero b means there is no second code; same(16, 160) makes
// left Shift count as both plain Shift and left Shift.
KeyCodes same(uint8_t a, uint8_t b = 0) { return {{a, b}, {a, b}}; }

// The last case pins that a code which is no keyboard key maps to zeros.
const EvdevKeyCase kEvdevKeys[] = {
    {"digit 1", KEY_1, same('1')},
    {"digit 3", KEY_3, same('3')},
    {"digit 0", KEY_0, same('0')},
    {"keypad 0", KEY_KP0, {{45, 0}, {96, 0}}},
    {"keypad 1", KEY_KP1, {{35, 0}, {97, 0}}},
    {"keypad 5", KEY_KP5, {{12, 0}, {101, 0}}},
    {"keypad 7", KEY_KP7, {{36, 0}, {103, 0}}},
    {"keypad dot", KEY_KPDOT, {{46, 0}, {110, 0}}},
    {"a", KEY_A, same('A')},
    {"q", KEY_Q, same('Q')},
    {"left shift", KEY_LEFTSHIFT, same(16, 160)},
    {"right shift", KEY_RIGHTSHIFT, same(16, 161)},
    {"left ctrl", KEY_LEFTCTRL, same(17, 162)},
    {"right ctrl", KEY_RIGHTCTRL, same(17, 163)},
    {"left alt", KEY_LEFTALT, same(18, 164)},
    {"right alt", KEY_RIGHTALT, same(18, 165)},
    {"left Windows", KEY_LEFTMETA, same(91)},
    {"right Windows", KEY_RIGHTMETA, same(92)},
    {"Esc", KEY_ESC, same(27)},
    {"F12", KEY_F12, same(123)},
    {"minus", KEY_MINUS, same(189)},
    {"Num Lock", KEY_NUMLOCK, same(144)},
    {"mouse button", BTN_LEFT, same(0)},
};

class EvdevKeyMapTest : public ::testing::TestWithParam<EvdevKeyCase> {};

TEST_P(EvdevKeyMapTest, KernelKeyReadsAsOnAUsKeyboard)
{
    EXPECT_EQ(evdev_key_codes(GetParam().code), GetParam().codes);
}

INSTANTIATE_TEST_SUITE_P(Keys, EvdevKeyMapTest, ::testing::ValuesIn(kEvdevKeys));

FakeDeviceSetup with_led(bool has_led, bool lit)
{
    FakeDeviceSetup setup;
    setup.num_lock_led = has_led;
    setup.num_lock_on = lit;
    return setup;
}

FakeDeviceSetup of_kind(FakeDeviceSetup::Kind kind)
{
    FakeDeviceSetup setup;
    setup.kind = kind;
    return setup;
}

// The real reader over devices that umockdev fakes.
class EvdevReaderTest : public ::testing::Test {
protected:
    // A failed assertion here makes GoogleTest skip the test body, so tests can use devices
    // without checking it.
    void SetUp() override
    {
        devices = FakeInputDevices::create();
        ASSERT_TRUE(devices) << "run under tests/support/with_umockdev.sh";
    }

    void TearDown() override
    {
        // TearDown runs even when SetUp failed, and devices is null then.
        if (devices) {
            EXPECT_FALSE(devices->grabbed()) << "a keyboard was grabbed";
            EXPECT_FALSE(devices->written_to()) << "something was written to a keyboard";
        }
    }

    // Leave announce false for devices present before start(); pass true for one plugged in while
    // the reader runs, so that it is reported as a hot-plug.
    std::string add(const FakeDeviceSetup& setup = {}, bool announce = false)
    {
        std::string syspath = devices->add(setup, announce);
        // EXPECT rather than ASSERT, since ASSERT can only be used in functions returning void.
        EXPECT_FALSE(syspath.empty());
        return syspath;
    }

    void start()
    {
        reader = KeyboardReaderEvdev::create();
        ASSERT_TRUE(reader);
    }

    // Takes exactly one reading, which also uses up any tap it reports; use it where no event is
    // still on its way.
    KeySnapshot read()
    {
        KeySnapshot snapshot{};
        reader->read_all(snapshot);
        return snapshot;
    }

    // Events cross umockdev's device node asynchronously.
    std::optional<KeySnapshot> read_until(const std::function<bool(const KeySnapshot&)>& done)
    {
        return e2e::read_until(*reader, done, std::chrono::seconds(10));
    }
    // A code counts as seen whether it reads down or tapped, so callers check the sign afterwards.
    std::optional<KeySnapshot> read_until_seen(const std::vector<size_t>& codes)
    {
        return e2e::read_until_seen(*reader, std::vector<int>(codes.begin(), codes.end()),
                                    std::chrono::seconds(10));
    }
    // The count is checked after a reading each time, as it is the readings that let the reader
    // take in devices that came or went.
    bool keyboards_become(size_t count)
    {
        return read_until([&](const KeySnapshot&) { return reader->keyboards() == count; })
            .has_value();
    }

    // Declared before reader, so destroyed after it: the reader closes its devices while the fakes
    // still exist.
    std::unique_ptr<FakeInputDevices> devices;
    std::unique_ptr<KeyboardReaderEvdev> reader;
};

TEST_F(EvdevReaderTest, KeyReadsDownWhileHeldAndUpAfterRelease)
{
    const std::string keyboard = add();
    start();
    EXPECT_EQ(reader->keyboards(), 1u);
    ASSERT_TRUE(devices->key(keyboard, KEY_3, true));
    const auto down = read_until_seen({kDigit3});
    ASSERT_TRUE(down);
    EXPECT_LT((*down)[kDigit3], 0);
    // A second reading without a new event must still be negative: held is a state, not a one-time
    // report.
    EXPECT_LT(read()[kDigit3], 0);
    ASSERT_TRUE(devices->key(keyboard, KEY_3, false));
    // Stops on a positive value too, so a release wrongly reported as a tap fails the zero check
    // below instead of timing out.
    const auto up = read_until([](const KeySnapshot& s) { return s[kDigit3] >= 0; });
    ASSERT_TRUE(up);
    EXPECT_EQ((*up)[kDigit3], 0);  // seen down before, so not a tap
}

TEST_F(EvdevReaderTest, TapBetweenTwoReadingsReadsTappedOnceThenUp)
{
    const std::string keyboard = add();
    start();
    ASSERT_TRUE(devices->key(keyboard, KEY_3, true));
    ASSERT_TRUE(devices->key(keyboard, KEY_3, false));
    const auto tapped = read_until_seen({kDigit3});
    ASSERT_TRUE(tapped);
    EXPECT_GT((*tapped)[kDigit3], 0);
    // The reading that reported the tap used it up.
    EXPECT_EQ(read()[kDigit3], 0);
}

TEST_F(EvdevReaderTest, KeyDownBeforeTheReaderStartedReadsDown)
{
    FakeDeviceSetup setup;
    setup.keys_down = {KEY_3};
    add(setup);
    start();
    // No event was injected, so the key can only come from the state the reader found at the
    // start; one reading is enough.
    EXPECT_LT(read()[kDigit3], 0);
}

// Each Shift counts for 16 and for its own side, 160 left or 161 right. Code 16 must stay down
// until both keyboards have let go.
TEST_F(EvdevReaderTest, KeyboardsMergeAKeyDownOnEitherIsDown)
{
    const std::string first = add();
    const std::string second = add();
    start();
    EXPECT_EQ(reader->keyboards(), 2u);
    ASSERT_TRUE(devices->key(first, KEY_LEFTSHIFT, true));
    ASSERT_TRUE(read_until([](const KeySnapshot& s) { return s[16] < 0; }));
    ASSERT_TRUE(devices->key(second, KEY_RIGHTSHIFT, true));
    ASSERT_TRUE(read_until([](const KeySnapshot& s) { return s[161] < 0; }));
    ASSERT_TRUE(devices->key(first, KEY_LEFTSHIFT, false));
    // Waits on the left side's own code, because 16 should not change here.
    const auto one = read_until([](const KeySnapshot& s) { return s[160] >= 0; });
    ASSERT_TRUE(one);
    EXPECT_LT((*one)[16], 0) << "Shift is still held on the second keyboard";
    ASSERT_TRUE(devices->key(second, KEY_RIGHTSHIFT, false));
    const auto none = read_until([](const KeySnapshot& s) { return s[16] >= 0; });
    ASSERT_TRUE(none);
    EXPECT_EQ((*none)[161], 0);
}

TEST_F(EvdevReaderTest, PluggedInKeyboardIsReadAndPulledOutOneLeavesNoKeyDown)
{
    add();
    start();
    const std::string later = add({}, true);
    ASSERT_TRUE(keyboards_become(2));
    ASSERT_TRUE(devices->key(later, KEY_5, true));
    const auto down = read_until_seen({kDigit5});
    ASSERT_TRUE(down);
    EXPECT_LT((*down)[kDigit5], 0);

    // The 5 is still held and no release is sent, so the reader itself has to let go of it.
    devices->remove(later);
    ASSERT_TRUE(keyboards_become(1));
    EXPECT_EQ(read()[kDigit5], 0);
}

TEST_F(EvdevReaderTest, DroppedEventsAreRecoveredFromTheDeviceState)
{
    const std::string keyboard = add();
    start();
    ASSERT_TRUE(devices->key(keyboard, KEY_3, true));
    ASSERT_TRUE(read_until_seen({kDigit3}));
    // Lost: 3 went up and 5 went down.
    ASSERT_TRUE(devices->drop_events_with_keys_down(keyboard, {KEY_5}));
    // Both corrections must be in the same snapshot: the reading that first shows 5 must already
    // have 3 up.
    const auto after = read_until([](const KeySnapshot& s) { return s[kDigit5] != 0; });
    ASSERT_TRUE(after);
    EXPECT_LT((*after)[kDigit5], 0);
    EXPECT_EQ((*after)[kDigit3], 0);
}

// Keypad 5 serves as the probe: 101 is its number, 12 its navigation code.
struct NumLockCase {
    const char* what;
    bool has_led;
    bool lit_at_start;
    // Empty when the LED is left as it started.
    std::optional<bool> lit_later;
    size_t reads_as;
    size_t not_as;
};

void PrintTo(const NumLockCase& c, std::ostream* os) { *os << c.what; }

// EvdevReaderTest is already a test fixture, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class EvdevNumLockTest : public EvdevReaderTest,
                         public ::testing::WithParamInterface<NumLockCase> {};

TEST_P(EvdevNumLockTest, KeypadReadsByTheNumLockLed)
{
    const NumLockCase& c = GetParam();
    const std::string keyboard = add(with_led(c.has_led, c.lit_at_start));
    start();
    // Tests whether a value is present, not what it is: "dark_later" holds false and still enters.
    if (c.lit_later) {
        ASSERT_TRUE(devices->set_num_lock_led(keyboard, *c.lit_later));
        // The LED's event goes ahead of the key's on the same device.
    }
    ASSERT_TRUE(devices->key(keyboard, KEY_KP5, true));
    ASSERT_TRUE(devices->key(keyboard, KEY_KP5, false));
    // Waiting for either code lets a wrong mapping fail on the checks below rather than run into
    // the timeout.
    const auto tapped = read_until_seen({c.reads_as, c.not_as});
    ASSERT_TRUE(tapped);
    EXPECT_GT((*tapped)[c.reads_as], 0);
    EXPECT_EQ((*tapped)[c.not_as], 0);
}

// These names become part of the test names, so they may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Led, EvdevNumLockTest,
    ::testing::Values(NumLockCase{"lit", true, true, std::nullopt, 101, 12},
                      NumLockCase{"dark", true, false, std::nullopt, 12, 101},
                      NumLockCase{"lit_later", true, false, true, 101, 12},
                      NumLockCase{"dark_later", true, true, false, 12, 101},
                      NumLockCase{"no_led_taken_as_on", false, false, std::nullopt, 101, 12}),
    [](const ::testing::TestParamInfo<NumLockCase>& p) { return std::string(p.param.what); });

// On its own the keypad would be taken as Num Lock on and read 101; the other keyboard's dark LED
// makes it 12.
TEST_F(EvdevReaderTest, KeyboardWithoutLedFollowsTheOtherKeyboardsLed)
{
    add(with_led(true, false));
    const std::string keypad = add(with_led(false, false));
    start();
    ASSERT_TRUE(devices->key(keypad, KEY_KP5, true));
    ASSERT_TRUE(devices->key(keypad, KEY_KP5, false));
    const auto tapped = read_until_seen({101, 12});
    ASSERT_TRUE(tapped);
    EXPECT_GT((*tapped)[12], 0);
}

TEST_F(EvdevReaderTest, MiceAndDevicesThatAreNotEvdevAreLeftAlone)
{
    const std::string mouse = add(of_kind(FakeDeviceSetup::Kind::mouse));
    add(of_kind(FakeDeviceSetup::Kind::not_evdev));
    const std::string keyboard = add();
    start();
    EXPECT_EQ(reader->keyboards(), 1u);
    // Sent ahead of the key, so a mouse wrongly being read could show up in the snapshot, where
    // the left button is code 1.
    ASSERT_TRUE(devices->key(mouse, BTN_LEFT, true));
    ASSERT_TRUE(devices->key(keyboard, KEY_3, true));
    const auto snapshot = read_until_seen({kDigit3});
    ASSERT_TRUE(snapshot);
    for (size_t code = 1; code < snapshot->size(); ++code) {
        if (code != kDigit3) {
            EXPECT_EQ((*snapshot)[code], 0) << "code " << code;
        }
    }
}

// A missing keyboard is not a failure to create: the reader exists, counts zero and reads all
// zeros.
TEST_F(EvdevReaderTest, NoKeyboardAtAllGivesAReaderThatReadsNothing)
{
    add(of_kind(FakeDeviceSetup::Kind::mouse));
    start();
    EXPECT_EQ(reader->keyboards(), 0u);
    const KeySnapshot snapshot = read();
    for (size_t code = 1; code < snapshot.size(); ++code)
        EXPECT_EQ(snapshot[code], 0);
}

// Maps each open descriptor of this process to what it points at, so that two calls can be
// compared.
std::map<int, std::string> open_descriptors()
{
    std::map<int, std::string> open;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        // The overload with an error code doesn't throw, so a descriptor that can't be resolved is
        // just left out.
        const auto target = std::filesystem::read_symlink(entry.path(), error);
        if (!error)
            open[std::stoi(entry.path().filename().string())] = target.string();
    }
    return open;
}

TEST_F(EvdevReaderTest, DevicesAreOpenReadOnlyNonBlockingAndCloseOnExec)
{
    add();
    add();
    // Taken before the reader exists, as the test's own terminal or the fakes may hold /dev/pts
    // descriptors too.
    const auto before = open_descriptors();
    start();
    int seen = 0;
    // umockdev's device nodes are terminals: the reader's are the new ones.
    for (const auto& [fd, target] : open_descriptors()) {
        if (before.count(fd) != 0 || !target.starts_with("/dev/pts/"))
            continue;
        // Non-blocking and the access mode are status flags; close-on-exec belongs to the
        // descriptor and needs F_GETFD.
        const int status = fcntl(fd, F_GETFL);
        const int descriptor = fcntl(fd, F_GETFD);
        // O_RDONLY is zero, so it can't be tested as a bit; the access mode has to be masked out
        // and compared.
        EXPECT_EQ(status & O_ACCMODE, O_RDONLY) << target;
        EXPECT_TRUE(status & O_NONBLOCK) << target;
        EXPECT_TRUE(descriptor & FD_CLOEXEC) << target;
        ++seen;
    }
    // One per keyboard; without this the loop could match nothing and still pass.
    EXPECT_EQ(seen, 2);
}

// A timeout of 0 only asks about the present moment; a failed poll also counts as not readable.
bool readable(int fd, int timeout_ms)
{
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, timeout_ms) > 0;
}

TEST_F(EvdevReaderTest, QuietDescriptorWakesWhenAnyKeyboardOrAHotPlugReports)
{
    add();
    const std::string second = add();
    start();
    // Takes in whatever is pending from the start, since the reader offers a descriptor only when
    // nothing is left to handle.
    read();
    const int fd = reader->quiet_until_readable();
    ASSERT_GE(fd, 0);
    EXPECT_FALSE(readable(fd, 0));
    ASSERT_TRUE(devices->key(second, KEY_3, true));
    EXPECT_TRUE(readable(fd, 10'000));
    // Reading the press and then the release empties the descriptor, so that the next wake can
    // only come from the hot-plug.
    ASSERT_TRUE(read_until_seen({kDigit3}));
    ASSERT_TRUE(devices->key(second, KEY_3, false));
    ASSERT_TRUE(read_until([](const KeySnapshot& s) { return s[kDigit3] == 0; }));

    ASSERT_EQ(reader->quiet_until_readable(), fd);
    EXPECT_FALSE(readable(fd, 0));
    add({}, true);
    EXPECT_TRUE(readable(fd, 10'000)) << "a keyboard plugged in wakes the poll";
}

}  // namespace
}  // namespace keyharp
