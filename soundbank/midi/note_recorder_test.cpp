/*
 * Checks the recorder on one thread for order, rounding and overflow, then under eight writers
 * whose start times encode which thread wrote each note.
 */
#include "soundbank/midi/note_recorder.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

namespace keyharp {
namespace {

TEST(NoteRecorderTest, NotesFromTheFirstInOrderOfStartToTheNearestMillisecond)
{
    NoteRecorder recorder(8);
    const std::int64_t origin = 5'000'000'000;
    // Recorded first but starting last, so the expected list holds only if notes() sorts before it
    // takes the zero point.
    EXPECT_TRUE(recorder.record(origin + 250'400'000, 900, 62));
    EXPECT_TRUE(recorder.record(origin, 1200, 60));
    EXPECT_TRUE(recorder.record(origin + 99'600'000, 800, 64));
    EXPECT_EQ(recorder.notes(), (std::vector<RecordedNote>{{0, 1200, 60}, {100, 800, 64}, {250, 900, 62}}));
    EXPECT_EQ(recorder.dropped(), 0u);
}

TEST(NoteRecorderTest, NothingRecordedIsNoNotes)
{
    const NoteRecorder recorder(4);
    EXPECT_TRUE(recorder.notes().empty());
}

TEST(NoteRecorderTest, AFullBufferDropsAndCounts)
{
    NoteRecorder recorder(2);
    EXPECT_TRUE(recorder.record(0, 1, 60));
    EXPECT_TRUE(recorder.record(1'000'000, 1, 61));
    // Refused calls still advance the counter: four calls on two slots leave 4 - 2 = 2 dropped.
    EXPECT_FALSE(recorder.record(2'000'000, 1, 62));
    EXPECT_FALSE(recorder.record(3'000'000, 1, 63));
    EXPECT_EQ(recorder.notes().size(), 2u);
    EXPECT_EQ(recorder.dropped(), 2u);
}

// Many threads at once, as key handlers run: every note is kept once.
TEST(NoteRecorderTest, ThreadsAtOnceLoseNothing)
{
    constexpr int kThreads = 8;
    constexpr int kEach = 2000;
    // Exactly one slot per note, 16000 in all, so no claim may be wasted.
    NoteRecorder recorder(kThreads * kEach);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&recorder, t] {
            // Each start is a different millisecond from 0 to 15999: thread 3 at i = 2 writes 2 *
            // 8 + 3 = 19.
            for (int i = 0; i < kEach; ++i)
                recorder.record(static_cast<std::int64_t>(i * kThreads + t) * 1'000'000, static_cast<std::uint32_t>(t),
                                static_cast<std::uint8_t>(21 + t));
        });
    for (auto& thread : threads)
        thread.join();
    const auto notes = recorder.notes();
    ASSERT_EQ(notes.size(), static_cast<std::size_t>(kThreads * kEach));
    // Once sorted, the index equals the start, and its remainder by 8 names the thread: note 19
    // has number 24 and length 3.
    for (std::size_t i = 0; i < notes.size(); ++i) {
        EXPECT_EQ(notes[i].start_ms, i);
        EXPECT_EQ(notes[i].number, 21 + i % kThreads);
        EXPECT_EQ(notes[i].length_ms, i % kThreads);
    }
}

}  // namespace
}  // namespace keyharp
