#include "ui/dpi_win32.h"

namespace keyharp {
namespace {

// Not in mingw's headers for every target version, and looked up by name
// anyway: the signatures as documented.
using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
using GetDpiForSystemFn = UINT(WINAPI*)();
using GetDpiForMonitorFn = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
constexpr int kEffectiveDpi = 0;  // MDT_EFFECTIVE_DPI

template <typename Fn>
Fn look_up(const wchar_t* dll, const char* name, bool load)
{
    HMODULE module = load ? LoadLibraryExW(dll, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32) : GetModuleHandleW(dll);
    if (module == nullptr)
        return nullptr;
    // Through void(*)(), which the compiler takes as "any function" without
    // warning of a mismatched signature.
    return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

// user32 is imported, so it is loaded; shcore is loaded once and kept.
const auto get_dpi_for_window = look_up<GetDpiForWindowFn>(L"user32.dll", "GetDpiForWindow", false);
const auto get_dpi_for_system = look_up<GetDpiForSystemFn>(L"user32.dll", "GetDpiForSystem", false);

GetDpiForMonitorFn get_dpi_for_monitor()
{
    static const auto function = look_up<GetDpiForMonitorFn>(L"shcore.dll", "GetDpiForMonitor", true);
    return function;
}

UINT screen_dpi()
{
    HDC screen = GetDC(nullptr);
    const int dpi = screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSY) : 0;
    if (screen != nullptr)
        ReleaseDC(nullptr, screen);
    return dpi > 0 ? static_cast<UINT>(dpi) : USER_DEFAULT_SCREEN_DPI;
}

}  // namespace

UINT window_dpi(HWND window)
{
    if (get_dpi_for_window != nullptr) {
        const UINT dpi = get_dpi_for_window(window);
        return dpi != 0 ? dpi : USER_DEFAULT_SCREEN_DPI;
    }
    if (const auto for_monitor = get_dpi_for_monitor()) {
        UINT x = 0;
        UINT y = 0;
        HMONITOR monitor = MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST);
        if (monitor != nullptr && SUCCEEDED(for_monitor(monitor, kEffectiveDpi, &x, &y)) && y != 0)
            return y;
    }
    return screen_dpi();
}

UINT system_dpi()
{
    if (get_dpi_for_system != nullptr) {
        const UINT dpi = get_dpi_for_system();
        return dpi != 0 ? dpi : USER_DEFAULT_SCREEN_DPI;
    }
    return screen_dpi();
}

}  // namespace keyharp
