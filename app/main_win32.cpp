// The Windows program's entry: no console. The DPI mode comes from the
// manifest alone: the call that sets it in code came with 10 1703, and
// importing it would keep the program from starting on earlier 10s.
//
// The options are Linux's: --record FILE.mid and --play FILE.mid (also as
// --record=FILE.mid); anything else is left alone, as ever.
#include "app/app_frame_win32.h"
#include "app/session_files.h"
#include "app/single_instance.h"
#include "base/utf16_win32.h"

#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <string>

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
            // No console after all: the lines go nowhere, as before.
        }
    }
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
    const auto instance = keyharp::SingleInstance::create();
    if (instance && !instance->first()) {
        instance->bring_first_forward();
        return 0;
    }
    // Before the window: a file to record to that cannot be written, or one
    // to play that is not a MIDI file, is told now, and nothing starts.
    if (!keyharp::open_session_files(files))
        return 1;
    return keyharp::run_keyharp_win32();
}
