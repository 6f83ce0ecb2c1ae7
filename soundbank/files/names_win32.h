#pragma once
// Names as the Win32 file calls store them.
#include <optional>
#include <string>

namespace keyharp {

// One path component, or nullopt for a name the file system would store as
// another name, read as several, or send to a device.
std::optional<std::wstring> single_name(const std::string& utf8);

// The path with a trailing separator, so that a name can be appended.
std::wstring with_separator(std::wstring path);

}  // namespace keyharp
