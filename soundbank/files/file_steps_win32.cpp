#include "soundbank/files/file_steps_win32.h"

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

std::optional<FileIdentity> identity_of(HANDLE handle)
{
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle, &info))
        return std::nullopt;
    // NTFS keeps a sequence number in the index: a deleted file's number is
    // not given to the next file, so nothing needs holding open.
    return FileIdentity{info.dwVolumeSerialNumber, 0,
                        (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow, nullptr, {}};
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
