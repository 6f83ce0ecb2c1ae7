#pragma once
// The notes of a session as they start, kept for the file written at close.
//
// Thread rule: record() from any number of threads at once, lock-free and
// without allocating: each note claims the next slot of a buffer allocated
// up front. notes() once the recording threads are done (at close); a note
// whose slot is still being filled then is left out.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "soundbank/midi/midi_file.h"

namespace keyharp {

class NoteRecorder {
public:
    // Room for capacity notes, allocated now.
    explicit NoteRecorder(std::size_t capacity);
    NoteRecorder(const NoteRecorder&) = delete;
    NoteRecorder& operator=(const NoteRecorder&) = delete;

    // A note that started at at_ns (any steady clock, in nanoseconds) and
    // sounds for length_ms. False, the note counted as dropped, when full.
    bool record(std::int64_t at_ns, std::uint32_t length_ms, std::uint8_t number) noexcept;

    // The recorded notes, the first starting at 0 ms, in order of start.
    std::vector<RecordedNote> notes() const;
    // Notes that found the buffer full.
    std::size_t dropped() const;

private:
    struct Slot {
        std::int64_t at_ns = 0;
        std::uint32_t length_ms = 0;
        std::uint8_t number = 0;
        std::atomic<bool> ready{false};
    };
    const std::size_t capacity_;
    const std::unique_ptr<Slot[]> slots_;
    std::atomic<std::size_t> next_{0};
};

}  // namespace keyharp
