// OwnedHandle's moves, reset, release and close, with a fake kind of handle
// that records what is given back.
#include "base/owned_handle.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace keyharp {
namespace {

// Handles are positive numbers; 0 is none and negative ones are the
// system's ways of saying failure. Giving back 13 fails.
struct CountingTraits {
    using Handle = int;
    static inline std::vector<int> closed;
    static int none() { return 0; }
    static bool valid(int handle) { return handle > 0; }
    static bool close(int handle)
    {
        closed.push_back(handle);
        return handle != 13;
    }
};

using Owned = OwnedHandle<CountingTraits>;

struct Case {
    std::string name;
    // Runs the steps, checking what it can see on the way; returns what is
    // held at the end by the owner that outlives the steps (0 for none).
    std::function<int(Owned& kept)> steps;
    std::vector<int> closed_before_end;  // given back while kept still lives
    std::vector<int> closed_in_all;      // after kept is gone too
};

const Case kCases[] = {
    {"an owner gives back what it holds when it goes",
     [](Owned& kept) {
         kept = Owned(3);
         { Owned inner(4); }
         return kept.get();
     },
     {4}, {4, 3}},
    {"an empty owner and one given a failure give back nothing",
     [](Owned& kept) {
         Owned empty;
         Owned failed(-1);
         EXPECT_FALSE(empty);
         EXPECT_FALSE(failed);
         EXPECT_EQ(failed.get(), 0);
         return kept.get();
     },
     {}, {}},
    {"a move leaves the source empty and the handle is given back once",
     [](Owned& kept) {
         Owned source(5);
         Owned moved(std::move(source));
         EXPECT_FALSE(source);
         EXPECT_EQ(moved.get(), 5);
         kept = std::move(moved);
         EXPECT_FALSE(moved);
         return kept.get();
     },
     {}, {5}},
    {"a move onto an owner gives back the handle it held first",
     [](Owned& kept) {
         kept = Owned(6);
         Owned other(7);
         kept = std::move(other);
         EXPECT_EQ(CountingTraits::closed, std::vector<int>{6});
         return kept.get();
     },
     {6}, {6, 7}},
    {"a move onto itself keeps the handle",
     [](Owned& kept) {
         kept = Owned(8);
         Owned& same = kept;
         kept = std::move(same);
         return kept.get();
     },
     {}, {8}},
    {"reset gives back the old handle and holds the new one",
     [](Owned& kept) {
         kept = Owned(9);
         kept.reset(10);
         EXPECT_EQ(CountingTraits::closed, std::vector<int>{9});
         kept.reset(-2);
         EXPECT_FALSE(kept);
         kept.reset(11);
         return kept.get();
     },
     {9, 10}, {9, 10, 11}},
    {"release hands the handle over without giving it back",
     [](Owned& kept) {
         Owned owner(12);
         EXPECT_EQ(owner.release(), 12);
         EXPECT_FALSE(owner);
         EXPECT_EQ(owner.release(), 0);
         return kept.get();
     },
     {}, {}},
    {"close gives back now, says whether that worked, and only once",
     [](Owned& kept) {
         Owned good(14);
         EXPECT_TRUE(good.close());
         EXPECT_FALSE(good);
         EXPECT_FALSE(good.close());
         Owned bad(13);
         EXPECT_FALSE(bad.close());
         EXPECT_FALSE(bad);
         return kept.get();
     },
     {14, 13}, {14, 13}},
};

TEST(OwnedHandleTest, GivesBackEachHandleOnceAndOnlyWhatItHolds)
{
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        CountingTraits::closed.clear();
        {
            Owned kept;
            const int held = c.steps(kept);
            EXPECT_EQ(CountingTraits::closed, c.closed_before_end);
            EXPECT_EQ(static_cast<bool>(kept), held != 0);
        }
        EXPECT_EQ(CountingTraits::closed, c.closed_in_all);
    }
}

}  // namespace
}  // namespace keyharp
