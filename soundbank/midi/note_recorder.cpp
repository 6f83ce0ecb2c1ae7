/*
 * Concurrent writers get distinct slots from an atomic counter and publish each through its own
 * flag; reading copies the published slots, sorts them and shifts them to the earliest start. The
 * counter runs on past the capacity, so the number of lost notes follows from it.
 */
#include "soundbank/midi/note_recorder.h"

#include <algorithm>

namespace keyharp {

NoteRecorder::NoteRecorder(std::size_t capacity) : capacity_(capacity), slots_(std::make_unique<Slot[]>(capacity)) {}

bool NoteRecorder::record(std::int64_t at_ns, std::uint32_t length_ms, std::uint8_t number) noexcept
{
    const std::size_t index = next_.fetch_add(1, std::memory_order_relaxed);
    if (index >= capacity_)
        return false;
    Slot& slot = slots_[index];
    slot.at_ns = at_ns;
    slot.length_ms = length_ms;
    slot.number = number;
    // Must come last: the release pairs with the acquire in notes(), so a reader that sees true
    // also sees the three fields.
    slot.ready.store(true, std::memory_order_release);
    return true;
}

std::vector<RecordedNote> NoteRecorder::notes() const
{
    const std::size_t claimed = std::min(next_.load(std::memory_order_acquire), capacity_);
    struct Taken {
        std::int64_t at_ns;
        std::uint32_t length_ms;
        std::uint8_t number;
    };
    std::vector<Taken> taken;
    taken.reserve(claimed);
    for (std::size_t i = 0; i < claimed; ++i)
        if (slots_[i].ready.load(std::memory_order_acquire))
            taken.push_back({slots_[i].at_ns, slots_[i].length_ms, slots_[i].number});
    // Threads that claimed slots one after another may fill them in another order.
    std::stable_sort(taken.begin(), taken.end(), [](const Taken& a, const Taken& b) { return a.at_ns < b.at_ns; });
    std::vector<RecordedNote> notes;
    notes.reserve(taken.size());
    for (const Taken& note : taken) {
        // To the nearest millisecond from the first note.
        const std::int64_t since = note.at_ns - taken.front().at_ns;
        // Half a millisecond added before the truncating division rounds to nearest: 99'600'000 ns
        // gives 100. The sort keeps since from being negative.
        notes.push_back({static_cast<std::uint64_t>((since + 500'000) / 1'000'000), note.length_ms, note.number});
    }
    return notes;
}

std::size_t NoteRecorder::dropped() const
{
    const std::size_t claimed = next_.load(std::memory_order_acquire);
    return claimed > capacity_ ? claimed - capacity_ : 0;
}

}  // namespace keyharp
