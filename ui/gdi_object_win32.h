#pragma once
// A move-only owner of a GDI object (a font here). Main thread only.
#include <windows.h>

#include "base/owned_handle.h"

namespace keyharp {

struct GdiObjectTraits {
    using Handle = HGDIOBJ;
    static HGDIOBJ none() { return nullptr; }
    static bool valid(HGDIOBJ handle) { return handle != nullptr; }
    static bool close(HGDIOBJ handle) { return DeleteObject(handle) != 0; }
};

using GdiObject = OwnedHandle<GdiObjectTraits>;

}  // namespace keyharp
