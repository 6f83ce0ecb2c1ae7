#include "app/piano.h"

#include "hotkeys/hotkey_table.h"

#include <mutex>

namespace keyharp {
namespace {

// Never destroyed: key-handler threads may still be running when the process
// exits, and must not find the texts or their lock gone.
struct Piano {
    std::mutex lock;
    PianoTexts texts;
    PianoBindings bindings;
};

Piano& piano()
{
    static Piano* const instance = new Piano;
    return *instance;
}

void play()
{
    if (auto step = piano().bindings.process_pending_messages)
        step();
    play_note();
}

template <char Letter>
void choose_letter(int32_t)
{
    std::lock_guard guard(piano().lock);
    piano().texts.letter_marker = "0";
    piano().texts.letter.assign(1, Letter);
}

// Keypad 1 tests the letter itself, the other octave keys the marker: after
// the zero key has lengthened the letter, keypad 1 does nothing at all.
template <char Digit>
void choose_octave(int32_t)
{
    {
        std::lock_guard guard(piano().lock);
        const std::string& guard_text =
            Digit == '1' ? piano().texts.letter : piano().texts.letter_marker;
        if (guard_text.size() != 1)
            return;
        piano().texts.octave.assign(1, Digit);
    }
    play();
}

void add_zero(int32_t)
{
    {
        std::lock_guard guard(piano().lock);
        if (piano().texts.letter_marker.size() != 1)
            return;
        piano().texts.letter += '0';
    }
    play();
}

struct KeyBinding {
    int32_t code;
    HotkeyHandler handler;
};

constexpr KeyBinding piano_keys[] = {
    {49, choose_letter<'a'>},  {50, choose_letter<'b'>},  {51, choose_letter<'c'>},
    {52, choose_letter<'d'>},  {53, choose_letter<'e'>},  {54, choose_letter<'f'>},
    {55, choose_letter<'g'>},  {97, choose_octave<'1'>},  {98, choose_octave<'2'>},
    {99, choose_octave<'3'>},  {100, choose_octave<'4'>}, {101, choose_octave<'5'>},
    {102, choose_octave<'6'>}, {103, choose_octave<'7'>}, {96, add_zero},
};

}  // namespace

void set_piano_bindings(const PianoBindings& bindings)
{
    std::lock_guard guard(piano().lock);
    piano().bindings = bindings;
}

void register_piano_keys(HotkeyTable& table)
{
    for (const KeyBinding& key : piano_keys)
        table.register_hotkey(key.handler, key.code);
}

void play_note()
{
    PianoBindings bindings;
    std::string name;
    {
        std::lock_guard guard(piano().lock);
        bindings = piano().bindings;
        name = piano().texts.letter + piano().texts.octave;
    }
    if (!bindings.play)
        return;
    // The texts and the name follow the order of the presses; the read and the
    // sound need none, and a slow sample file must not hold up later notes.
    if (bindings.end_turn)
        bindings.end_turn();
    bindings.play(name);
}

PianoTexts piano_texts()
{
    std::lock_guard guard(piano().lock);
    return piano().texts;
}

void release_piano_texts()
{
    std::lock_guard guard(piano().lock);
    piano().texts = PianoTexts{};
}

}  // namespace keyharp
