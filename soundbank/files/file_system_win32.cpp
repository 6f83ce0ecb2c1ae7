// The sound bank's file steps with the wide Win32 calls. Below a Folder,
// every name is opened with FILE_FLAG_OPEN_REPARSE_POINT and its attributes
// read from the open handle, so a symbolic link, junction or mount point in
// the folder is seen as itself and never entered, written through or removed
// as what it points to. A sub-folder is held open without FILE_SHARE_DELETE
// while it is used, so it cannot be renamed away and replaced by a junction
// between the check and the writes below it.
#include "soundbank/files/file_system.h"

#include <windows.h>

#include <string_view>

#include "base/utf16_win32.h"
#include "soundbank/files/links_win32.h"
#include "soundbank/files/names_win32.h"

namespace keyharp {
namespace {

// The file steps hold many; a short name keeps their lines short.
using Handle = UniqueHandle;

// Read, write and system marks that would keep a file from being replaced or
// deleted, or hide it.
constexpr DWORD kMarks = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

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

}  // namespace

struct NewFile::State {
    Handle folder;  // keeps the folder in place until the file is committed
    Handle file;
    std::wstring fresh;
    std::wstring target;
    std::wstring name;
};

struct Folder::State {
    std::wstring path;  // ends with a separator
    Handle handle;
};

NewFile::NewFile(std::unique_ptr<State> state) : state_(std::move(state)) {}
NewFile::NewFile(NewFile&& other) noexcept = default;

NewFile::~NewFile()
{
    if (state_ && state_->file) {
        state_->file.close();
        DeleteFileW(state_->fresh.c_str());
    }
}

bool NewFile::write(std::span<const char> bytes)
{
    return state_->file && write_all(state_->file.get(), bytes.data(), bytes.size());
}

bool NewFile::commit()
{
    if (!state_->file)
        return false;
    bool ok = set_attributes(state_->file.get(), FILE_ATTRIBUTE_NORMAL);
    ok = state_->file.close() && ok;
    if (ok) {
        // Whatever is at the target is looked at as itself: a read-only,
        // hidden or system file loses those marks so that it can be replaced;
        // a link is replaced as a name; a folder or junction makes the move
        // fail.
        const Handle old = shows_link(state_->target)
                               ? Handle()
                               : open_itself(state_->target, FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, kShareAll);
        if (old) {
            const std::optional<DWORD> attributes = attributes_of(old.get());
            if (attributes && (*attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 && (*attributes & kMarks) != 0 &&
                is_entry_of(old.get(), state_->folder.get(), state_->name))
                set_attributes(old.get(), (*attributes & ~kMarks) ? (*attributes & ~kMarks) : FILE_ATTRIBUTE_NORMAL);
        }
    }
    ok = ok && MoveFileExW(state_->fresh.c_str(), state_->target.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
    if (!ok)
        DeleteFileW(state_->fresh.c_str());
    state_->folder.close();
    return ok;
}

std::optional<Folder> Folder::open(const std::string& path)
{
    const std::optional<std::wstring> wide = to_utf16(path);
    if (!wide || wide->empty())
        return std::nullopt;
    // The given folder itself may be reached through links: the user's own
    // desktop may be redirected.
    Handle handle(CreateFileW(wide->c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | FILE_TRAVERSE, kShareAll,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!handle)
        return std::nullopt;
    const std::optional<DWORD> attributes = attributes_of(handle.get());
    if (!attributes || (*attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        return std::nullopt;
    return Folder(std::make_unique<State>(State{with_separator(*wide), std::move(handle)}));
}

Folder::Folder(std::unique_ptr<State> state) : state_(std::move(state)) {}
Folder::Folder(Folder&& other) noexcept = default;
Folder& Folder::operator=(Folder&& other) noexcept = default;
Folder::~Folder() = default;

std::optional<Folder> Folder::sub_folder(const std::string& name, bool make) const
{
    const std::optional<std::wstring> wide = single_name(name);
    if (!wide)
        return std::nullopt;
    const std::wstring path = state_->path + *wide;
    if (make && !CreateDirectoryW(path.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
        return std::nullopt;
    Handle handle = open_itself(path, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | FILE_TRAVERSE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE);
    if (!handle)
        return std::nullopt;
    const std::optional<DWORD> attributes = attributes_of(handle.get());
    if (!attributes || !is_plain_folder(*attributes) || shows_link(path))
        return std::nullopt;
    return Folder(std::make_unique<State>(State{path + L'\\', std::move(handle)}));
}

std::optional<NewFile> Folder::new_file(const std::string& name) const
{
    const std::optional<std::wstring> wide = single_name(name);
    if (!wide)
        return std::nullopt;
    HANDLE copy = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), state_->handle.get(), GetCurrentProcess(), &copy, 0, FALSE,
                         DUPLICATE_SAME_ACCESS))
        return std::nullopt;
    Handle folder(copy);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::wstring fresh = state_->path + L"." + *wide + L"." + std::to_wstring(GetCurrentProcessId()) + L"." +
                             std::to_wstring(attempt) + L".part";
        Handle file = create_new(fresh, 0);
        if (file)
            return NewFile(std::make_unique<NewFile::State>(
                NewFile::State{std::move(folder), std::move(file), std::move(fresh), state_->path + *wide, *wide}));
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS)
            return std::nullopt;
    }
    return std::nullopt;
}

bool Folder::remove_file(const std::string& name) const
{
    const std::optional<std::wstring> wide = single_name(name);
    if (!wide)
        return false;
    const std::wstring path = state_->path + *wide;
    if (shows_link(path)) {
        // The link itself goes, unless it stands for a folder.
        const DWORD attributes = GetFileAttributesW(path.c_str());
        return (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 && DeleteFileW(path.c_str()) != 0;
    }
    const Handle file = open_itself(path, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, kShareAll);
    if (!file)
        return false;
    const std::optional<DWORD> attributes = attributes_of(file.get());
    if (!attributes || (*attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
        !is_entry_of(file.get(), state_->handle.get(), *wide))
        return false;
    // A read-only file refuses deletion; on Linux the folder's permission
    // alone decides, and so it does here.
    if ((*attributes & FILE_ATTRIBUTE_READONLY) != 0)
        set_attributes(file.get(), (*attributes & ~FILE_ATTRIBUTE_READONLY) ? (*attributes & ~FILE_ATTRIBUTE_READONLY)
                                                                               : FILE_ATTRIBUTE_NORMAL);
    FILE_DISPOSITION_INFO dispose{};
    dispose.DeleteFile = TRUE;
    return SetFileInformationByHandle(file.get(), FileDispositionInfo, &dispose, sizeof dispose) != 0;
}

bool Folder::remove_empty_sub_folder(const std::string& name) const
{
    const std::optional<std::wstring> wide = single_name(name);
    if (!wide)
        return false;
    const std::wstring path = state_->path + *wide;
    if (shows_link(path))
        return false;
    const Handle folder = open_itself(path, DELETE | FILE_READ_ATTRIBUTES, kShareAll);
    if (!folder)
        return false;
    const std::optional<DWORD> attributes = attributes_of(folder.get());
    if (!attributes || !is_plain_folder(*attributes) || !is_entry_of(folder.get(), state_->handle.get(), *wide))
        return false;
    // Refused while anything is left in the folder.
    FILE_DISPOSITION_INFO dispose{};
    dispose.DeleteFile = TRUE;
    return SetFileInformationByHandle(folder.get(), FileDispositionInfo, &dispose, sizeof dispose) != 0;
}

bool path_exists(const std::string& path)
{
    const std::optional<std::wstring> wide = to_utf16(path);
    return wide && !wide->empty() && GetFileAttributesW(wide->c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool folder_exists(const std::string& path)
{
    const std::optional<std::wstring> wide = to_utf16(path);
    if (!wide || wide->empty())
        return false;
    const Handle handle(CreateFileW(wide->c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    const std::optional<DWORD> attributes = handle ? attributes_of(handle.get()) : std::nullopt;
    return attributes && (*attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool make_folder(const std::string& path)
{
    const std::optional<std::wstring> wide = to_utf16(path);
    if (!wide || wide->empty())
        return false;
    // A drive's root or a share cannot be made but may well be there.
    return CreateDirectoryW(wide->c_str(), nullptr) || folder_exists(path);
}

std::FILE* open_for_reading(const std::string& path)
{
    const std::optional<std::wstring> wide = to_utf16(path);
    return wide ? _wfopen(wide->c_str(), L"rb") : nullptr;
}

bool file_begins_with(const std::string& path, std::span<const char> head)
{
    const std::optional<std::wstring> wide = to_utf16(path);
    if (!wide)
        return false;
    const Handle file(
        CreateFileW(wide->c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file || GetFileType(file.get()) != FILE_TYPE_DISK)
        return false;
    std::string got(head.size(), '\0');
    DWORD read = 0;
    return ReadFile(file.get(), got.data(), static_cast<DWORD>(got.size()), &read, nullptr) &&
           read == got.size() && std::string_view(got) == std::string_view(head.data(), head.size());
}

// Shared for deletion too, so that removing the sound folder while a note is
// being read is not refused. GetFileType before any read: a pipe or a
// console would make the read wait.
std::optional<std::vector<std::uint8_t>> read_regular_file(const std::string& path, std::uint64_t max_size)
{
    const std::optional<std::wstring> wide = to_utf16(path);
    if (!wide || wide->empty())
        return std::nullopt;
    const Handle file(CreateFileW(wide->c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file || GetFileType(file.get()) != FILE_TYPE_DISK)
        return std::nullopt;
    const std::optional<DWORD> attributes = attributes_of(file.get());
    LARGE_INTEGER size{};
    if (!attributes || (*attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || !GetFileSizeEx(file.get(), &size) ||
        size.QuadPart < 0 || static_cast<std::uint64_t>(size.QuadPart) > max_size)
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

bool write_replacing(const std::string& path, std::span<const unsigned char> bytes)
{
    const std::optional<std::wstring> wide = to_utf16(path);
    if (!wide || wide->empty())
        return false;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::wstring fresh =
            *wide + L"." + std::to_wstring(GetCurrentProcessId()) + L"." + std::to_wstring(attempt) + L".part";
        Handle file = create_new(fresh, 0);
        if (!file) {
            const DWORD error = GetLastError();
            if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS)
                continue;
            return false;
        }
        bool ok = write_all(file.get(), bytes.data(), bytes.size());
        ok = file.close() && ok;
        // Replaces a file or a link at path as a name; a folder or junction
        // there makes it fail.
        ok = ok && MoveFileExW(fresh.c_str(), wide->c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
        if (!ok)
            DeleteFileW(fresh.c_str());
        return ok;
    }
    return false;
}

// The folder takes its permissions from the user's temporary folder, which
// is the user's own.
std::optional<PrivateFile> write_private(const std::string& base, const std::string& name,
                                         std::span<const unsigned char> bytes)
{
    const std::optional<std::wstring> wide_name = single_name(name);
    if (base.empty() || !wide_name)
        return std::nullopt;
    const std::string prefix = base.back() == '\\' ? base : base + "\\";
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string folder = prefix + "keyharp-" + std::to_string(GetCurrentProcessId()) + "-" +
                                   std::to_string(GetTickCount64()) + "-" + std::to_string(attempt);
        const std::optional<std::wstring> wide_folder = to_utf16(folder);
        if (!wide_folder)
            return std::nullopt;
        if (!CreateDirectoryW(wide_folder->c_str(), nullptr)) {
            if (GetLastError() == ERROR_ALREADY_EXISTS)
                continue;
            return std::nullopt;
        }
        bool ok = false;
        {
            // Held without FILE_SHARE_DELETE while the file is written, so
            // the folder checked here is the one written into.
            const Handle held = open_itself(*wide_folder, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE);
            const std::optional<DWORD> attributes = held ? attributes_of(held.get()) : std::nullopt;
            if (attributes && is_plain_folder(*attributes) && !shows_link(*wide_folder)) {
                const std::wstring file_path = *wide_folder + L"\\" + *wide_name;
                Handle file = create_new(file_path, 0);
                ok = file && write_all(file.get(), bytes.data(), bytes.size());
                if (file)
                    ok = file.close() && ok;
                if (!ok)
                    DeleteFileW(file_path.c_str());
            }
        }
        if (!ok) {
            RemoveDirectoryW(wide_folder->c_str());
            return std::nullopt;
        }
        return PrivateFile{folder, folder + "\\" + name};
    }
    return std::nullopt;
}

void remove_path(const std::string& path)
{
    // DeleteFileW removes a link itself, never its target.
    if (const std::optional<std::wstring> wide = to_utf16(path); wide && !wide->empty())
        DeleteFileW(wide->c_str());
}

void remove_empty_folder_path(const std::string& path)
{
    if (const std::optional<std::wstring> wide = to_utf16(path); wide && !wide->empty())
        RemoveDirectoryW(wide->c_str());
}

}  // namespace keyharp
