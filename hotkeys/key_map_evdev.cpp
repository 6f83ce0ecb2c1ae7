/*
 * Translates a kernel key code into virtual-key codes by treating the key as if it sat on a US
 * keyboard. us_levels supplies the two keysyms and evdev_digit_row_position the place on the digit
 * row; evdev_key_codes feeds both to key_codes_for, which makes the final choice. The digit row is
 * absent from the keysym tables because its position alone decides the result.
 */
#include "hotkeys/key_map_evdev.h"

#include <linux/input-event-codes.h>

#include <cstdint>
#include <utility>

namespace keyharp {
namespace {

using namespace keysym;

// The first two levels of each key of a US keyboard, by kernel key code.
struct Levels {
    uint32_t first = 0;
    // Stays 0 where an entry gives one symbol. That is harmless, since 0 is not a keypad number
    // and key_codes_for then uses the first level for both Num Lock states.
    uint32_t second = 0;
};

// Searches the letters, then the function-key ranges, then the switch. KEY_1 to KEY_0 match none
// of them and return zeros.
Levels us_levels(unsigned code)
{
    // Kernel letter codes follow the physical rows rather than the alphabet, so they can't be
    // computed from the letter and are listed in pairs.
    static constexpr std::pair<unsigned, char> kLetters[] = {
        {KEY_Q, 'q'}, {KEY_W, 'w'}, {KEY_E, 'e'}, {KEY_R, 'r'}, {KEY_T, 't'}, {KEY_Y, 'y'},
        {KEY_U, 'u'}, {KEY_I, 'i'}, {KEY_O, 'o'}, {KEY_P, 'p'}, {KEY_A, 'a'}, {KEY_S, 's'},
        {KEY_D, 'd'}, {KEY_F, 'f'}, {KEY_G, 'g'}, {KEY_H, 'h'}, {KEY_J, 'j'}, {KEY_K, 'k'},
        {KEY_L, 'l'}, {KEY_Z, 'z'}, {KEY_X, 'x'}, {KEY_C, 'c'}, {KEY_V, 'v'}, {KEY_B, 'b'},
        {KEY_N, 'n'}, {KEY_M, 'm'}};
    for (const auto& [key, letter] : kLetters)
        if (key == code)
            return {static_cast<uint32_t>(letter), static_cast<uint32_t>(letter - 'a' + 'A')};
    // The kernel numbers F1 to F10 in one run and F13 to F24 in another, with F11 and F12 apart
    // from both, hence two ranges here and two cases in the switch.
    if (code >= KEY_F1 && code <= KEY_F10)
        return {kF1 + (code - KEY_F1)};
    // KEY_F13 gives kF1 + 12, which vks_for_keysym turns into 112 + 12 = 124.
    if (code >= KEY_F13 && code <= KEY_F24)
        return {kF1 + 12 + (code - KEY_F13)};

    switch (code) {
    case KEY_F11: return {kF1 + 10};
    case KEY_F12: return {kF1 + 11};
    case KEY_ESC: return {kEscape};
    case KEY_MINUS: return {kminus, kunderscore};
    case KEY_EQUAL: return {kequal, kplus};
    case KEY_BACKSPACE: return {kBackSpace};
    case KEY_TAB: return {kTab, kISO_Left_Tab};
    case KEY_LEFTBRACE: return {kbracketleft, kbraceleft};
    case KEY_RIGHTBRACE: return {kbracketright, kbraceright};
    case KEY_ENTER: return {kReturn};
    case KEY_LEFTCTRL: return {kControl_L};
    case KEY_SEMICOLON: return {ksemicolon, kcolon};
    case KEY_APOSTROPHE: return {kapostrophe, kquotedbl};
    case KEY_GRAVE: return {kgrave, kasciitilde};
    case KEY_LEFTSHIFT: return {kShift_L};
    case KEY_BACKSLASH: return {kbackslash, kbar};
    // The first level decides: this key reads as 188. Looked up alone, kless would give 226, the
    // code of the 102nd key.
    case KEY_COMMA: return {kcomma, kless};
    case KEY_DOT: return {kperiod, kgreater};
    case KEY_SLASH: return {kslash, kquestion};
    case KEY_RIGHTSHIFT: return {kShift_R};
    case KEY_KPASTERISK: return {kKP_Multiply};
    case KEY_LEFTALT: return {kAlt_L, kMeta_L};
    case KEY_SPACE: return {kspace};
    case KEY_CAPSLOCK: return {kCaps_Lock};
    case KEY_NUMLOCK: return {kNum_Lock};
    case KEY_SCROLLLOCK: return {kScroll_Lock};
    // Keypad digits carry navigation first and the number second, the order key_codes_for expects.
    // KEY_KP7 reads as Home (36) with Num Lock off and as 96 + 7 = 103 with it on.
    case KEY_KP7: return {kKP_Home, kKP_0 + 7};
    case KEY_KP8: return {kKP_Up, kKP_0 + 8};
    case KEY_KP9: return {kKP_Prior, kKP_0 + 9};
    case KEY_KPMINUS: return {kKP_Subtract};
    case KEY_KP4: return {kKP_Left, kKP_0 + 4};
    case KEY_KP5: return {kKP_Begin, kKP_0 + 5};
    case KEY_KP6: return {kKP_Right, kKP_0 + 6};
    case KEY_KPPLUS: return {kKP_Add};
    case KEY_KP1: return {kKP_End, kKP_0 + 1};
    case KEY_KP2: return {kKP_Down, kKP_0 + 2};
    case KEY_KP3: return {kKP_Next, kKP_0 + 3};
    case KEY_KP0: return {kKP_Insert, kKP_0};
    case KEY_KPDOT: return {kKP_Delete, kKP_Decimal};
    case KEY_102ND: return {kless, kgreater};
    case KEY_KPENTER: return {kKP_Enter};
    case KEY_RIGHTCTRL: return {kControl_R};
    case KEY_KPSLASH: return {kKP_Divide};
    case KEY_SYSRQ: return {kPrint, kSys_Req};
    case KEY_RIGHTALT: return {kAlt_R, kMeta_R};
    case KEY_HOME: return {kHome};
    case KEY_UP: return {kUp};
    case KEY_PAGEUP: return {kPrior};
    case KEY_LEFT: return {kLeft};
    case KEY_RIGHT: return {kRight};
    case KEY_END: return {kEnd};
    case KEY_DOWN: return {kDown};
    case KEY_PAGEDOWN: return {kNext};
    case KEY_INSERT: return {kInsert};
    case KEY_DELETE: return {kDelete};
    case KEY_MUTE: return {kXF86AudioMute};
    case KEY_VOLUMEDOWN: return {kXF86AudioLowerVolume};
    case KEY_VOLUMEUP: return {kXF86AudioRaiseVolume};
    // The separator is on the first level, so the key reads 108 whatever Num Lock says.
    case KEY_KPCOMMA: return {kKP_Separator};
    // kBreak on the second level has no effect on the result, so the key reads as 19 and not as 3.
    case KEY_PAUSE: return {kPause, kBreak};
    case KEY_LEFTMETA: return {kSuper_L};
    case KEY_RIGHTMETA: return {kSuper_R};
    case KEY_COMPOSE: return {kMenu};
    case KEY_STOP: return {kXF86Stop};
    case KEY_HELP: return {kHelp};
    case KEY_CALC: return {kXF86Calculator};
    case KEY_SLEEP: return {kXF86Sleep};
    case KEY_COMPUTER: return {kXF86MyComputer};
    case KEY_MAIL: return {kXF86Mail};
    case KEY_BOOKMARKS: return {kXF86Favorites};
    case KEY_BACK: return {kXF86Back};
    case KEY_FORWARD: return {kXF86Forward};
    case KEY_NEXTSONG: return {kXF86AudioNext};
    case KEY_PLAYPAUSE: return {kXF86AudioPlay};
    case KEY_PREVIOUSSONG: return {kXF86AudioPrev};
    case KEY_STOPCD: return {kXF86AudioStop};
    case KEY_HOMEPAGE: return {kXF86HomePage};
    case KEY_REFRESH: return {kXF86Refresh};
    case KEY_SEARCH: return {kXF86Search};
    case KEY_MEDIA: return {kXF86AudioMedia};
    // An unlisted key gets two zero keysyms, which end as {0, 0} in both Num Lock states unless it
    // is on the digit row.
    default: return {};
    }
}

// Relies on KEY_0 following KEY_9 in the kernel's numbering: KEY_1 gives position 1 and KEY_0
// gives 10, the place of the digit 0.
int evdev_digit_row_position(unsigned code)
{
    // KEY_1..KEY_9 then KEY_0, in a row of their own.
    if (code >= KEY_1 && code <= KEY_0)
        return static_cast<int>(code - KEY_1) + 1;
    return kNotOnDigitRow;
}

}  // namespace

KeyCodes evdev_key_codes(unsigned code)
{
    const Levels levels = us_levels(code);
    // The position is passed along with the levels because it overrides them. KEY_3 has levels {0,
    // 0} but position 3, so it reads as '3' (51).
    return key_codes_for(levels.first, levels.second, evdev_digit_row_position(code));
}

}  // namespace keyharp
