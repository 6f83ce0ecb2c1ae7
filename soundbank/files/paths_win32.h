#pragma once
// The Windows side of the program's places, by themselves for tests.
#include <string>

namespace keyharp {

// The folder of the file at path ("C:\Tools" of "C:\Tools\keyharp.exe"),
// without a trailing separator; a drive's or share's root keeps its own
// ("E:\" of "E:\keyharp.exe", "\\server\share\" of a file at a share's top).
std::wstring folder_of_file(const std::wstring& path);

}  // namespace keyharp
