/*
 * Turns recorded notes into the bytes of a MIDI file and such bytes back into timed notes. Writing
 * sorts the notes, makes an on and an off event of each at absolute ticks, sorts those and only
 * then encodes the gaps between them as deltas. Reading walks the chunks with a bounds-keeping
 * cursor, while read_track appends notes and tempo changes, still in ticks, to two lists shared by
 * the tracks. Ticks become microseconds only after the last track is read, because in format 1 a
 * tempo change in one track also times the notes of the others. An error on the way returns no
 * notes.
 */
#include "soundbank/midi/midi_file.h"

#include <algorithm>
#include <optional>
#include <string_view>

namespace keyharp {
namespace {

// ---- writing ----

void put_be(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes)
{
    // Highest byte first, as MIDI files store numbers: 1000 in two bytes becomes 03 e8. Bits above
    // the given width are dropped.
    for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// A variable-length quantity; deltas above its 28 bits are split by the caller.
void put_vlq(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    // Seven bits a group, lowest group first, while the file wants the highest first with the top
    // bit set on all but the last byte. So 2000 is gathered as 50, 0f and written as 8f 50.
    std::uint8_t groups[4];
    int count = 0;
    // Tested at the end so that 0 still yields one byte.
    do {
        groups[count++] = static_cast<std::uint8_t>(value & 0x7f);
        value >>= 7;
    } while (value != 0 && count < 4);
    while (count > 1)
        out.push_back(static_cast<std::uint8_t>(groups[--count] | 0x80));
    out.push_back(groups[0]);
}

// 28 bits, written as ff ff ff 7f. At the writer's one tick a millisecond this is about three
// days.
constexpr std::uint32_t kLargestDelta = 0x0fffffff;

// One end of a note at its absolute tick. Deltas are worked out during writing, since sorting
// would make earlier ones wrong.
struct Event {
    std::uint64_t tick;
    bool on;
    std::uint8_t number;
};

// ---- reading ----

class Bytes {
public:
    // Only views the bytes, which must outlive this object and the spans from take. at_ never
    // passes the end, which keeps the unsigned subtraction in left() from wrapping.
    explicit Bytes(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    std::size_t left() const { return bytes_.size() - at_; }
    std::size_t at() const { return at_; }
    std::optional<std::uint8_t> peek() const
    {
        return at_ < bytes_.size() ? std::optional<std::uint8_t>(bytes_[at_]) : std::nullopt;
    }
    // Reads a big-endian number of up to eight bytes. On too few bytes the cursor stays where it
    // was, whereas a failed vlq has already moved it.
    std::optional<std::uint64_t> be(int count)
    {
        if (left() < static_cast<std::size_t>(count))
            return std::nullopt;
        std::uint64_t value = 0;
        for (int i = 0; i < count; ++i)
            value = value << 8 | bytes_[at_++];
        return value;
    }
    // At most four bytes, as the format allows; nullopt past the end, and
    // bad set for a fifth.
    std::optional<std::uint32_t> vlq(bool& bad)
    {
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            if (at_ >= bytes_.size())
                return std::nullopt;
            const std::uint8_t byte = bytes_[at_++];
            value = value << 7 | (byte & 0x7f);
            if ((byte & 0x80) == 0)
                return value;
        }
        bad = true;
        return std::nullopt;
    }
    bool skip(std::uint64_t count)
    {
        // Compared before the cast, so a count too large for size_t is refused and not cut down to
        // a small one.
        if (left() < count)
            return false;
        at_ += static_cast<std::size_t>(count);
        return true;
    }
    // Does no check of its own: callers must have made sure that count is at most left().
    std::span<const std::uint8_t> take(std::size_t count)
    {
        const auto part = bytes_.subspan(at_, count);
        at_ += count;
        return part;
    }
    bool starts_with(std::string_view id) const
    {
        return left() >= id.size() && std::equal(id.begin(), id.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(at_));
    }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t at_ = 0;
};

struct TickNote {
    std::uint64_t tick;
    std::uint8_t number;
};

struct TempoChange {
    std::uint64_t tick;
    std::uint32_t us_per_quarter;
};

// One track's events; none when error is set.
MidiError read_track(std::span<const std::uint8_t> body, std::vector<TickNote>& notes,
                     std::vector<TempoChange>& tempi)
{
    // Events are appended to notes and tempi as they come, so both may hold part of a track when
    // an error is returned; read_midi then discards them.
    Bytes track(body);
    std::uint64_t tick = 0;
    // 0 stands for no running status, which cannot clash with a real one, as those start at 0x80.
    std::uint8_t running = 0;
    while (track.left() > 0) {
        bool bad = false;
        const auto delta = track.vlq(bad);
        if (!delta)
            return bad ? MidiError::bad_event : MidiError::truncated;
        tick += *delta;
        // Peeked at, not consumed: below 0x80 it is already the first data byte of an event under
        // running status, and take must still find it.
        const auto first = track.peek();
        if (!first)
            return MidiError::truncated;
        std::uint8_t status = *first;
        if (status < 0x80) {
            if (running == 0)
                return MidiError::bad_event;
            status = running;
        } else {
            track.skip(1);
        }
        if (status < 0xf0) {
            running = status;
            // Program change (0xc0) and channel pressure (0xd0) have one data byte, the other
            // channel messages two.
            const std::size_t count = (status & 0xf0) == 0xc0 || (status & 0xf0) == 0xd0 ? 1 : 2;
            if (track.left() < count)
                return MidiError::truncated;
            const auto data = track.take(count);
            for (const std::uint8_t byte : data)
                if (byte >= 0x80)
                    return MidiError::bad_event;
            // The kind is tested first because data[1] exists only for two-byte messages. A
            // note-on with velocity 0 is a note-off by the standard and starts nothing.
            if ((status & 0xf0) == 0x90 && data[1] > 0)
                notes.push_back({tick, data[0]});
            continue;
        }
        // System exclusive and meta events end running status.
        running = 0;
        if (status == 0xf0 || status == 0xf7) {
            const auto length = track.vlq(bad);
            // vlq sets bad only for an overlong length, so a length that runs past the track comes
            // out as truncated.
            if (!length || !track.skip(*length))
                return bad ? MidiError::bad_event : MidiError::truncated;
            continue;
        }
        if (status != 0xff)
            return MidiError::bad_event;
        const auto type = track.be(1);
        if (!type)
            return MidiError::truncated;
        const auto length = track.vlq(bad);
        if (!length || track.left() < *length)
            return bad ? MidiError::bad_event : MidiError::truncated;
        const auto data = track.take(*length);
        // The three bytes are microseconds a quarter, high byte first: 07 a1 20 is 500,000, or 120
        // bpm.
        if (*type == 0x51 && data.size() >= 3)
            tempi.push_back({tick, static_cast<std::uint32_t>(data[0] << 16 | data[1] << 8 | data[2])});
        if (*type == 0x2f)
            break;  // end of track; anything after it is not the track's
    }
    // Also reached when the bytes run out between two events, so a track without an end-of-track
    // event still counts.
    return MidiError::none;
}

// 366 days in microseconds, about 3.16e13.
constexpr double kLatestUs = 366.0 * 24 * 3600 * 1e6;

std::uint64_t clamped_us(double us)
{
    // The limit comes before the cast, since converting a double beyond the target's range is
    // undefined.
    return static_cast<std::uint64_t>(std::min(us, kLatestUs));
}

}  // namespace

std::vector<std::uint8_t> write_midi(std::span<const RecordedNote> notes)
{
    std::vector<RecordedNote> sorted(notes.begin(), notes.end());
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const RecordedNote& a, const RecordedNote& b) { return a.start_ms < b.start_ms; });
    // The same note started twice at the same moment is one note.
    sorted.erase(std::unique(sorted.begin(), sorted.end(),
                             [](const RecordedNote& a, const RecordedNote& b) {
                                 return a.start_ms == b.start_ms && a.number == b.number;
                             }),
                 sorted.end());

    std::vector<Event> events;
    events.reserve(2 * sorted.size());
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        const RecordedNote& note = sorted[i];
        // At least one tick long: ends sort ahead of starts at the same tick, so a note of length
        // 0 would otherwise end before it began.
        std::uint64_t end = note.start_ms + std::max<std::uint64_t>(note.length_ms, 1);
        // Cuts the note where the same number starts again. Setting end to that start also stops
        // the loop, as later starts are not below it. Note 69 at 0 for 2000 ms, struck again at
        // 250, ends at 250.
        for (std::size_t j = i + 1; j < sorted.size() && sorted[j].start_ms < end; ++j)
            if (sorted[j].number == note.number)
                end = sorted[j].start_ms;
        events.push_back({note.start_ms, true, note.number});
        events.push_back({end, false, note.number});
    }
    // By time; at one time the notes that end before those that start, so a
    // note struck again ends and starts in that order.
    std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) {
        return a.tick != b.tick ? a.tick < b.tick : (!a.on && b.on);
    });

    std::vector<std::uint8_t> track;
    // Tempo: 1,000,000 microseconds a quarter (60 bpm).
    const std::uint8_t tempo[] = {0x00, 0xff, 0x51, 0x03, 0x0f, 0x42, 0x40};
    // Time signature 4/4, 24 clocks a click, 8 thirty-seconds a quarter.
    const std::uint8_t signature[] = {0x00, 0xff, 0x58, 0x04, 0x04, 0x02, 0x18, 0x08};
    track.insert(track.end(), std::begin(tempo), std::end(tempo));
    track.insert(track.end(), std::begin(signature), std::end(signature));
    std::uint64_t now = 0;
    for (const Event& event : events) {
        // Cannot wrap below zero, because the events are sorted by tick.
        std::uint64_t delta = event.tick - now;
        // A gap beyond one delta's reach is bridged by empty text events.
        while (delta > kLargestDelta) {
            put_vlq(track, kLargestDelta);
            track.insert(track.end(), {0xff, 0x01, 0x00});
            delta -= kLargestDelta;
        }
        put_vlq(track, static_cast<std::uint32_t>(delta));
        now = event.tick;
        track.push_back(event.on ? 0x90 : 0x80);
        // Data bytes must stay below 0x80 or they would read as a status; a number of 200 would go
        // out as 72.
        track.push_back(static_cast<std::uint8_t>(event.number & 0x7f));
        track.push_back(event.on ? kRecordedVelocity : 0x40);
    }
    track.insert(track.end(), {0x00, 0xff, 0x2f, 0x00});

    std::vector<std::uint8_t> file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1};
    // Completes the header, which so far holds the length 6, format 0 and one track.
    put_be(file, kTicksPerQuarter, 2);
    file.insert(file.end(), {'M', 'T', 'r', 'k'});
    // The length precedes the events in the file, hence the separate buffer for the track.
    put_be(file, track.size(), 4);
    file.insert(file.end(), track.begin(), track.end());
    return file;
}

MidiSong read_midi(std::span<const std::uint8_t> bytes)
{
    Bytes file(bytes);
    if (!file.starts_with("MThd"))
        return {MidiError::not_midi, {}};
    file.skip(4);
    const auto header_length = file.be(4);
    if (!header_length || *header_length < 6)
        return {MidiError::not_midi, {}};
    if (file.left() < *header_length)
        return {MidiError::truncated, {}};
    // These three reads cannot fail, since the header was found to have at least six bytes
    // present.
    const auto format = *file.be(2);
    const auto tracks = *file.be(2);
    const auto division = *file.be(2);
    file.skip(*header_length - 6);
    if (format > 1 || tracks == 0 || division == 0)
        return {MidiError::unsupported, {}};
    // SMPTE: frames a second (a negative byte; 29 is 29.97) and ticks a frame.
    double ticks_per_second = 0;
    if (division & 0x8000) {
        // The high byte is a negative frame rate: 0xe728 gives 25 frames of 0x28 = 40 ticks, or
        // 1000 ticks a second.
        const int frames = -static_cast<std::int8_t>(division >> 8);
        const int ticks = static_cast<int>(division & 0xff);
        if (frames <= 0 || ticks == 0)
            return {MidiError::unsupported, {}};
        ticks_per_second = (frames == 29 ? 29.97 : frames) * ticks;
    }

    std::vector<TickNote> notes;
    std::vector<TempoChange> tempi;
    std::uint64_t read = 0;
    while (read < tracks) {
        // Room for the id and the length, which lets be(4) below be used unchecked.
        if (file.left() < 8)
            return {MidiError::truncated, {}};
        const bool is_track = file.starts_with("MTrk");
        file.skip(4);
        const auto length = *file.be(4);
        if (file.left() < length)
            return {MidiError::truncated, {}};
        const auto body = file.take(static_cast<std::size_t>(length));
        if (!is_track)
            continue;
        if (const MidiError error = read_track(body, notes, tempi); error != MidiError::none)
            return {error, {}};
        // Only "MTrk" chunks count towards the header's number; the loop ends once that is reached
        // and leaves later bytes unread.
        ++read;
    }

    // Tempo changes from every track, in time order (the earlier track first
    // at one tick); notes likewise, stable so that a track's order stays.
    std::stable_sort(tempi.begin(), tempi.end(),
                     [](const TempoChange& a, const TempoChange& b) { return a.tick < b.tick; });
    std::stable_sort(notes.begin(), notes.end(),
                     [](const TickNote& a, const TickNote& b) { return a.tick < b.tick; });

    MidiSong song;
    song.notes.reserve(notes.size());
    std::size_t next_tempo = 0;
    // The tick and the time at which the current tempo began. Notes are timed from here, not from
    // the note before, so rounding does not pile up from note to note.
    std::uint64_t segment_tick = 0;
    double segment_us = 0;
    double us_per_tick = ticks_per_second > 0 ? 1e6 / ticks_per_second : 500'000.0 / division;  // 120 bpm
    for (const TickNote& note : notes) {
        if (ticks_per_second == 0) {
            // Both lists are in tick order, so next_tempo only moves forward and one pass serves
            // all notes.
            while (next_tempo < tempi.size() && tempi[next_tempo].tick <= note.tick) {
                const TempoChange& change = tempi[next_tempo++];
                // Has to use the old us_per_tick, before it is replaced below. With 100 ticks a
                // quarter at 60 bpm, a change to 120 bpm at tick 100 sets segment_us to 1,000,000
                // and the rate to 5,000, so a note at tick 200 falls at 1,500,000.
                segment_us += static_cast<double>(change.tick - segment_tick) * us_per_tick;
                segment_tick = change.tick;
                us_per_tick = static_cast<double>(change.us_per_quarter) / division;
            }
        }
        const double us = segment_us + static_cast<double>(note.tick - segment_tick) * us_per_tick;
        song.notes.push_back({clamped_us(us), note.number});
    }
    return song;
}

}  // namespace keyharp
