#pragma once
// Polling hotkey table: keys registered with a handler are read from the whole
// keyboard on every tick of a timer, and each press runs its handler once.
// Key codes are Windows virtual-key codes (1..255) on every platform; the
// keyboard binding maps the platform's keys onto them.
//
// Thread rule: register_hotkey() and poll_hotkeys() run on one thread, the one
// that made the first successful registration and owns the timer. The table
// takes no lock.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace keyharp {

// A handler receives the id of the entry that fired.
using HotkeyHandler = void (*)(int32_t id);

// An entry's press state. The numbers belong to the table's contract: tests
// and traces name the states by them.
enum class HotkeyState : uint8_t {
    kIdle = 0,  // the key was last seen up, or never down: armed
    kPressed = 1,  // seen down and not fired yet; outlasts its tick only for a fire-on-release key
    kReleased = 2,  // seen up after kPressed; moves on to kConsumed in the same tick
    kConsumed = 88,  // fired, or the press was spent on a failed modifier or second-key test;
                     // stays until a tick sees the key up
};

struct HotkeyEntry {
    int32_t id = 0;  // 1000000 + 1-based position; 0 = inactive, skipped by the poll
    HotkeyHandler handler = nullptr;
    int32_t key = 0;  // as given; >= 0 fires on press, < 0 on release
    int32_t modifiers = 0;  // Alt 1 + Ctrl 2 + Shift 4 + left Windows 8
    // 0 = none. A non-zero second key whose effective code is 0 (256, -512...)
    // is accepted by register_hotkey but reads as never down, so such an
    // entry never fires.
    int32_t second_key = 0;
    HotkeyState state = HotkeyState::kIdle;
    bool direct_call = false;
};

// One reading per key code, index 1..255 (index 0 unused): negative = down
// now, 0 = up, positive = up now but pressed since the previous reading.
using KeySnapshot = std::array<int16_t, 256>;

// Reads the whole keyboard. Called only on the polling thread.
class KeyboardReader {
public:
    virtual ~KeyboardReader() = default;
    virtual void read_all(KeySnapshot& out) = 0;

    // Called right after a read_all() that found every key up. Returns a file
    // descriptor that stays unreadable for as long as every reading would stay
    // up, or -1 when the reader cannot promise that (the default).
    virtual int quiet_until_readable() { return -1; }
};

// A periodic tick on the calling thread's event loop. start() is called once.
class PollTimer {
public:
    virtual ~PollTimer() = default;
    virtual void start(int period_ms, std::function<void()> tick) = 0;

    // Called from inside a tick. Leaves out the ticks until fd becomes
    // readable, then ticks at once and goes on every period from there, so a
    // press after a quiet spell is read as soon as the keyboard reports it.
    // Returns false, and keeps ticking, when the timer cannot do that (the
    // default).
    virtual bool skip_ticks_until_readable(int fd)
    {
        (void)fd;
        return false;
    }
};

// How a firing entry runs its handler. Both are called on the polling thread.
class HandlerRunner {
public:
    virtual ~HandlerRunner() = default;
    // Runs handler(id) on a new detached thread; a failure to start loses the press.
    virtual void start_thread(HotkeyHandler handler, int32_t id) = 0;
    // Runs handler(id) synchronously, before returning.
    virtual void call_direct(HotkeyHandler handler, int32_t id) = 0;
};

inline constexpr int32_t kHotkeyIdBase = 1000000;
inline constexpr int kDefaultPollPeriodMs = 10;

// The period a timer ticks with when asked for period_ms.
constexpr int poll_period_or_default(int period_ms) { return period_ms > 0 ? period_ms : kDefaultPollPeriodMs; }

class HotkeyTable {
public:
    // The three bindings must outlive the table.
    HotkeyTable(KeyboardReader& reader, PollTimer& timer, HandlerRunner& runner);

    // Returns the entry's id, or 0 when the key's effective code is 0.
    // Registering the same raw key, modifiers and second_key again replaces the
    // handler and direct_call of that entry and returns its id. The first
    // successful registration starts the timer with period_ms (<= 0: 10 ms);
    // the period of every later registration is ignored.
    // Thread rule: the polling thread only (see above); a direct-call handler
    // may register from inside poll_hotkeys().
    int32_t register_hotkey(HotkeyHandler handler, int32_t key, int32_t modifiers = 0,
                            int32_t second_key = 0, int32_t period_ms = 0,
                            bool direct_call = false);

    // One tick: one snapshot of all 255 codes, then every entry in table order.
    // Entries appended by a direct-call handler during the pass are looked at
    // from the next tick on. Thread rule: the polling thread only.
    //
    // Idle ticks: once a tick has read every key up and left every entry idle
    // (HotkeyState::kIdle), each further tick would read the same and change nothing
    // until the keyboard changes. When the reader can signal that change
    // (quiet_until_readable) and the timer can wait for it
    // (skip_ticks_until_readable), those ticks are left out; the keyboard's
    // next event brings a tick at once, and the ticks go on from there.
    void poll_hotkeys();

    const std::vector<std::unique_ptr<HotkeyEntry>>& entries() const { return entries_; }

private:
    void skip_idle_ticks(const KeySnapshot& snapshot);

    KeyboardReader& reader_;
    PollTimer& timer_;
    HandlerRunner& runner_;
    std::vector<std::unique_ptr<HotkeyEntry>> entries_;
};

// The key's effective code: low 8 bits of |key|, computed without overflow.
int effective_code(int32_t key);

}  // namespace keyharp
