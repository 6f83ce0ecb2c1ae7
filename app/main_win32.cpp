// The Windows program's entry: no arguments, no console. The DPI mode comes
// from the manifest alone: the call that sets it in code came with 10 1703,
// and importing it would keep the program from starting on earlier 10s.
#include "app/app_frame_win32.h"
#include "app/single_instance.h"
#include "base/utf16_win32.h"
#include "soundbank/bank/sound_bank.h"

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

namespace {

// Without a console, the line a later start would print goes in a box: the
// user who started it would otherwise see nothing happen.
void tell_not_reached()
{
    // The line's "keyharp: " says who speaks on a terminal; the box's title
    // says it here.
    std::string note = keyharp::second_start_note(false, false);
    while (!note.empty() && note.back() == '\n')
        note.pop_back();
    if (constexpr std::string_view who = "keyharp: "; note.starts_with(who))
        note.erase(0, who.size());
    if (const std::optional<std::wstring> wide = keyharp::to_utf16(note))
        MessageBoxW(nullptr, wide->c_str(), L"Keyharp", MB_OK | MB_ICONINFORMATION);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    // Before anything is written: a second Keyharp would play every note
    // twice and remove the samples under the first. The first holds its
    // claim until it returns.
    const auto instance = keyharp::SingleInstance::create();
    if (instance && !instance->first()) {
        if (!instance->bring_first_forward())
            tell_not_reached();
        return 0;
    }
    // The claim above covers this session; the desktop's sound folder may be
    // shared wider (another session, a desktop on a share that two machines
    // use). Whoever holds that plays from it; its window is out of reach.
    if (keyharp::claim_sound_folder() == keyharp::FolderClaim::taken) {
        tell_not_reached();
        return 0;
    }
    return keyharp::run_keyharp_win32();
}
