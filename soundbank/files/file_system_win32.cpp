// The sound bank's file steps with the wide Win32 calls. Below a Folder,
// every name is opened with FILE_FLAG_OPEN_REPARSE_POINT and its attributes
// read from the open handle, so a symbolic link, junction or mount point in
// the folder is seen as itself and never entered, written through or removed
// as what it points to. A sub-folder is held open without FILE_SHARE_DELETE
// while it is used, so it cannot be renamed away and replaced by a junction
// between the check and the writes below it.
#include "soundbank/files/file_system.h"

#include <windows.h>

#include <cstdio>
#include <string_view>
#include <vector>

#include "base/utf16_win32.h"
#include "soundbank/files/links_win32.h"
#include "soundbank/files/names_win32.h"
#include "soundbank/files/fresh_names.h"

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

// Antivirus scanners, the search indexer and sync clients open new files for
// a moment; a rename or delete in that moment fails with a sharing
// violation. Tried again with growing pauses, some 0.6 s in all.
template <typename Step>
bool with_retries(Step step)
{
    for (DWORD pause = 20;; pause *= 2) {
        if (step())
            return true;
        const DWORD error = GetLastError();
        if ((error != ERROR_SHARING_VIOLATION && error != ERROR_LOCK_VIOLATION) || pause > 320) {
            SetLastError(error);
            return false;
        }
        Sleep(pause);
    }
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
                        (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow, nullptr};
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

}  // namespace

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
};

namespace {

// A regular file on disk, opened so that it can be read at offsets.
std::optional<OpenFile> open_file(Handle handle, std::optional<FileIdentity> identity = std::nullopt)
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

}  // namespace

std::optional<OpenFile> OpenFile::open(const std::string& path)
{
    const std::optional<std::wstring> wide = to_utf16(path);
    if (!wide || wide->empty())
        return std::nullopt;
    return open_file(Handle(
        CreateFileW(wide->c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)));
}

OpenFile::OpenFile(std::unique_ptr<State> state) : state_(std::move(state)) {}
OpenFile::OpenFile(OpenFile&& other) noexcept = default;
OpenFile& OpenFile::operator=(OpenFile&& other) noexcept = default;
OpenFile::~OpenFile() = default;

std::size_t OpenFile::read_at(std::uint64_t offset, std::span<char> into) const
{
    std::size_t got = 0;
    while (got < into.size()) {
        OVERLAPPED at{};
        const std::uint64_t from = offset + got;
        at.Offset = static_cast<DWORD>(from);
        at.OffsetHigh = static_cast<DWORD>(from >> 32);
        const std::size_t left = into.size() - got;
        DWORD n = 0;
        if (!ReadFile(state_->handle.get(), into.data() + got, left > (1u << 30) ? (1u << 30) : static_cast<DWORD>(left),
                      &n, &at) ||
            n == 0)
            break;
        got += n;
    }
    return got;
}

std::uint64_t OpenFile::size() const
{
    LARGE_INTEGER size{};
    return GetFileSizeEx(state_->handle.get(), &size) && size.QuadPart > 0 ? static_cast<std::uint64_t>(size.QuadPart)
                                                                          : 0;
}

FileIdentity OpenFile::identity() const
{
    return state_->identity;
}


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

std::optional<FileIdentity> NewFile::commit(bool replace)
{
    if (!state_->file)
        return std::nullopt;
    const std::optional<FileIdentity> identity = identity_of(state_->file.get());
    bool ok = identity && set_attributes(state_->file.get(), FILE_ATTRIBUTE_NORMAL);
    ok = state_->file.close() && ok;
    if (ok && replace) {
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
    ok = ok && with_retries([&] {
        return MoveFileExW(state_->fresh.c_str(), state_->target.c_str(), replace ? MOVEFILE_REPLACE_EXISTING : 0) != 0;
    });
    if (!ok)
        DeleteFileW(state_->fresh.c_str());
    state_->folder.close();
    return ok ? identity : std::nullopt;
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
    // Everything below is reached by the folder's final path, taken once: a
    // link or junction on the way that is pointed elsewhere later changes
    // nothing for this Folder.
    const std::optional<std::wstring> resolved = final_path(handle.get());
    return Folder(std::make_unique<State>(State{with_separator(resolved ? *resolved : *wide), std::move(handle)}));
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
        const std::optional<std::wstring> fresh_leaf = to_utf16(fresh_name(name, GetCurrentProcessId(), attempt));
        if (!fresh_leaf)
            return std::nullopt;
        std::wstring fresh = state_->path + *fresh_leaf;
        Handle file = create_new(fresh, 0, 0);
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
        return (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
               with_retries([&] { return DeleteFileW(path.c_str()) != 0; });
    }
    return with_retries([&] {
        const Handle file = open_itself(path, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, kShareAll);
        if (!file)
            return false;
        const std::optional<DWORD> attributes = attributes_of(file.get());
        if (!attributes || (*attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
            !is_entry_of(file.get(), state_->handle.get(), *wide)) {
            SetLastError(ERROR_ACCESS_DENIED);
            return false;
        }
        // A read-only file refuses deletion; on Linux the folder's permission
        // alone decides, and so it does here.
        if ((*attributes & FILE_ATTRIBUTE_READONLY) != 0)
            set_attributes(file.get(), (*attributes & ~FILE_ATTRIBUTE_READONLY) ? (*attributes & ~FILE_ATTRIBUTE_READONLY)
                                                                                   : FILE_ATTRIBUTE_NORMAL);
        return delete_by_handle(file.get());
    });
}

bool Folder::remove_empty_sub_folder(const std::string& name) const
{
    const std::optional<std::wstring> wide = single_name(name);
    if (!wide)
        return false;
    const std::wstring path = state_->path + *wide;
    if (shows_link(path))
        return false;
    return with_retries([&] {
        const Handle folder = open_itself(path, DELETE | FILE_READ_ATTRIBUTES, kShareAll);
        if (!folder)
            return false;
        const std::optional<DWORD> attributes = attributes_of(folder.get());
        if (!attributes || !is_plain_folder(*attributes) || !is_entry_of(folder.get(), state_->handle.get(), *wide)) {
            SetLastError(ERROR_ACCESS_DENIED);
            return false;
        }
        // Refused while anything is left in the folder.
        return delete_by_handle(folder.get());
    });
}

std::vector<std::string> Folder::names() const
{
    std::vector<std::string> found;
    WIN32_FIND_DATAW entry{};
    const HANDLE search = FindFirstFileW((state_->path + L"*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE)
        return found;
    do {
        const std::wstring_view name = entry.cFileName;
        if (name == L"." || name == L"..")
            continue;
        if (std::optional<std::string> utf8 = to_utf8(std::wstring(name)))
            found.push_back(std::move(*utf8));
    } while (FindNextFileW(search, &entry));
    FindClose(search);
    return found;
}

std::optional<FileIdentity> Folder::identity(const std::string& name) const
{
    const std::optional<std::wstring> wide = single_name(name);
    if (!wide)
        return std::nullopt;
    const Handle entry = open_itself(state_->path + *wide, FILE_READ_ATTRIBUTES, kShareAll);
    return entry ? identity_of(entry.get()) : std::nullopt;
}

FileIdentity Folder::identity() const
{
    return identity_of(state_->handle.get()).value_or(FileIdentity{});
}

// The user's temporary folder and what is made in it are the user's own.
bool Folder::is_own() const
{
    return true;
}

bool Folder::is_regular_file(const std::string& name) const
{
    const std::optional<std::wstring> wide = single_name(name);
    if (!wide || shows_link(state_->path + *wide))
        return false;
    const Handle entry = open_itself(state_->path + *wide, FILE_READ_ATTRIBUTES, kShareAll);
    const std::optional<DWORD> attributes = entry ? attributes_of(entry.get()) : std::nullopt;
    return attributes && (*attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0 &&
           GetFileType(entry.get()) == FILE_TYPE_DISK;
}

// Shared for deletion too, so that removing the sound folder while a note is
// being read is not refused.
std::optional<std::vector<std::uint8_t>> Folder::read_file(const std::string& name, std::uint64_t max_size) const
{
    const std::optional<std::wstring> wide = single_name(name);
    if (!wide || shows_link(state_->path + *wide))
        return std::nullopt;
    const Handle file = open_itself(state_->path + *wide, GENERIC_READ, kShareAll);
    if (!file || !is_entry_of(file.get(), state_->handle.get(), *wide))
        return std::nullopt;
    return read_whole(file, max_size);
}

bool Folder::remove_file_if(const std::string& name, const FileIdentity& identity) const
{
    const std::optional<std::wstring> wide = single_name(name);
    if (!wide)
        return false;
    const std::wstring path = state_->path + *wide;
    // Looked at and deleted through one handle: nothing put at the name in
    // between can be taken for the file.
    return with_retries([&] {
        const Handle file = open_itself(path, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, kShareAll);
        if (!file)
            return false;
        if (identity_of(file.get()) != identity) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return false;
        }
        return delete_by_handle(file.get());
    });
}

bool Folder::rename_if_free(const std::string& from, const std::string& to) const
{
    const std::optional<std::wstring> wide_from = single_name(from);
    const std::optional<std::wstring> wide_to = single_name(to);
    if (!wide_from || !wide_to)
        return false;
    const std::wstring source = state_->path + *wide_from;
    const std::wstring target = state_->path + *wide_to;
    // Without MOVEFILE_REPLACE_EXISTING: anything at the target makes it fail.
    return with_retries([&] { return MoveFileExW(source.c_str(), target.c_str(), 0) != 0; });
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

// Shared for deletion too, so that removing the sound folder while a note is
// being read is not refused.
std::optional<std::vector<std::uint8_t>> read_regular_file(const std::string& path, std::uint64_t max_size)
{
    const std::optional<std::wstring> wide = to_utf16(path);
    if (!wide || wide->empty())
        return std::nullopt;
    const Handle file(CreateFileW(wide->c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    return read_whole(file, max_size);
}

// Opened for reading too and shared for deletion (the rename needs that),
// so that it can be read back through the same handle after the rename.
std::optional<OpenFile> write_replacing(const std::string& path, std::span<const unsigned char> bytes)
{
    const std::optional<std::wstring> wide = to_utf16(path);
    if (!wide || wide->empty())
        return std::nullopt;
    for (int attempt = 0; attempt < 100; ++attempt) {
        // fresh_beside_pattern(): six letters or digits in place of XXXXXX.
        wchar_t six[8] = {};
        swprintf(six, 8, L"%06X", (GetCurrentProcessId() * 100u + static_cast<unsigned>(attempt)) & 0xFFFFFFu);
        const std::wstring fresh = *wide + L"." + six + L".part";
        Handle file = create_new(fresh, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE);
        if (!file) {
            const DWORD error = GetLastError();
            if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS)
                continue;
            return std::nullopt;
        }
        // The identity before the rename: wine forgets a handle's volume once
        // its file is renamed.
        const std::optional<FileIdentity> identity =
            write_all(file.get(), bytes.data(), bytes.size()) ? identity_of(file.get()) : std::nullopt;
        // Replaces a file or a link at path as a name; a folder or junction
        // there makes it fail.
        if (identity && with_retries([&] {
                return MoveFileExW(fresh.c_str(), wide->c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
            }))
            return open_file(std::move(file), identity);
        file.close();
        DeleteFileW(fresh.c_str());
        return std::nullopt;
    }
    return std::nullopt;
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
        const std::string folder = prefix + std::string(kPrivateFolderPrefix) + std::to_string(GetCurrentProcessId()) + "-" +
                                   std::to_string(GetTickCount64()) + "-" + std::to_string(attempt);
        const std::optional<std::wstring> wide_folder = to_utf16(folder);
        if (!wide_folder)
            return std::nullopt;
        if (!CreateDirectoryW(wide_folder->c_str(), nullptr)) {
            if (GetLastError() == ERROR_ALREADY_EXISTS)
                continue;
            return std::nullopt;
        }
        std::optional<OpenFile> open;
        {
            // Held without FILE_SHARE_DELETE while the file is written, so
            // the folder checked here is the one written into.
            const Handle held = open_itself(*wide_folder, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE);
            const std::optional<DWORD> attributes = held ? attributes_of(held.get()) : std::nullopt;
            if (attributes && is_plain_folder(*attributes) && !shows_link(*wide_folder)) {
                const std::wstring file_path = *wide_folder + L"\\" + *wide_name;
                Handle file = create_new(file_path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE);
                if (file && write_all(file.get(), bytes.data(), bytes.size()))
                    open = open_file(std::move(file));
                file.close();
                if (!open)
                    DeleteFileW(file_path.c_str());
            }
        }
        if (!open) {
            RemoveDirectoryW(wide_folder->c_str());
            return std::nullopt;
        }
        return PrivateFile{folder, folder + "\\" + name, std::move(*open)};
    }
    return std::nullopt;
}

void remove_path(const std::string& path)
{
    // DeleteFileW removes a link itself, never its target.
    if (const std::optional<std::wstring> wide = to_utf16(path); wide && !wide->empty())
        DeleteFileW(wide->c_str());
}

void remove_path_if(const std::string& path, const FileIdentity& identity)
{
    const std::optional<std::wstring> wide = to_utf16(path);
    if (!wide || wide->empty())
        return;
    with_retries([&] {
        const Handle file = open_itself(*wide, DELETE | FILE_READ_ATTRIBUTES, kShareAll);
        if (!file)
            return false;
        if (identity_of(file.get()) != identity) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return false;
        }
        return delete_by_handle(file.get());
    });
}

void remove_empty_folder_path(const std::string& path)
{
    if (const std::optional<std::wstring> wide = to_utf16(path); wide && !wide->empty())
        RemoveDirectoryW(wide->c_str());
}

}  // namespace keyharp
