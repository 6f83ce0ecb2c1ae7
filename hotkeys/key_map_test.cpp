/*
 * Checks how keys are turned into codes, using tables of real layouts and single keys. One
 * parameterised suite feeds whole digit rows to key_codes_for with their positions and expects
 * digits whatever the symbols are. Another feeds keys without a position and expects the keysyms
 * to decide. A last test covers the parsing of XKB key names, which supplies those positions. To
 * cover another layout or key, add a row to the matching table.
 */
#include "hotkeys/key_map.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <ostream>
#include <cctype>
#include <string>

namespace keyharp {
namespace {

using namespace keysym;

// The first two levels of the ten digit-row keys (AE01..AE10) of a layout, as
// its XKB symbols file defines them. Latin-1 keysyms are their code points;
// Latin-2 ones (Czech) carry 0x100 and more.
struct DigitRow {
    const char* layout;
    // Index 0 is position 1 and index 9 is position 10, the key for 0. Each inner pair holds the
    // unshifted, then the shifted keysym.
    std::array<std::array<uint32_t, 2>, 10> keys;
};

// GoogleTest finds this overload by argument type and prints the layout name in failures instead
// of the raw bytes of the struct.
void PrintTo(const DigitRow& row, std::ostream* os) { *os << row.layout; }

constexpr uint32_t kSection = 0xa7;
constexpr uint32_t kEacute = 0xe9;
constexpr uint32_t kEgrave = 0xe8;
constexpr uint32_t kCcedilla = 0xe7;
constexpr uint32_t kAgrave = 0xe0;

const DigitRow kLayouts[] = {
    {"us", {{{'1', '!'}, {'2', '@'}, {'3', '#'}, {'4', '$'}, {'5', '%'},
             {'6', '^'}, {'7', '&'}, {'8', '*'}, {'9', '('}, {'0', ')'}}}},
    {"fr", {{{'&', '1'}, {kEacute, '2'}, {'"', '3'}, {'\'', '4'}, {'(', '5'},
             {'-', '6'}, {kEgrave, '7'}, {'_', '8'}, {kCcedilla, '9'}, {kAgrave, '0'}}}},
    {"be", {{{'&', '1'}, {kEacute, '2'}, {'"', '3'}, {'\'', '4'}, {'(', '5'},
             {kSection, '6'}, {kEgrave, '7'}, {'!', '8'}, {kCcedilla, '9'}, {kAgrave, '0'}}}},
    // plus, ecaron, scaron, ccaron, rcaron, zcaron, yacute, aacute, iacute, eacute
    {"cz", {{{'+', '1'}, {0x1ec, '2'}, {0x1b9, '3'}, {0x1e8, '4'}, {0x1f8, '5'},
             {0x1be, '6'}, {0xfd, '7'}, {0xe1, '8'}, {0xed, '9'}, {kEacute, '0'}}}},
    {"de", {{{'1', '!'}, {'2', '"'}, {'3', kSection}, {'4', '$'}, {'5', '%'},
             {'6', '&'}, {'7', '/'}, {'8', '('}, {'9', ')'}, {'0', '='}}}},
    {"us(dvorak)", {{{'1', '!'}, {'2', '@'}, {'3', '#'}, {'4', '$'}, {'5', '%'},
                     {'6', '^'}, {'7', '&'}, {'8', '*'}, {'9', '('}, {'0', ')'}}}},
    // Programmer Dvorak: symbols unshifted and the digits shifted out of order.
    {"us(dvp)", {{{'&', '%'}, {'[', '7'}, {'{', '5'}, {'}', '3'}, {'(', '1'},
                  {'=', '9'}, {'*', '0'}, {')', '2'}, {'+', '4'}, {']', '6'}}}},
};

class DigitRowTest : public ::testing::TestWithParam<DigitRow> {};

TEST_P(DigitRowTest, DigitRowKeysReadAsTheirDigitsWhateverTheLayoutPutsOnThem)
{
    const DigitRow& row = GetParam();
    for (int position = 1; position <= 10; ++position) {
        // Positions start at 1 and the array at 0.
        const auto& [first, second] = row.keys[static_cast<size_t>(position - 1)];
        // Computed from the position alone, so the symbols in the table can't influence the
        // expected value. Position 10 gives '0'.
        const uint8_t digit = static_cast<uint8_t>('0' + position % 10);
        const KeyCodes codes = key_codes_for(first, second, position);
        EXPECT_EQ(codes.num_lock_off, (VkPair{digit, 0})) << "position " << position;
        EXPECT_EQ(codes.num_lock_on, (VkPair{digit, 0})) << "position " << position;
    }
}

// Builds the suffix of the test name. GoogleTest refuses punctuation there, so "us(dvorak)"
// becomes "usdvorak". The results must stay unique across kLayouts.
std::string layout_name(const ::testing::TestParamInfo<DigitRow>& param_info)
{
    std::string name;
    // The cast below matters because isalnum is undefined for negative char values.
    for (const char c : std::string(param_info.param.layout))
        if (std::isalnum(static_cast<unsigned char>(c)))
            name += c;
    return name;
}

INSTANTIATE_TEST_SUITE_P(Layouts, DigitRowTest, ::testing::ValuesIn(kLayouts), layout_name);

// The same symbols off the digit row keep the mapping they always had: a
// French "-" key elsewhere is still the minus key, not a digit.
struct OtherKey {
    const char* what;
    uint32_t first;
    uint32_t second;
    KeyCodes codes;
};

void PrintTo(const OtherKey& key, std::ostream* os) { *os << key.what; }

// Expected codes for a key that Num Lock doesn't affect: the same pair in both states.
KeyCodes same(uint8_t a, uint8_t b = 0) { return {{a, b}, {a, b}}; }

// Covers letters, punctuation, keypad keys, sided modifiers and keys with no code. '&' with '1'
// above it expects 0: the first level has no mapping, and an ordinary digit on the second level is
// not a keypad number. Keypad entries spell out both states because they differ.
const OtherKey kOtherKeys[] = {
    {"French a (AD01)", 'a', 'A', same('A')},
    {"German z (AB01 on de)", 'y', 'Y', same('Y')},
    {"minus (AE11 on us)", '-', '_', same(189)},
    {"symbol with a digit above it", '&', '1', same(0)},
    {"e acute off the digit row", kEacute, 0xc9, same(0)},
    {"keypad 5", kKP_Begin, kKP_0 + 5, {{12, 0}, {101, 0}}},
    {"keypad 0", kKP_Insert, kKP_0, {{45, 0}, {96, 0}}},
    {"keypad decimal", kKP_Delete, kKP_Decimal, {{46, 0}, {110, 0}}},
    {"keypad 1", kKP_End, kKP_0 + 1, {{35, 0}, {97, 0}}},
    {"left shift", kShift_L, 0, same(16, 160)},
    {"right control", kControl_R, 0, same(17, 163)},
    {"AltGr", kISO_Level3_Shift, 0, same(18, 165)},
    {"left Windows", kSuper_L, 0, same(91)},
    {"right Windows", kSuper_R, 0, same(92)},
    {"Esc", kEscape, 0, same(27)},
    {"F12", kF1 + 11, 0, same(123)},
    {"no symbol", 0, 0, same(0)},
};

class OtherKeyTest : public ::testing::TestWithParam<OtherKey> {};

TEST_P(OtherKeyTest, ReadsByItsKeysym)
{
    const OtherKey& key = GetParam();
    // kNotOnDigitRow forces the lookup by keysym, even for symbols that some layouts put on the
    // digit row.
    EXPECT_EQ(key_codes_for(key.first, key.second, kNotOnDigitRow), key.codes);
}

// Without a name function the tests are numbered by index; the descriptions, which contain spaces,
// show up through PrintTo.
INSTANTIATE_TEST_SUITE_P(Keys, OtherKeyTest, ::testing::ValuesIn(kOtherKeys));

TEST(DigitRowPosition, OnlyAE01ToAE10AreOnTheDigitRow)
{
    EXPECT_EQ(digit_row_position("AE01"), 1);
    EXPECT_EQ(digit_row_position("AE09"), 9);
    EXPECT_EQ(digit_row_position("AE10"), 10);
    // Each name breaks one rule: a number outside 1 to 10, another prefix, a wrong length or lower
    // case.
    for (const char* name : {"AE00", "AE11", "AE12", "TLDE", "AD01", "KP1", "AE1", "AE011", "", "ae01"})
        EXPECT_EQ(digit_row_position(name), kNotOnDigitRow) << name;
}

}  // namespace
}  // namespace keyharp
