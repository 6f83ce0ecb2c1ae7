#pragma once
// The program's UTF-8 texts at the wide (UTF-16) Windows calls.
#include <optional>
#include <string>

namespace keyharp {

// Nullopt for text that is not valid UTF-8 (or UTF-16): such a name would
// reach the file system as something else than was meant.
std::optional<std::wstring> to_utf16(const std::string& text);
std::optional<std::string> to_utf8(const std::wstring& text);

}  // namespace keyharp
