#include "soundbank/bank/embedded_archive.h"

#include <windows.h>

namespace keyharp {

// The resource of embedded_archive_win32.rc in the program file. A loaded
// resource stays mapped for the life of the process and is never freed.
std::span<const unsigned char> embedded_archive()
{
    static const std::span<const unsigned char> block = [] {
        const HRSRC found = FindResourceW(nullptr, L"KEYHARP_BANK", RT_RCDATA);
        if (!found)
            return std::span<const unsigned char>{};
        const HGLOBAL loaded = LoadResource(nullptr, found);
        const DWORD size = SizeofResource(nullptr, found);
        const void* data = loaded ? LockResource(loaded) : nullptr;
        if (!data)
            return std::span<const unsigned char>{};
        return std::span<const unsigned char>{static_cast<const unsigned char*>(data), size};
    }();
    return block;
}

}  // namespace keyharp
