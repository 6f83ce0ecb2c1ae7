#pragma once
// Which Windows virtual-key codes a key reads as, from what the key is: its
// keysyms (the symbols of its first two shift levels) and whether it sits on
// the digit row. Shared by every keyboard binding, so that a key reads the
// same whichever binding reads it. No platform header: keysyms are plain
// numbers here, with the values the X protocol and xkbcommon give them.

#include <array>
#include <cstdint>
#include <string_view>

namespace keyharp {

namespace keysym {
inline constexpr uint32_t ka = 0x0061;
inline constexpr uint32_t kz = 0x007a;
inline constexpr uint32_t kA = 0x0041;
inline constexpr uint32_t kZ = 0x005a;
inline constexpr uint32_t k0 = 0x0030;
inline constexpr uint32_t k9 = 0x0039;
inline constexpr uint32_t kKP_0 = 0xffb0;
inline constexpr uint32_t kKP_9 = 0xffb9;
inline constexpr uint32_t kF1 = 0xffbe;
inline constexpr uint32_t kF24 = 0xffd5;
inline constexpr uint32_t kBreak = 0xff6b;
inline constexpr uint32_t kBackSpace = 0xff08;
inline constexpr uint32_t kTab = 0xff09;
inline constexpr uint32_t kISO_Left_Tab = 0xfe20;
inline constexpr uint32_t kKP_Tab = 0xff89;
inline constexpr uint32_t kClear = 0xff0b;
inline constexpr uint32_t kKP_Begin = 0xff9d;
inline constexpr uint32_t kReturn = 0xff0d;
inline constexpr uint32_t kKP_Enter = 0xff8d;
inline constexpr uint32_t kShift_L = 0xffe1;
inline constexpr uint32_t kShift_R = 0xffe2;
inline constexpr uint32_t kControl_L = 0xffe3;
inline constexpr uint32_t kControl_R = 0xffe4;
inline constexpr uint32_t kAlt_L = 0xffe9;
inline constexpr uint32_t kMeta_L = 0xffe7;
inline constexpr uint32_t kAlt_R = 0xffea;
inline constexpr uint32_t kMeta_R = 0xffe8;
inline constexpr uint32_t kISO_Level3_Shift = 0xfe03;
inline constexpr uint32_t kPause = 0xff13;
inline constexpr uint32_t kCaps_Lock = 0xffe5;
inline constexpr uint32_t kEscape = 0xff1b;
inline constexpr uint32_t kspace = 0x0020;
inline constexpr uint32_t kKP_Space = 0xff80;
inline constexpr uint32_t kPrior = 0xff55;
inline constexpr uint32_t kKP_Prior = 0xff9a;
inline constexpr uint32_t kNext = 0xff56;
inline constexpr uint32_t kKP_Next = 0xff9b;
inline constexpr uint32_t kEnd = 0xff57;
inline constexpr uint32_t kKP_End = 0xff9c;
inline constexpr uint32_t kHome = 0xff50;
inline constexpr uint32_t kKP_Home = 0xff95;
inline constexpr uint32_t kLeft = 0xff51;
inline constexpr uint32_t kKP_Left = 0xff96;
inline constexpr uint32_t kUp = 0xff52;
inline constexpr uint32_t kKP_Up = 0xff97;
inline constexpr uint32_t kRight = 0xff53;
inline constexpr uint32_t kKP_Right = 0xff98;
inline constexpr uint32_t kDown = 0xff54;
inline constexpr uint32_t kKP_Down = 0xff99;
inline constexpr uint32_t kSelect = 0xff60;
inline constexpr uint32_t kExecute = 0xff62;
inline constexpr uint32_t kPrint = 0xff61;
inline constexpr uint32_t kSys_Req = 0xff15;
inline constexpr uint32_t kInsert = 0xff63;
inline constexpr uint32_t kKP_Insert = 0xff9e;
inline constexpr uint32_t kDelete = 0xffff;
inline constexpr uint32_t kKP_Delete = 0xff9f;
inline constexpr uint32_t kHelp = 0xff6a;
inline constexpr uint32_t kSuper_L = 0xffeb;
inline constexpr uint32_t kSuper_R = 0xffec;
inline constexpr uint32_t kMenu = 0xff67;
inline constexpr uint32_t kKP_Multiply = 0xffaa;
inline constexpr uint32_t kKP_Add = 0xffab;
inline constexpr uint32_t kKP_Separator = 0xffac;
inline constexpr uint32_t kKP_Subtract = 0xffad;
inline constexpr uint32_t kKP_Decimal = 0xffae;
inline constexpr uint32_t kKP_Divide = 0xffaf;
inline constexpr uint32_t kNum_Lock = 0xff7f;
inline constexpr uint32_t kScroll_Lock = 0xff14;
inline constexpr uint32_t ksemicolon = 0x003b;
inline constexpr uint32_t kcolon = 0x003a;
inline constexpr uint32_t kequal = 0x003d;
inline constexpr uint32_t kplus = 0x002b;
inline constexpr uint32_t kcomma = 0x002c;
inline constexpr uint32_t kminus = 0x002d;
inline constexpr uint32_t kunderscore = 0x005f;
inline constexpr uint32_t kperiod = 0x002e;
inline constexpr uint32_t kslash = 0x002f;
inline constexpr uint32_t kquestion = 0x003f;
inline constexpr uint32_t kgrave = 0x0060;
inline constexpr uint32_t kasciitilde = 0x007e;
inline constexpr uint32_t kbracketleft = 0x005b;
inline constexpr uint32_t kbraceleft = 0x007b;
inline constexpr uint32_t kbackslash = 0x005c;
inline constexpr uint32_t kbar = 0x007c;
inline constexpr uint32_t kbracketright = 0x005d;
inline constexpr uint32_t kbraceright = 0x007d;
inline constexpr uint32_t kapostrophe = 0x0027;
inline constexpr uint32_t kquotedbl = 0x0022;
inline constexpr uint32_t kless = 0x003c;
inline constexpr uint32_t kgreater = 0x003e;
inline constexpr uint32_t kXF86Sleep = 0x1008FF2F;
inline constexpr uint32_t kXF86Back = 0x1008FF26;
inline constexpr uint32_t kXF86Forward = 0x1008FF27;
inline constexpr uint32_t kXF86Refresh = 0x1008FF29;
inline constexpr uint32_t kXF86Stop = 0x1008FF28;
inline constexpr uint32_t kXF86Search = 0x1008FF1B;
inline constexpr uint32_t kXF86Favorites = 0x1008FF30;
inline constexpr uint32_t kXF86HomePage = 0x1008FF18;
inline constexpr uint32_t kXF86AudioMute = 0x1008FF12;
inline constexpr uint32_t kXF86AudioLowerVolume = 0x1008FF11;
inline constexpr uint32_t kXF86AudioRaiseVolume = 0x1008FF13;
inline constexpr uint32_t kXF86AudioNext = 0x1008FF17;
inline constexpr uint32_t kXF86AudioPrev = 0x1008FF16;
inline constexpr uint32_t kXF86AudioStop = 0x1008FF15;
inline constexpr uint32_t kXF86AudioPlay = 0x1008FF14;
inline constexpr uint32_t kXF86Mail = 0x1008FF19;
inline constexpr uint32_t kXF86AudioMedia = 0x1008FF32;
inline constexpr uint32_t kXF86MyComputer = 0x1008FF33;
inline constexpr uint32_t kXF86Calculator = 0x1008FF1D;
}  // namespace keysym

// Up to two codes per key: the side-neutral one and, for the modifiers, the
// sided one. 0 = none.
using VkPair = std::array<uint8_t, 2>;

// What a key reads as with Num Lock off and on. Only keypad keys differ.
struct KeyCodes {
    VkPair num_lock_off{};
    VkPair num_lock_on{};
    bool operator==(const KeyCodes&) const = default;
};

// The codes of one keysym. This is the key-code list every keyboard binding
// reads by (the bindings' headers point here):
//   A-Z, either case                    65..90
//   digits, keypad digits               48..57, 96..105
//   F1-F24                              112..135
//   Break 3, BackSpace 8, Tab 9, Clear and keypad Begin 12, Enter 13,
//   Pause 19, Caps Lock 20, Esc 27, Space 32
//   Prior 33, Next 34, End 35, Home 36, Left 37, Up 38, Right 39, Down 40
//   Select 41, Execute 43, Print 44, Insert 45, Delete 46, Help 47
//   Shift, Ctrl, Alt                    side-neutral 16, 17, 18 and sided
//                                       160/161, 162/163, 164/165
//   left Windows 91, right 92, Menu 93, Sleep 95
//   keypad * + separator - . /          106..111
//   Num Lock 144, Scroll Lock 145
//   browser and media keys              166..183
//   US punctuation ; = , - . / `        186..192
//   US punctuation [ \ ] '              219..222
//   the 102nd key (< >)                 226
// {0, 0} for anything else.
VkPair vks_for_keysym(uint32_t sym);

// The digit-row keys, left to right, are positions 1..10 (the tenth holds 0);
// 0 means the key is not on the digit row.
inline constexpr int kNotOnDigitRow = 0;

// The position of an XKB key name ("AE01".."AE10") on the digit row.
int digit_row_position(std::string_view xkb_key_name);

// The codes of a key with these keysyms on its first and second level.
// A digit-row key reads as its digit (48..57) whatever the layout puts on it,
// as Windows does, so that French, Belgian and Czech users (symbols on the
// unshifted digit row) and Dvorak users reach the same keys as anyone.
// A keypad key with a number on its second level reads as that number (96..105,
// 110) with Num Lock on, and as its first level (navigation) with it off.
KeyCodes key_codes_for(uint32_t first, uint32_t second, int digit_row_position);

}  // namespace keyharp
