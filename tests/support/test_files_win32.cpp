/*
 * Gives the shared test helpers their Windows form, built on file attributes and reparse points,
 * with a second way for wine. make_link first tries a junction or a symbolic link through the
 * Windows API, and falls back to the host's ln when that shows no link and wine is running;
 * remove_link falls back to the host's rm in the same manner. Both fallbacks translate paths with
 * host_name and go through run_host, which judges success by what becomes visible at the path, not
 * by an exit code.
 */
#include <windows.h>
#include <winioctl.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "tests/support/test_files.h"
#include "tests/support/test_files_win32.h"

namespace keyharp::test_files {
namespace {

DWORD attributes(const fs::path& path)
{
    return GetFileAttributesW(path.c_str());
}

bool shows_link(const fs::path& path)
{
    const DWORD a = attributes(path);
    // INVALID_FILE_ATTRIBUTES has every bit set, so without the first test a missing path would
    // pass for a link.
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// Wine's ntdll exports this function and Windows' own does not.
bool under_wine()
{
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

// A junction: a folder whose mount-point reparse data names target. Needs no
// privilege, unlike a symbolic link to a folder.
bool make_junction(const fs::path& target, const fs::path& link)
{
    // Fails when the name already exists, so the RemoveDirectoryW further down only ever removes a
    // folder made here.
    if (!CreateDirectoryW(link.c_str(), nullptr))
        return false;
    // The system follows the substitute name, which needs the NT prefix; the print name is the one
    // meant for display.
    const std::wstring substitute = L"\\??\\" + fs::absolute(target).wstring();
    const std::wstring print = fs::absolute(target).wstring();
    // Both names are stored with their terminating NUL. For the target C:\t the substitute has 8
    // characters and the print name 4, so names is (8 + 1 + 4 + 1) * 2 = 28 bytes and the buffer
    // 44.
    const std::size_t names = (substitute.size() + 1 + print.size() + 1) * sizeof(wchar_t);
    std::vector<BYTE> buffer(16 + names, 0);
    const auto put16 = [&](std::size_t at, std::size_t value) {
        const WORD word = static_cast<WORD>(value);
        std::memcpy(buffer.data() + at, &word, sizeof word);
    };
    const DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
    std::memcpy(buffer.data(), &tag, sizeof tag);
    // The data length leaves out the first 8 bytes, giving 36 in that example. The name offsets
    // count from byte 16, where the names begin, and the name lengths leave out the NULs: 0 and 16
    // for the substitute, 18 and 8 for the print name.
    put16(4, 8 + names);                                     // data length
    put16(8, 0);                                             // substitute name offset
    put16(10, substitute.size() * sizeof(wchar_t));          // and length
    put16(12, (substitute.size() + 1) * sizeof(wchar_t));    // print name offset
    put16(14, print.size() * sizeof(wchar_t));               // and length
    std::memcpy(buffer.data() + 16, substitute.c_str(), (substitute.size() + 1) * sizeof(wchar_t));
    std::memcpy(buffer.data() + 16 + (substitute.size() + 1) * sizeof(wchar_t), print.c_str(),
                (print.size() + 1) * sizeof(wchar_t));
    // Backup semantics are needed to open a folder at all; the reparse flag opens the folder
    // itself instead of following it.
    HANDLE folder = CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    bool made = false;
    if (folder != INVALID_HANDLE_VALUE) {
        DWORD returned = 0;
        made = DeviceIoControl(folder, FSCTL_SET_REPARSE_POINT, buffer.data(), static_cast<DWORD>(buffer.size()),
                               nullptr, 0, &returned, nullptr) != 0;
        CloseHandle(folder);
    }
    if (!made || !shows_link(link)) {
        RemoveDirectoryW(link.c_str());
        return false;
    }
    return true;
}

using UnixName = char*(CDECL*)(const wchar_t*);
using DosName = wchar_t*(CDECL*)(const char*);

// Null when kernel32 has no export of that name, as outside wine, so callers test the result
// before calling it.
template <typename Function>
Function wine_call(const char* name)
{
    return reinterpret_cast<Function>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), name)));
}

// The host's name for path, whose folder must exist.
std::string host_name(const fs::path& path)
{
    const auto unix_name = wine_call<UnixName>("wine_get_unix_file_name");
    if (!unix_name)
        return {};
    // Only the parent is translated, because the link itself may not exist yet; the last name is
    // appended unchanged. The returned string is the caller's to free from the process heap.
    char* folder = unix_name(fs::absolute(path).parent_path().c_str());
    if (!folder)
        return {};
    std::string name = std::string(folder) + "/" + utf8(path.filename());
    HeapFree(GetProcessHeap(), 0, folder);
    return name;
}

// Runs a host program under wine and waits until done() holds: wine does not
// wait for a host program, so its effect is what is waited for.
template <typename Done>
std::string run_host(const char* program, const std::wstring& arguments, Done done)
{
    const auto dos_name = wine_call<DosName>("wine_get_dos_file_name");
    wchar_t* dos = dos_name ? dos_name(program) : nullptr;
    if (!dos)
        return "no wine name for the host's programs";
    // CreateProcessW may write into its command line, so it gets a string of its own that can be
    // changed.
    std::wstring command = from_utf8(program).wstring() + L" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    const bool started =
        CreateProcessW(dos, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process);
    HeapFree(GetProcessHeap(), 0, dos);
    if (!started)
        return "a host program could not be started";
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    // Polls every 10 ms for at most 20 seconds. The final call to done() decides the result, so an
    // effect that shows up right at the deadline still counts.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return done() ? std::string() : "the host program's effect did not appear";
}

std::wstring quoted(const std::string& text)
{
    return L"\"" + from_utf8(text).wstring() + L"\"";
}

// Under wine a link is its host's symbolic link, made by the host's ln. Wine 8
// shows a link to a folder as a reparse point but a link to a file as that
// file, so for a file only its arrival is seen.
std::string make_host_link(const fs::path& target, const fs::path& link)
{
    const std::string unix_target = host_name(target);
    const std::string unix_link = host_name(link);
    if (unix_target.empty() || unix_link.empty())
        return "no host names for the link";
    const bool to_folder = fs::is_directory(target);
    return run_host("/bin/ln", L"-s " + quoted(unix_target) + L" " + quoted(unix_link), [&] {
        return to_folder ? shows_link(link) : attributes(link) != INVALID_FILE_ATTRIBUTES;
    });
}

}  // namespace

void make_read_only(const fs::path& path)
{
    // This sets the whole attribute set instead of adding to it, so a hidden or system mark is
    // dropped.
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY);
}

bool is_plain_file(const fs::path& path)
{
    const DWORD a = attributes(path);
    return a != INVALID_FILE_ATTRIBUTES &&
           (a & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_READONLY |
                 FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) == 0;
}

bool is_link(const fs::path& path)
{
    return shows_link(path);
}

std::string make_link(const fs::path& target, const fs::path& link)
{
    if (fs::is_directory(target)) {
        if (make_junction(target, link))
            return {};
    } else if (CreateSymbolicLinkW(link.c_str(), target.c_str(), SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) &&
               shows_link(link)) {
        return {};
    }
    // Reached when the Windows calls gave no visible link, which includes a junction that
    // make_junction has already taken away again.
    if (under_wine())
        return make_host_link(target, link);
    return "this Windows makes no links for this user";
}

void remove_link(const fs::path& link)
{
    // RemoveDirectoryW takes a junction or a link to a folder, DeleteFileW a link to a file;
    // neither touches the target.
    if (RemoveDirectoryW(link.c_str()) || DeleteFileW(link.c_str()))
        return;
    // Wine removes its host's link to a folder with neither.
    if (under_wine() && attributes(link) != INVALID_FILE_ATTRIBUTES) {
        const std::string unix_link = host_name(link);
        if (!unix_link.empty())
            run_host("/bin/rm", L"-f " + quoted(unix_link), [&] { return attributes(link) == INVALID_FILE_ATTRIBUTES; });
    }
}

std::optional<std::uint64_t> file_index(const fs::path& path)
{
    // Asking only for attributes and sharing everything lets this open a file that others hold
    // open. Without the backup flag a folder does not open and gives nullopt.
    const HANDLE file = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool got = GetFileInformationByHandle(file, &info);
    CloseHandle(file);
    if (!got)
        return std::nullopt;
    // Joins the two 32-bit halves: high 2 and low 5 give 2 * 4294967296 + 5 = 8589934597. The cast
    // comes first because shifting a 32-bit value by 32 is undefined.
    return (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
}

}  // namespace keyharp::test_files
