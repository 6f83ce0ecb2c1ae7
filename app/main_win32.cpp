// The Windows program's entry: no arguments, no console. The DPI mode comes
// from the manifest alone: the call that sets it in code came with 10 1703,
// and importing it would keep the program from starting on earlier 10s.
#include "app/app_frame_win32.h"
#include "app/single_instance.h"

#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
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
