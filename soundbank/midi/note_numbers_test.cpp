#include "soundbank/midi/note_numbers.h"

#include "soundbank/bank/sound_bank.h"

#include <gtest/gtest.h>

namespace keyharp {
namespace {

TEST(NoteNumbersTest, NamesAndNumbers)
{
    struct Case {
        const char* name;
        std::optional<int> number;
    };
    const Case cases[] = {
        {"a0", 21}, {"a0m", 22}, {"b0", 23}, {"c1", 24},  {"c4", 60},  {"c4m", 61},  {"d4", 62},
        {"e4", 64}, {"f4", 65},  {"f4m", 66}, {"g4m", 68}, {"a4", 69}, {"b7", 107}, {"c8", 108},
        // no such sample: outside a0..c8, a sharp B or E, or not a name at all
        {"g0", std::nullopt}, {"c8m", std::nullopt}, {"d8", std::nullopt}, {"e4m", std::nullopt},
        {"b3m", std::nullopt}, {"c4x", std::nullopt}, {"h4", std::nullopt}, {"c", std::nullopt},
        {"", std::nullopt}, {"a05", std::nullopt}, {"C4", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(note_number(c.name), c.number) << c.name;
        if (c.number) {
            EXPECT_EQ(sample_name_of(*c.number), c.name) << *c.number;
        }
    }
    EXPECT_EQ(sample_name_of(20), "");
    EXPECT_EQ(sample_name_of(109), "");
}

// Every sample of the bank has its own number, and the 88 fill a0..c8 in
// the bank's order of pitch.
TEST(NoteNumbersTest, TheBankIsTheEightyEightKeysInOrder)
{
    int expected = kLowestNote;
    for (const std::string_view name : sample_names()) {
        EXPECT_EQ(note_number(name), expected) << name;
        EXPECT_EQ(sample_name_of(expected), name);
        ++expected;
    }
    EXPECT_EQ(expected, kHighestNote + 1);
}

}  // namespace
}  // namespace keyharp
