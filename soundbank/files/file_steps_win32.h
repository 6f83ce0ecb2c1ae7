#pragma once
// What the Windows file steps share: the handles they hold, how a file's
// identity is read, how bytes go in and out, and how a rename or delete
// waits out another program that has the file open for a moment. Used only
// by the file steps' own files.
#include "soundbank/files/file_system.h"

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/unique_handle_win32.h"
#include "soundbank/files/links_win32.h"

namespace keyharp {

// The file steps hold many; a short name keeps their lines short.
using Handle = UniqueHandle;

// Read, write and system marks that would keep a file from being replaced or
// deleted, or hide it.
constexpr DWORD kMarks = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

// The calling thread's bounds on waiting (FileStepLimit): how much of a
// wanted pause is left before the waits end (all of it without a limit), and
// whether the steps have stopped altogether.
DWORD wait_left(DWORD wanted);
bool steps_stopped();

// Antivirus scanners, the search indexer and sync clients open new files for
// a moment; a rename or delete in that moment fails with a sharing
// violation. Tried again with growing pauses, some 0.6 s in all, within the
// calling thread's FileStepLimit: once its waits are over a step is tried
// once, once it has stopped not at all.
template <typename Step>
bool with_retries(Step step)
{
    for (DWORD pause = 20;; pause *= 2) {
        if (steps_stopped()) {
            SetLastError(ERROR_TIMEOUT);
            return false;
        }
        if (step())
            return true;
        const DWORD error = GetLastError();
        const DWORD wait = error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ? wait_left(pause) : 0;
        if (wait == 0 || pause > 320) {
            SetLastError(error);
            return false;
        }
        Sleep(wait);
    }
}

bool write_all(HANDLE file, const void* data, std::size_t size);

// The name goes at once, even while another program holds the file open
// (Windows 10 1709 and later, NTFS); elsewhere it goes when the last handle
// closes.
bool delete_by_handle(HANDLE handle);

// Looked at and deleted through one handle, with the retries above: nothing
// put at the path in between can be taken for the file, and a file written
// over in place since (same ID, another stamp) is the user's and stays.
bool delete_if_unchanged(const std::wstring& path, const FileIdentity& identity, DWORD access);

// The file's identity and stamp, read through the handle.
std::optional<FileIdentity> identity_of(HANDLE handle);
std::optional<FileStamp> stamp_of(HANDLE handle);

// A file just put at path whose stamp could not be read: removed again while
// it is still that file, rather than left to be taken for the user's.
void remove_if_same(const std::wstring& path, const FileIdentity& identity);

// The whole file when it is a regular file on disk of at most max_size bytes.
std::optional<std::vector<std::uint8_t>> read_whole(const Handle& file, std::uint64_t max_size);

// A regular file on disk, opened so that it can be read at offsets.
std::optional<OpenFile> open_file(Handle handle, std::optional<FileIdentity> identity = std::nullopt);

struct NewFile::State {
    Handle folder;  // keeps the folder in place until the file is committed
    Handle file;
    std::wstring fresh;
    std::wstring target;
    std::wstring name;
};

struct OpenFile::State {
    Handle handle;
    FileIdentity identity;  // taken at the open
};

struct Folder::State {
    std::wstring path;  // ends with a separator
    Handle handle;
    Handle claim;  // Folder::claim()
};

}  // namespace keyharp
