/*
 * Turns a key's identity into the virtual-key codes it reads as. key_codes_for makes the decision:
 * a position of 1 to 10 on the digit row settles the answer alone, and otherwise the two keysyms
 * go through vks_for_keysym. digit_row_position gives that position for callers that know a key by
 * its XKB name. The functions are pure lookups with no shared state, so they can be called in any
 * order.
 */
#include "hotkeys/key_map.h"

namespace keyharp {

using namespace keysym;

// Tries the contiguous keysym ranges first, then single symbols. Slot 1 is filled just for Shift,
// Ctrl and Alt; the Windows keys need one slot because 91 and 92 already tell left from right.
VkPair vks_for_keysym(uint32_t sym)
{
    // Both letter cases give the upper-case code: for 'q', 0x71 - 0x61 = 16, and 'A' + 16 = 81.
    if (sym >= ka && sym <= kz)
        return {static_cast<uint8_t>('A' + (sym - ka)), 0};
    if (sym >= kA && sym <= kZ)
        return {static_cast<uint8_t>('A' + (sym - kA)), 0};
    if (sym >= k0 && sym <= k9)
        return {static_cast<uint8_t>('0' + (sym - k0)), 0};
    if (sym >= kKP_0 && sym <= kKP_9)
        return {static_cast<uint8_t>(96 + (sym - kKP_0)), 0};
    // F12 is kF1 + 11, so it gives 112 + 11 = 123.
    if (sym >= kF1 && sym <= kF24)
        return {static_cast<uint8_t>(112 + (sym - kF1)), 0};

    switch (sym) {
    case kBreak: return {3, 0};
    case kBackSpace: return {8, 0};
    case kTab: case kISO_Left_Tab: case kKP_Tab: return {9, 0};
    case kClear: case kKP_Begin: return {12, 0};
    case kReturn: case kKP_Enter: return {13, 0};
    case kShift_L: return {16, 160};
    case kShift_R: return {16, 161};
    case kControl_L: return {17, 162};
    case kControl_R: return {17, 163};
    case kAlt_L: case kMeta_L: return {18, 164};
    // AltGr layouts put kISO_Level3_Shift on the right Alt key, so it shares that key's codes.
    case kAlt_R: case kMeta_R: case kISO_Level3_Shift: return {18, 165};
    case kPause: return {19, 0};
    case kCaps_Lock: return {20, 0};
    case kEscape: return {27, 0};
    case kspace: case kKP_Space: return {32, 0};
    case kPrior: case kKP_Prior: return {33, 0};
    case kNext: case kKP_Next: return {34, 0};
    case kEnd: case kKP_End: return {35, 0};
    case kHome: case kKP_Home: return {36, 0};
    case kLeft: case kKP_Left: return {37, 0};
    case kUp: case kKP_Up: return {38, 0};
    case kRight: case kKP_Right: return {39, 0};
    case kDown: case kKP_Down: return {40, 0};
    case kSelect: return {41, 0};
    case kExecute: return {43, 0};
    case kPrint: case kSys_Req: return {44, 0};
    case kInsert: case kKP_Insert: return {45, 0};
    case kDelete: case kKP_Delete: return {46, 0};
    case kHelp: return {47, 0};
    case kSuper_L: return {91, 0};
    case kSuper_R: return {92, 0};
    case kMenu: return {93, 0};
    case kXF86Sleep: return {95, 0};
    case kKP_Multiply: return {106, 0};
    case kKP_Add: return {107, 0};
    case kKP_Separator: return {108, 0};
    case kKP_Subtract: return {109, 0};
    case kKP_Decimal: return {110, 0};
    case kKP_Divide: return {111, 0};
    case kNum_Lock: return {144, 0};
    case kScroll_Lock: return {145, 0};
    case kXF86Back: return {166, 0};
    case kXF86Forward: return {167, 0};
    case kXF86Refresh: return {168, 0};
    case kXF86Stop: return {169, 0};
    case kXF86Search: return {170, 0};
    case kXF86Favorites: return {171, 0};
    case kXF86HomePage: return {172, 0};
    case kXF86AudioMute: return {173, 0};
    case kXF86AudioLowerVolume: return {174, 0};
    case kXF86AudioRaiseVolume: return {175, 0};
    case kXF86AudioNext: return {176, 0};
    case kXF86AudioPrev: return {177, 0};
    case kXF86AudioStop: return {178, 0};
    case kXF86AudioPlay: return {179, 0};
    case kXF86Mail: return {180, 0};
    case kXF86AudioMedia: return {181, 0};
    case kXF86MyComputer: return {182, 0};
    case kXF86Calculator: return {183, 0};
    // Punctuation pairs follow the US layout, so a symbol and its shifted partner share one code.
    // Keypad operators have keysyms of their own: kplus gives 187, kKP_Add gives 107.
    case ksemicolon: case kcolon: return {186, 0};
    case kequal: case kplus: return {187, 0};
    case kcomma: return {188, 0};
    case kminus: case kunderscore: return {189, 0};
    case kperiod: return {190, 0};
    case kslash: case kquestion: return {191, 0};
    case kgrave: case kasciitilde: return {192, 0};
    case kbracketleft: case kbraceleft: return {219, 0};
    case kbackslash: case kbar: return {220, 0};
    case kbracketright: case kbraceright: return {221, 0};
    case kapostrophe: case kquotedbl: return {222, 0};
    case kless: case kgreater: return {226, 0};
    default: return {0, 0};
    }
}

namespace {

// True for the keypad symbols that Num Lock switches in. Operators such as kKP_Add are left out
// because they read the same in both states.
bool is_keypad_number(uint32_t sym)
{
    return (sym >= kKP_0 && sym <= kKP_9) || sym == kKP_Decimal || sym == kKP_Separator;
}

}  // namespace

int digit_row_position(std::string_view xkb_key_name)
{
    // The length test comes first, so indexes 2 and 3 below exist. The prefix match is
    // case-sensitive.
    if (xkb_key_name.size() != 4 || xkb_key_name.substr(0, 2) != "AE")
        return kNotOnDigitRow;
    const char tens = xkb_key_name[2];
    const char units = xkb_key_name[3];
    if (tens < '0' || tens > '9' || units < '0' || units > '9')
        return kNotOnDigitRow;
    const int position = (tens - '0') * 10 + (units - '0');
    // "AE10" gives 1 * 10 + 0 = 10, while "AE00" gives 0 and "AE11" gives 11, which both fall
    // outside the row.
    return position >= 1 && position <= 10 ? position : kNotOnDigitRow;
}

KeyCodes key_codes_for(uint32_t first, uint32_t second, int digit_row_position)
{
    KeyCodes codes;
    if (digit_row_position >= 1 && digit_row_position <= 10) {
        // The remainder turns position 10 into '0' and leaves 1 to 9 as they are.
        const auto digit = static_cast<uint8_t>('0' + digit_row_position % 10);
        codes.num_lock_off = {digit, 0};
        codes.num_lock_on = codes.num_lock_off;
        return codes;
    }
    codes.num_lock_off = vks_for_keysym(first);
    // The second keysym counts only when it is a keypad number. Keypad 5 (kKP_Begin, kKP_0 + 5)
    // reads 12 with Num Lock off and 101 with it on; '-' with '_' reads 189 in both.
    codes.num_lock_on = is_keypad_number(second) ? vks_for_keysym(second) : codes.num_lock_off;
    return codes;
}

}  // namespace keyharp
