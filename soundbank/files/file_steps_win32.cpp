#include "soundbank/files/file_steps_win32.h"

#include <algorithm>
#include <cstring>

#include "soundbank/files/step_limit_win32.h"

namespace keyharp {

bool write_all(HANDLE file, const void* data, std::size_t size)
{
    const auto* at = static_cast<const char*>(data);
    while (size > 0) {
        const DWORD chunk = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
        DWORD written = 0;
        if (!WriteFile(file, at, chunk, &written, nullptr) || written == 0)
            return false;
        at += written;
        size -= written;
    }
    return true;
}

// The name goes at once, even while another program holds the file open
// (Windows 10 1709 and later, NTFS); elsewhere it goes when the last handle
// closes, as before.
bool delete_by_handle(HANDLE handle)
{
    struct DispositionEx {
        DWORD flags;
    };
    constexpr DWORD kDelete = 0x1;
    constexpr DWORD kPosixSemantics = 0x2;
    constexpr auto kDispositionInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);  // FileDispositionInfoEx
    DispositionEx posix{kDelete | kPosixSemantics};
    if (SetFileInformationByHandle(handle, kDispositionInfoEx, &posix, sizeof posix))
        return true;
    FILE_DISPOSITION_INFO dispose{};
    dispose.DeleteFile = TRUE;
    return SetFileInformationByHandle(handle, FileDispositionInfo, &dispose, sizeof dispose) != 0;
}

bool delete_if_unchanged(const std::wstring& path, const FileIdentity& identity, DWORD access)
{
    return with_retries([&] {
        const Handle file = open_itself(path, DELETE | FILE_READ_ATTRIBUTES | access, kShareAll);
        if (!file)
            return false;
        const std::optional<FileIdentity> now = identity_of(file.get());
        if (!now || !identity.unchanged(*now)) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return false;
        }
        return delete_by_handle(file.get());
    });
}

std::optional<FileStamp> stamp_of(HANDLE handle)
{
    FILE_BASIC_INFO basic{};
    FILE_STANDARD_INFO standard{};
    if (!GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) ||
        !GetFileInformationByHandleEx(handle, FileStandardInfo, &standard, sizeof standard))
        return std::nullopt;
    return FileStamp{static_cast<std::uint64_t>(standard.EndOfFile.QuadPart), basic.LastWriteTime.QuadPart,
                     basic.ChangeTime.QuadPart};
}

// The 128-bit ID where the volume gives one (ReFS needs all of it; Windows
// 8 and later), else the 64-bit index: one volume always answers the same
// way, so two identities of it are read alike. FAT and exFAT make the ID
// from the directory entry, so a file deleted and made anew at the same
// place may get the old one; the stamp, compared with it by unchanged(),
// tells the two apart.
std::optional<FileIdentity> identity_of(HANDLE handle)
{
    const std::optional<FileStamp> stamp = stamp_of(handle);
    if (!stamp)
        return std::nullopt;
    FILE_ID_INFO id{};
    if (GetFileInformationByHandleEx(handle, FileIdInfo, &id, sizeof id)) {
        std::uint64_t low = 0;
        std::uint64_t high = 0;
        static_assert(sizeof id.FileId.Identifier == sizeof low + sizeof high);
        std::memcpy(&low, id.FileId.Identifier, sizeof low);
        std::memcpy(&high, id.FileId.Identifier + sizeof low, sizeof high);
        return FileIdentity{id.VolumeSerialNumber, high, low, nullptr, *stamp};
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle, &info))
        return std::nullopt;
    return FileIdentity{info.dwVolumeSerialNumber, 0,
                        (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow, nullptr, *stamp};
}

void remove_if_same(const std::wstring& path, const FileIdentity& identity)
{
    const Handle placed = open_itself(path, DELETE | FILE_READ_ATTRIBUTES, kShareAll);
    const std::optional<FileIdentity> there = placed ? identity_of(placed.get()) : std::nullopt;
    if (there && *there == identity)
        delete_by_handle(placed.get());
}

namespace {

// GetTickCount64() values; 0: no bound.
thread_local ULONGLONG g_waits_end = 0;
thread_local ULONGLONG g_steps_end = 0;

}  // namespace

DWORD wait_left(DWORD wanted)
{
    if (g_waits_end == 0)
        return wanted;
    const ULONGLONG now = GetTickCount64();
    return now >= g_waits_end ? 0 : static_cast<DWORD>(std::min<ULONGLONG>(wanted, g_waits_end - now));
}

bool steps_stopped()
{
    return g_steps_end != 0 && GetTickCount64() >= g_steps_end;
}

FileStepLimit::FileStepLimit(DWORD wait_ms, DWORD stop_ms) : saved_waits_end_(g_waits_end), saved_steps_end_(g_steps_end)
{
    const ULONGLONG now = GetTickCount64();
    g_waits_end = now + wait_ms;
    g_steps_end = now + stop_ms;
}

FileStepLimit::~FileStepLimit()
{
    g_waits_end = saved_waits_end_;
    g_steps_end = saved_steps_end_;
}

// GetFileType before any read: a pipe or a console would make the read wait.
std::optional<std::vector<std::uint8_t>> read_whole(const Handle& file, std::uint64_t max_size)
{
    if (!file || GetFileType(file.get()) != FILE_TYPE_DISK)
        return std::nullopt;
    const std::optional<DWORD> attributes = attributes_of(file.get());
    LARGE_INTEGER size{};
    if (!attributes || (*attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0 ||
        !GetFileSizeEx(file.get(), &size) || size.QuadPart < 0 || static_cast<std::uint64_t>(size.QuadPart) > max_size)
        return std::nullopt;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size.QuadPart));
    std::size_t got = 0;
    while (got < bytes.size()) {
        DWORD n = 0;
        if (!ReadFile(file.get(), bytes.data() + got, static_cast<DWORD>(bytes.size() - got), &n, nullptr))
            return std::nullopt;
        if (n == 0)
            break;
        got += n;
    }
    bytes.resize(got);
    return bytes;
}

std::optional<OpenFile> open_file(Handle handle, std::optional<FileIdentity> identity)
{
    if (!handle || GetFileType(handle.get()) != FILE_TYPE_DISK)
        return std::nullopt;
    const std::optional<DWORD> attributes = attributes_of(handle.get());
    if (!attributes || (*attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0)
        return std::nullopt;
    if (!identity)
        identity = identity_of(handle.get());
    if (!identity)
        return std::nullopt;
    return OpenFile(std::make_unique<OpenFile::State>(OpenFile::State{std::move(handle), *identity}));
}

}  // namespace keyharp
