#pragma once
// A name below a folder seen as itself: opened with
// FILE_FLAG_OPEN_REPARSE_POINT, its attributes read from the open handle, and
// a symbolic link, junction or mount point told apart from what it points to,
// on Windows and under wine.
#include <windows.h>

#include <optional>
#include <string>

#include "base/unique_handle_win32.h"

namespace keyharp {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The attributes of the open name; FILE_ATTRIBUTE_REPARSE_POINT is kept only
// for a link (a reparse point that stands for another name).
std::optional<DWORD> attributes_of(HANDLE handle);
bool is_plain_folder(DWORD attributes);
bool set_attributes(HANDLE handle, DWORD attributes);

// Whether the name at path is a link of any kind, asked of the name.
bool shows_link(const std::wstring& path);

// The path the open handle stands for, links resolved.
std::optional<std::wstring> final_path(HANDLE handle);

// Whether the open entry is the name in the folder, and not something a link
// there led to.
bool is_entry_of(HANDLE entry, HANDLE folder, const std::wstring& name);

// The name itself at path, never what it points to.
UniqueHandle open_itself(const std::wstring& path, DWORD access, DWORD share);

// A new file at path, open for writing and more_access, failing when
// anything, a dangling link included, is already there.
UniqueHandle create_new(const std::wstring& path, DWORD more_access, DWORD share);

}  // namespace keyharp
