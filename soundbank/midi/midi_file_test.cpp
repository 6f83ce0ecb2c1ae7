/*
 * Checks the MIDI writer against exact bytes and the reader against small files put together by
 * hand. The helpers nest: track wraps events in a chunk, cat joins it to a header, and first cuts
 * the result short for the truncation cases. The round-trip tests feed write_midi's output to
 * read_midi, and their times in microseconds are the recorded milliseconds times 1000. Failing
 * files are expected to give no notes, not even those ahead of the fault.
 */
#include "soundbank/midi/midi_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace keyharp {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Writes only the low byte of length, so it must stay below 256. The defaults make the plain
// 14-byte header.
Bytes header(int format, int tracks, int division, int length = 6)
{
    Bytes out = {'M', 'T', 'h', 'd', 0, 0, 0, static_cast<std::uint8_t>(length),
                 static_cast<std::uint8_t>(format >> 8), static_cast<std::uint8_t>(format),
                 static_cast<std::uint8_t>(tracks >> 8), static_cast<std::uint8_t>(tracks),
                 static_cast<std::uint8_t>(division >> 8), static_cast<std::uint8_t>(division)};
    // A length above 6 adds zero bytes after the division, standing for header fields the reader
    // has to step over.
    out.resize(8 + static_cast<std::size_t>(length));
    return out;
}

// claimed puts a length in the chunk that its body does not have; 0 means the body's true size. id
// needs at least four characters.
Bytes chunk(const char* id, const Bytes& body, std::size_t claimed = 0)
{
    const std::size_t length = claimed ? claimed : body.size();
    Bytes out(id, id + 4);
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(length >> shift));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

Bytes track(const Bytes& events) { return chunk("MTrk", events); }

Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

// Meant for shortening: a count above the size would add zeros instead.
Bytes first(Bytes bytes, std::size_t count)
{
    bytes.resize(count);
    return bytes;
}

// Delta 0, then the end-of-track event. In front of further events it shows that the reader stops
// there.
const Bytes kEnd = {0x00, 0xff, 0x2f, 0x00};
// 1,000,000 us a quarter (60 bpm) and 500,000 (120 bpm).
const Bytes kTempo60 = {0x00, 0xff, 0x51, 0x03, 0x0f, 0x42, 0x40};

// ---- the writer: the bytes of the track after the tempo and signature ----

Bytes written_events(const std::vector<RecordedNote>& notes)
{
    // The fixed offset holds because write_midi puts the same 37 bytes ahead of the first event
    // whatever the notes; HeaderTempoAndSignature checks them. The end-of-track event is still
    // part of the result.
    const Bytes file = write_midi(notes);
    // 14 header bytes, 8 of the track chunk's head, 7 of tempo, 8 of signature.
    return Bytes(file.begin() + 14 + 8 + 7 + 8, file.end());
}

TEST(MidiWriterTest, HeaderTempoAndSignature)
{
    // No notes at all still make a complete file, so the whole output can be compared here.
    const Bytes file = write_midi({});
    const Bytes expected = cat({header(0, 1, 1000),
                                track(cat({kTempo60, {0x00, 0xff, 0x58, 0x04, 0x04, 0x02, 0x18, 0x08}, kEnd}))});
    EXPECT_EQ(file, expected);
}

TEST(MidiWriterTest, NotesBecomeOnAndOffEvents)
{
    struct Case {
        const char* what;
        std::vector<RecordedNote> notes;
        Bytes events;  // before the end of track
    };
    // Deltas are in milliseconds, as variable-length quantities. In the overlapping case 82 2c is
    // 2 * 128 + 44 = 300, the start of note 64; 81 48 is 200, on to 500 where note 60 ends; 86 20
    // is 800, on to 1300 where note 64 ends. In the restruck case 81 7a is 250, followed by a
    // delta of 0 between the off and the new on.
    const Case cases[] = {
        {"one note sounds its sample's length", {{0, 2000, 60}},
         {0x00, 0x90, 60, 100, 0x8f, 0x50, 0x80, 60, 0x40}},
        {"notes given out of order, overlapping",
         {{300, 1000, 64}, {0, 500, 60}},
         {0x00, 0x90, 60, 100, 0x82, 0x2c, 0x90, 64, 100, 0x81, 0x48, 0x80, 60, 0x40, 0x86, 0x20, 0x80, 64, 0x40}},
        {"a note struck again ends there, then starts",
         {{0, 2000, 69}, {250, 2000, 69}},
         {0x00, 0x90, 69, 100, 0x81, 0x7a, 0x80, 69, 0x40, 0x00, 0x90, 69, 100, 0x8f, 0x50, 0x80, 69, 0x40}},
        {"a note that ends where another starts ends first",
         {{0, 100, 60}, {100, 100, 62}},
         {0x00, 0x90, 60, 100, 0x64, 0x80, 60, 0x40, 0x00, 0x90, 62, 100, 0x64, 0x80, 62, 0x40}},
        {"the same note twice at one moment is one note", {{5, 10, 60}, {5, 10, 60}},
         {0x05, 0x90, 60, 100, 0x0a, 0x80, 60, 0x40}},
        {"a note of no length still ends after it starts", {{0, 0, 60}},
         {0x00, 0x90, 60, 100, 0x01, 0x80, 60, 0x40}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(written_events(c.notes), cat({c.events, kEnd})) << c.what;
}

TEST(MidiWriterTest, AGapBeyondOneDeltaIsBridged)
{
    // The first note ends at tick 1, so the gap to the second start is 9 ticks more than one delta
    // can hold. The bridge must add no time and no note.
    const std::uint64_t later = 0x0fffffffull + 10;
    const MidiSong song = read_midi(write_midi(std::vector<RecordedNote>{{0, 1, 60}, {later, 1, 61}}));
    ASSERT_EQ(song.error, MidiError::none);
    EXPECT_EQ(song.notes, (std::vector<TimedNote>{{0, 60}, {later * 1000, 61}}));
}

TEST(MidiWriterTest, WhatIsWrittenReadsBack)
{
    std::vector<RecordedNote> notes;
    // 137 and 5000 share no factor, so the 200 starts are all different: no two notes merge and
    // the sorted order is unambiguous. The numbers run from 21 to 108.
    for (std::uint64_t i = 0; i < 200; ++i)
        notes.push_back({i * 137 % 5000, 300 + i, static_cast<std::uint8_t>(21 + i % 88)});
    const MidiSong song = read_midi(write_midi(notes));
    ASSERT_EQ(song.error, MidiError::none);
    // The expectation needs the same order as the song, which comes back by start time.
    std::stable_sort(notes.begin(), notes.end(), [](auto& a, auto& b) { return a.start_ms < b.start_ms; });
    // Fatal, because the loop below indexes both lists by the same i.
    ASSERT_EQ(song.notes.size(), notes.size());
    for (std::size_t i = 0; i < notes.size(); ++i) {
        EXPECT_EQ(song.notes[i].at_us, notes[i].start_ms * 1000) << i;
        EXPECT_EQ(song.notes[i].number, notes[i].number) << i;
    }
}

// ---- the reader ----

TEST(MidiReaderTest, Files)
{
    struct Case {
        const char* what;
        Bytes file;
        MidiError error;
        // Left empty in the failing cases, where the reader must give up the notes it had already
        // found.
        std::vector<TimedNote> notes;
    };
    // Some deltas worked out. In the first case 83 60 is 480 ticks, one quarter at the default
    // tempo, hence 500,000. In the tempo map case 100 ticks make a quarter, so tick 50 is at
    // 500,000 and tick 100 at 1,000,000; the tempo doubles there, and the next 100 ticks take only
    // 500,000. In the SMPTE case 87 68 is 1000 ticks of one millisecond, and the tempo event
    // changes nothing. The system exclusive event that is too long claims 81 00, or 128 bytes, and
    // has one.
    const Case cases[] = {
        {"format 0 at the default 120 bpm, running status, velocity 0 as an off",
         cat({header(0, 1, 480), track(cat({{0x00, 0x90, 60, 90, 0x83, 0x60, 60, 0, 0x00, 64, 80, 0x87, 0x40, 0x80, 64, 0},
                                           kEnd}))}),
         MidiError::none, {{0, 60}, {500'000, 64}}},
        {"any channel; other channel messages skipped",
         cat({header(0, 1, 1000),
              track(cat({kTempo60, {0x00, 0xc3, 5, 0x00, 0xb3, 7, 100, 0x0a, 0x9f, 21, 1, 0x00, 0xe0, 0, 64,
                                    0x00, 0xd2, 9, 0x0a, 0x95, 108, 127},
                         kEnd}))}),
         MidiError::none, {{10'000, 21}, {20'000, 108}}},
        {"format 1: the tempo map of the first track rules the others; a change halfway",
         cat({header(1, 2, 100),
              track(cat({kTempo60, {0x64, 0xff, 0x51, 0x03, 0x07, 0xa1, 0x20}, kEnd})),
              track(cat({{0x32, 0x90, 60, 64, 0x32, 0x90, 62, 64, 0x64, 0x90, 64, 64}, kEnd}))}),
         MidiError::none, {{500'000, 60}, {1'000'000, 62}, {1'500'000, 64}}},
        {"system exclusive and other meta events skipped; they end running status",
         cat({header(0, 1, 1000),
              track(cat({kTempo60, {0x00, 0x90, 60, 64, 0x00, 0xf0, 0x03, 0x7e, 0x7f, 0xf7, 0x00, 0xf7, 0x01, 0x00,
                                    0x00, 0xff, 0x03, 0x04, 'p', 'i', 'a', 'n', 0x01, 0x90, 61, 64},
                         kEnd}))}),
         MidiError::none, {{0, 60}, {1000, 61}}},
        {"chunks of other kinds skipped; a longer header read past; nothing after the end of track",
         cat({header(0, 1, 1000, 8), chunk("XFIH", {1, 2, 3}),
              track(cat({kTempo60, {0x00, 0x90, 70, 64}, kEnd, {0x00, 0x90, 71, 64}}))}),
         MidiError::none, {{0, 70}}},
        {"SMPTE division: 25 frames of 40 ticks, a millisecond a tick",
         cat({header(0, 1, 0xe728), track(cat({kTempo60, {0x00, 0x90, 60, 64, 0x87, 0x68, 0x90, 62, 64}, kEnd}))}),
         MidiError::none, {{0, 60}, {1'000'000, 62}}},
        {"no end of track: the events there are", cat({header(0, 1, 1000), track({0x00, 0x90, 60, 64})}),
         MidiError::none, {{0, 60}}},
        {"notes outside the piano are kept for the caller to count",
         cat({header(0, 1, 1000), track(cat({{0x00, 0x90, 0, 64, 0x00, 0x90, 127, 64}, kEnd}))}),
         MidiError::none, {{0, 0}, {0, 127}}},
        {"empty", {}, MidiError::not_midi, {}},
        {"a WAV file", {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E', 0, 0}, MidiError::not_midi, {}},
        {"a header too short", cat({{'M', 'T', 'h', 'd', 0, 0, 0, 5, 0, 0, 0, 1, 0}}), MidiError::not_midi, {}},
        {"cut in the header", first(header(0, 1, 96), 11), MidiError::truncated, {}},
        {"format 2", cat({header(2, 1, 96), track(kEnd)}), MidiError::unsupported, {}},
        {"no tracks", header(0, 0, 96), MidiError::unsupported, {}},
        {"division 0", cat({header(0, 1, 0), track(kEnd)}), MidiError::unsupported, {}},
        {"SMPTE with no ticks a frame", cat({header(0, 1, 0xe700), track(kEnd)}), MidiError::unsupported, {}},
        {"fewer tracks than the header says", cat({header(1, 2, 96), track(kEnd)}), MidiError::truncated, {}},
        {"a track longer than the file", cat({header(0, 1, 96), chunk("MTrk", {0x00, 0x90, 60, 64}, 100)}),
         MidiError::truncated, {}},
        {"an event cut at the track's end", cat({header(0, 1, 96), track({0x00, 0x90, 60})}), MidiError::truncated, {}},
        {"a meta event longer than its track", cat({header(0, 1, 96), track({0x00, 0xff, 0x01, 0x7f, 'a'})}),
         MidiError::truncated, {}},
        {"a system exclusive event longer than its track", cat({header(0, 1, 96), track({0x00, 0xf0, 0x81, 0x00, 1})}),
         MidiError::truncated, {}},
        {"a delta cut short", cat({header(0, 1, 96), track({0x00, 0x90, 60, 64, 0x81})}), MidiError::truncated, {}},
        {"a data byte with no status", cat({header(0, 1, 96), track({0x00, 60, 64})}), MidiError::bad_event, {}},
        {"a status byte where data belongs", cat({header(0, 1, 96), track({0x00, 0x90, 0x90, 64})}),
         MidiError::bad_event, {}},
        {"a delta of five bytes", cat({header(0, 1, 96), track({0x81, 0x81, 0x81, 0x81, 0x01, 0x90, 60, 64})}),
         MidiError::bad_event, {}},
        {"a system common message", cat({header(0, 1, 96), track({0x00, 0xf2, 0x01, 0x02})}), MidiError::bad_event,
         {}},
    };
    for (const Case& c : cases) {
        const MidiSong song = read_midi(c.file);
        // Neither check is fatal, so a wrong error code still shows the notes that came with it,
        // and the remaining cases run.
        EXPECT_EQ(song.error, c.error) << c.what;
        EXPECT_EQ(song.notes, c.notes) << c.what;
    }
}

TEST(MidiReaderTest, TimesPastAYearAreClamped)
{
    // Tempo at its largest, a delta at its largest, a thousand times over.
    Bytes events = {0x00, 0xff, 0x51, 0x03, 0xff, 0xff, 0xff};
    // Each round is a delta of 268,435,455 ticks followed by an empty text event to carry it. At
    // 16,777,215 microseconds a tick that is about 4.5e15, so a single round is already past the
    // limit of about 3.16e13.
    for (int i = 0; i < 1000; ++i)
        events.insert(events.end(), {0xff, 0xff, 0xff, 0x7f, 0xff, 0x01, 0x00});
    events.insert(events.end(), {0x00, 0x90, 60, 64});
    // A division of 1 makes a tick a whole quarter, the longest a tick can be at a given tempo.
    const MidiSong song = read_midi(cat({header(0, 1, 1), track(events)}));
    ASSERT_EQ(song.error, MidiError::none);
    ASSERT_EQ(song.notes.size(), 1u);
    // An exact comparison works, as the limit is a whole number small enough for a double to hold
    // without rounding.
    EXPECT_EQ(song.notes[0].at_us, static_cast<std::uint64_t>(366.0 * 24 * 3600 * 1e6));
}

}  // namespace
}  // namespace keyharp
