// The Windows program's entry: no arguments, no console.
#include "app/app_frame_win32.h"
#include "app/single_instance.h"

#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    // The manifest says so too; this covers a copy started without it.
    SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    // Before anything is written: a second Keyharp would play every note
    // twice and remove the samples under the first. The first holds its
    // claim until it returns.
    const auto instance = keyharp::SingleInstance::create();
    if (instance && !instance->first()) {
        instance->bring_first_forward();
        return 0;
    }
    return keyharp::run_keyharp_win32();
}
