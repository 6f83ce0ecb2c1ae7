#!/usr/bin/env python3
"""What a built keyharp.exe declares, read from the file itself.

  keyharp_exe_check.py imports PROGRAM.exe...
      every imported function is one Windows has had since the oldest
      version Keyharp claims (MINIMUM below; the README's Windows section
      says the same), and every DLL is Windows' own.
  keyharp_exe_check.py resources VERSION PROGRAM.exe...
      the version strings (names and VERSION), the manifest (no elevation,
      Windows 10/11, long paths, per-monitor DPI) and the icon's sizes.

A function that is missing from the table below fails too: look up the
Windows version that brought it and add it."""

import os
import sys
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import pe_image as pe  # noqa: E402

RELEASES = ["2000", "xp", "vista", "7", "8", "8.1", "10 1507", "10 1511", "10 1607", "10 1703", "10 1709",
            "10 1803", "10 1809", "11"]
MINIMUM = "10 1507"


def since(release, names):
    return {name: release for name in names.split()}


# The Windows release that brought each function the programs import. Newer
# ones (GetDpiForWindow 10 1607, SetProcessDpiAwarenessContext 10 1703,
# SetProcessInformation 8) are looked up at run time instead.
FUNCTIONS = {
    "kernel32.dll": {
        **since("2000", """
            AddVectoredExceptionHandler CloseHandle CreateDirectoryW CreateEventA CreateEventW CreateFileW
            CreateThread
            CreateSemaphoreA DeleteCriticalSection DeleteFileW DuplicateHandle EnterCriticalSection
            FileTimeToSystemTime FindClose FindFirstFileW FindResourceW FormatMessageA FreeLibrary
            GetCurrentProcess GetCurrentProcessId GetCurrentThread GetCurrentThreadId GetFileAttributesW
            GetFileSizeEx GetFileType GetHandleInformation GetLastError GetModuleFileNameW GetModuleHandleA
            GetModuleHandleW GetProcAddress GetProcessAffinityMask GetProcessTimes GetStartupInfoW
            GetSystemTimeAdjustment GetSystemTimeAsFileTime GetTempPathW GetThreadContext GetThreadPriority
            GetThreadTimes InitializeCriticalSection IsDBCSLeadByteEx IsDebuggerPresent LeaveCriticalSection
            LoadLibraryA LoadLibraryExW LoadLibraryW LoadResource LocalFree LockResource MoveFileExW MulDiv
            MultiByteToWideChar OpenProcess OutputDebugStringA QueryPerformanceCounter
            QueryPerformanceFrequency RaiseException ReadFile ReleaseSemaphore RemoveDirectoryW
            RemoveVectoredExceptionHandler ResetEvent ResumeThread SetCurrentDirectoryW SetEvent SetLastError
            SetProcessAffinityMask SetSystemTime SetThreadContext SetThreadPriority SetUnhandledExceptionFilter
            SizeofResource Sleep SuspendThread TlsAlloc TlsFree TlsGetValue TlsSetValue TryEnterCriticalSection
            VirtualProtect VirtualQuery WaitForMultipleObjects WaitForSingleObject WideCharToMultiByte WriteFile
            """),
        # The 64-bit exception and unwind support the compiler's run time uses.
        **since("xp", "RtlCaptureContext RtlLookupFunctionEntry RtlUnwindEx RtlVirtualUnwind __C_specific_handler"),
        **since("2000", "CreateMutexW FindNextFileW GetFileInformationByHandle GetVolumePathNameW"),
        # The command line's options, and the console their lines go to.
        **since("2000", "GetCommandLineW GetStdHandle"),
        **since("xp", "AttachConsole"),
        **since("vista", """
            AcquireSRWLockExclusive AcquireSRWLockShared ReleaseSRWLockExclusive ReleaseSRWLockShared
            CompareStringOrdinal GetFileInformationByHandleEx GetFinalPathNameByHandleW GetTickCount64
            SetFileInformationByHandle GetUserPreferredUILanguages
            """),
        **since("8", "SetProcessInformation"),
    },
    "user32.dll": {
        **since("2000", """
            BeginPaint CreateWindowExW DefWindowProcW DeleteMenu DestroyWindow DispatchMessageW DrawTextW
            EndPaint FillRect GetAsyncKeyState GetClientRect GetDC GetKeyState GetMessageW GetParent
            GetSystemMenu GetSystemMetrics GetWindowLongPtrW GetWindowLongW GetWindowRect GetWindowTextLengthW
            GetWindowTextW InvalidateRect IsChild KillTimer LoadCursorW LoadImageW MapWindowPoints
            MonitorFromWindow PeekMessageW PostMessageW PostQuitMessage RedrawWindow RegisterClassExW ReleaseDC SendMessageW
            SetFocus SetForegroundWindow SetTimer SetWindowLongPtrW SetWindowLongW SetWindowPos ShowWindow
            TranslateMessage UpdateWindow
            """),
        **since("2000", "CallWindowProcW FindWindowW IsIconic MessageBoxW ShowWindowAsync"),
        **since("8", "SetCoalescableTimer"),
        **since("10 1607", "GetDpiForSystem GetDpiForWindow AdjustWindowRectExForDpi"),
        **since("10 1703", "SetProcessDpiAwarenessContext"),
    },
    "gdi32.dll": since("2000", """
        CreateFontIndirectW CreateFontW DeleteObject EnumFontFamiliesExW GetDeviceCaps GetObjectW GetStockObject
        SelectObject SetBkColor SetBkMode SetTextColor
        """),
    "ole32.dll": since("2000", "CoCreateInstance CoInitializeEx CoTaskMemFree CoUninitialize"),
    "shell32.dll": {**since("vista", "SHGetKnownFolderPath"), **since("2000", "CommandLineToArgvW")},
    "winmm.dll": since("2000", "timeBeginPeriod timeEndPeriod"),
    "avrt.dll": since("vista", "AvRevertMmThreadCharacteristics AvSetMmThreadCharacteristicsW"),
}
# The C run time mingw links against is Windows' own msvcrt.dll, whose
# functions every release since 2000 has.
WHOLE_DLLS = {"msvcrt.dll": "2000"}


def check_imports(path):
    faults = []
    allowed = RELEASES.index(MINIMUM)
    for dll, functions in pe.PeImage(path).imports().items():
        if dll in WHOLE_DLLS:
            continue
        table = FUNCTIONS.get(dll)
        if table is None:
            faults.append(f"{dll}: not a DLL of Windows' own that this table knows")
            continue
        for function in functions:
            release = table.get(function)
            if release is None:
                faults.append(f"{dll}!{function}: not in the table; add the release that brought it")
            elif RELEASES.index(release) > allowed:
                faults.append(f"{dll}!{function}: needs Windows {release}, newer than {MINIMUM}")
    return faults


WIN10_ID = "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"
ICON_SIZES = [16, 20, 24, 32, 40, 48, 64, 256]


def check_resources(version, path):
    faults = []
    resources = pe.PeImage(path).resources()
    for kind, name in ((pe.RT_VERSION, "version"), (pe.RT_MANIFEST, "manifest"), (pe.RT_GROUP_ICON, "icon")):
        if kind not in resources:
            faults.append(f"no {name} resource")
    if faults:
        return faults

    strings, fixed = pe.version_strings(pe.first(resources[pe.RT_VERSION]))
    wanted = {"ProductName": "Keyharp", "FileVersion": version, "ProductVersion": version,
              "OriginalFilename": "keyharp.exe", "InternalName": "keyharp"}
    for key, value in wanted.items():
        if strings.get(key) != value:
            faults.append(f"version {key}: {strings.get(key)!r}, wanted {value!r}")
    if "piano" not in strings.get("FileDescription", ""):
        faults.append(f"version FileDescription: {strings.get('FileDescription')!r} says not what it is")
    numbers = tuple(int(n) for n in version.split("."))
    if fixed is None or fixed[:len(numbers)] != numbers:
        faults.append(f"fixed file version {fixed}, wanted {numbers}")

    manifest = ET.fromstring(pe.first(resources[pe.RT_MANIFEST]))

    def elements(local):
        return [e for e in manifest.iter() if e.tag.rsplit("}", 1)[-1] == local]

    def text_of(local):
        found = elements(local)
        return (found[0].text or "").strip() if found else None
    levels = [e.get("level") for e in elements("requestedExecutionLevel")]
    if levels != ["asInvoker"]:
        faults.append(f"manifest requestedExecutionLevel {levels}, wanted asInvoker")
    ids = [e.get("Id", "").lower() for e in elements("supportedOS")]
    if WIN10_ID not in ids:
        faults.append(f"manifest supportedOS {ids}: no Windows 10/11")
    if text_of("longPathAware") != "true":
        faults.append(f"manifest longPathAware {text_of('longPathAware')!r}")
    awareness = [a.strip() for a in (text_of("dpiAwareness") or "").split(",")]
    if awareness[:1] != ["PerMonitorV2"]:
        faults.append(f"manifest dpiAwareness {awareness}, wanted PerMonitorV2 first")
    if text_of("dpiAware") != "true/pm":
        faults.append(f"manifest dpiAware {text_of('dpiAware')!r}, wanted the per-monitor fallback true/pm")

    icons = resources.get(pe.RT_ICON, {})
    for group_name, languages in resources[pe.RT_GROUP_ICON].items():
        group = next(iter(languages.values()))
        sizes = pe.group_icon_sizes(group)
        if sorted(w for w, h in sizes if w == h) != ICON_SIZES or len(sizes) != len(ICON_SIZES):
            faults.append(f"icon {group_name}: sizes {sizes}, wanted {ICON_SIZES} square")
        for i in range(len(sizes)):
            image = int.from_bytes(group[6 + 14 * i + 12:6 + 14 * i + 14], "little")
            if image not in icons:
                faults.append(f"icon {group_name}: image {image} is not in the program")
    return faults


def main(argv):
    if len(argv) >= 3 and argv[1] == "imports":
        checks = [(p, check_imports(p)) for p in argv[2:]]
    elif len(argv) >= 4 and argv[1] == "resources":
        checks = [(p, check_resources(argv[2], p)) for p in argv[3:]]
    else:
        print(__doc__, file=sys.stderr)
        return 2
    failed = False
    for path, faults in checks:
        for fault in faults:
            print(f"{path}: {fault}", file=sys.stderr)
        failed = failed or bool(faults)
        if not faults:
            print(f"{path}: {argv[1]} as they should be")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
