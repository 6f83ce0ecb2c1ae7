// The Windows program's entry: no arguments, no console. The DPI mode comes
// from the manifest alone: the call that sets it in code came with 10 1703,
// and importing it would keep the program from starting on earlier 10s.
#include "app/app_frame_win32.h"

#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    return keyharp::run_keyharp_win32();
}
