#include "hotkeys/hotkey_table.h"

#include <cmath>
#include <cstdlib>

namespace keyharp {
namespace {

constexpr int kVkShift = 16;
constexpr int kVkControl = 17;
constexpr int kVkAlt = 18;
constexpr int kVkLeftWin = 91;

// Modifiers match when their difference as doubles is within a tolerance:
// every int32 mask is exact as a double, so that is plain equality.
constexpr double kModifierTolerance = 1e-7;

bool is_down(int16_t reading) { return reading < 0; }

int modifier_mask(const KeySnapshot& snapshot)
{
    int mask = 0;
    if (is_down(snapshot[kVkAlt]))
        mask += 1;
    if (is_down(snapshot[kVkControl]))
        mask += 2;
    if (is_down(snapshot[kVkShift]))
        mask += 4;
    if (is_down(snapshot[kVkLeftWin]))
        mask += 8;
    return mask;
}

}  // namespace

int effective_code(int32_t key)
{
    // Negating in unsigned arithmetic keeps INT32_MIN defined: its magnitude
    // 2^31 has a zero low byte, so it is rejected like the other multiples of 256.
    const uint32_t raw = static_cast<uint32_t>(key);
    const uint32_t magnitude = key < 0 ? 0u - raw : raw;
    return static_cast<int>(magnitude & 0xFFu);
}

HotkeyTable::HotkeyTable(KeyboardReader& reader, PollTimer& timer, HandlerRunner& runner)
    : reader_(reader), timer_(timer), runner_(runner)
{
}

int32_t HotkeyTable::register_hotkey(HotkeyHandler handler, int32_t key, int32_t modifiers,
                                     int32_t second_key, int32_t period_ms, bool direct_call)
{
    if (effective_code(key) == 0)
        return 0;

    for (size_t i = 0; i < entries_.size(); ++i) {
        HotkeyEntry& entry = *entries_[i];
        if (entry.key == key && entry.modifiers == modifiers && entry.second_key == second_key) {
            entry.handler = handler;
            entry.direct_call = direct_call;
            if (entry.id == 0)
                entry.id = kHotkeyIdBase + static_cast<int32_t>(i + 1);
            return entry.id;
        }
    }

    auto entry = std::make_unique<HotkeyEntry>();
    entry->id = kHotkeyIdBase + 1 + static_cast<int32_t>(entries_.size());
    entry->handler = handler;
    entry->key = key;
    entry->modifiers = modifiers;
    entry->second_key = second_key;
    entry->state = HotkeyState::kIdle;
    entry->direct_call = direct_call;
    const int32_t id = entry->id;
    entries_.push_back(std::move(entry));

    // Entries are never removed, so the first id is handed out exactly once
    // and the timer cannot be started twice.
    if (id == kHotkeyIdBase + 1)
        timer_.start(poll_period_or_default(period_ms), [this] { poll_hotkeys(); });
    return id;
}

void HotkeyTable::poll_hotkeys()
{
    KeySnapshot snapshot{};
    reader_.read_all(snapshot);

    // A direct-call handler may register keys and so grow (and reallocate) the
    // table during the pass: count once, and reach each entry by position
    // afresh rather than through an iterator or reference held across a call.
    const size_t count = entries_.size();
    for (size_t i = 0; i < count; ++i) {
        HotkeyEntry& entry = *entries_[i];
        if (entry.id == 0)
            continue;

        const int16_t reading = snapshot[static_cast<size_t>(effective_code(entry.key))];
        if (reading == 0) {
            if (entry.state != HotkeyState::kPressed) {
                entry.state = HotkeyState::kIdle;
                continue;
            }
            entry.state = HotkeyState::kReleased;
        } else if (reading < 0) {
            if (entry.state == HotkeyState::kIdle)
                entry.state = HotkeyState::kPressed;
            if (entry.key < 0)
                continue;
        }
        // tapped: the state stays as it is.

        if (entry.state == HotkeyState::kIdle || entry.state == HotkeyState::kConsumed)
            continue;
        entry.state = HotkeyState::kConsumed;

        const double mask = modifier_mask(snapshot);
        if (std::fabs(static_cast<double>(entry.modifiers) - mask) > kModifierTolerance)
            continue;

        if (entry.second_key != 0) {
            // Code 0 has no reading: such a second key is never down.
            const int second = effective_code(entry.second_key);
            if (second == 0 || !is_down(snapshot[static_cast<size_t>(second)]))
                continue;
        }

        const HotkeyHandler handler = entry.handler;
        const int32_t id = entry.id;
        if (entry.direct_call)
            runner_.call_direct(handler, id);
        else
            runner_.start_thread(handler, id);
    }

    skip_idle_ticks(snapshot);
}

void HotkeyTable::skip_idle_ticks(const KeySnapshot& snapshot)
{
    // Every key up and every entry idle: a tick that reads all up again moves
    // no entry (up while idle stays idle), so until the keyboard changes the
    // ticks are no-ops. An entry still pressed or consumed needs the next tick.
    for (const int16_t reading : snapshot)
        if (reading != 0)
            return;
    for (const auto& entry : entries_)
        if (entry->id != 0 && entry->state != HotkeyState::kIdle)
            return;
    const int fd = reader_.quiet_until_readable();
    if (fd >= 0)
        timer_.skip_ticks_until_readable(fd);
}

}  // namespace keyharp
