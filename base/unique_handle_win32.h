#pragma once
// A move-only owner of a Win32 kernel handle (a file, an event, a thread).
#include <windows.h>

#include "base/owned_handle.h"

namespace keyharp {

// CreateFileW says failure with INVALID_HANDLE_VALUE, most other calls with
// null: both are held as null.
struct Win32HandleTraits {
    using Handle = HANDLE;
    static HANDLE none() { return nullptr; }
    static bool valid(HANDLE handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }
    static bool close(HANDLE handle) { return CloseHandle(handle) != 0; }
};

using UniqueHandle = OwnedHandle<Win32HandleTraits>;

}  // namespace keyharp
