// The Windows program's entry: no console. The DPI mode comes from the
// manifest alone: the call that sets it in code came with 10 1703, and
// importing it would keep the program from starting on earlier 10s.
//
// The options are Linux's: --record FILE.mid and --play FILE.mid (also as
// --record=FILE.mid); anything else is ignored, so that a shortcut with
// arguments of its own still starts the program.
#include "app/app_frame_win32.h"
#include "app/session_files.h"
#include "app/single_instance.h"
#include "base/utf16_win32.h"
#include "soundbank/bank/sound_bank.h"

#include <windows.h>
#include <shellapi.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace {

// The value of --name given as "--name value" or "--name=value" at argument i.
bool take_option(const std::wstring& name, LPWSTR* args, int count, int& i, std::string& value)
{
    const std::wstring arg = args[i];
    const std::wstring joined = name + L"=";
    std::wstring wide;
    if (arg == name && i + 1 < count)
        wide = args[++i];
    else if (arg.rfind(joined, 0) == 0)
        wide = arg.substr(joined.size());
    else
        return false;
    value = keyharp::to_utf8(wide).value_or(std::string());
    return true;
}

keyharp::SessionFiles session_files()
{
    keyharp::SessionFiles files;
    int count = 0;
    LPWSTR* args = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!args)
        return files;
    for (int i = 1; i < count; ++i)
        take_option(L"--record", args, count, i, files.record) || take_option(L"--play", args, count, i, files.play);
    LocalFree(args);
    return files;
}

// A window program has no console of its own: its lines go to the console
// it was started from, when there is one and stderr leads nowhere else.
void lines_to_parent_console()
{
    const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    if ((err == nullptr || err == INVALID_HANDLE_VALUE) && AttachConsole(ATTACH_PARENT_PROCESS)) {
        if (std::freopen("CONOUT$", "w", stderr) == nullptr) {
            // No console after all: the lines go nowhere, and the program
            // runs on without them.
        }
    }
}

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
    const keyharp::SessionFiles files = session_files();
    if (!files.record.empty() || !files.play.empty())
        lines_to_parent_console();
    // Before anything is written: a second Keyharp would play every note
    // twice and remove the samples under the first. The first holds its
    // claim until it returns.
    auto instance = keyharp::SingleInstance::create();
    if (instance && !instance->first()) {
        if (instance->bring_first_forward())
            return 0;
        // No window to bring forward: the running one may be closing. Once
        // it is gone, this start runs.
        instance = keyharp::claim_when_free(std::move(instance), std::chrono::seconds(5));
        if (instance && !instance->first()) {
            tell_not_reached();
            return 0;
        }
    }
    // The claim above covers this session; the desktop's sound folder may be
    // shared wider (another session, a desktop on a share that two machines
    // use). Whoever holds that plays from it; its window is out of reach.
    if (keyharp::claim_sound_folder() == keyharp::FolderClaim::taken) {
        tell_not_reached();
        return 0;
    }
    // Before the window: a file to record to that cannot be written, or one
    // to play that is not a MIDI file, is told now, and nothing starts.
    if (!keyharp::open_session_files(files))
        return 1;
    return keyharp::run_keyharp();
}
