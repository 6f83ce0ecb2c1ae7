// The sound bank's file steps with the wide Win32 calls. Below a Folder,
// every name is opened with FILE_FLAG_OPEN_REPARSE_POINT and its attributes
// read from the open handle, so a symbolic link, junction or mount point in
// the folder is seen as itself and never entered, written through or removed
// as what it points to. A sub-folder is held open without FILE_SHARE_DELETE
// while it is used, so it cannot be renamed away and replaced by a junction
// between the check and the writes below it.
#include "soundbank/files/file_steps_win32.h"

#include <windows.h>

#include <cstdio>
#include <string_view>
#include <vector>

#include "base/utf16_win32.h"
#include "soundbank/files/links_win32.h"
#include "soundbank/files/names_win32.h"
#include "soundbank/files/fresh_names.h"

namespace keyharp {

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
    std::optional<FileIdentity> identity = identity_of(state_->file.get());
    bool ok = identity && set_attributes(state_->file.get(), FILE_ATTRIBUTE_NORMAL);
    // Closed before the stamp is taken: the close of a handle that wrote
    // sets the file's write time.
    ok = state_->file.close() && ok;
    // Held through the rename for the stamp after it (the rename changes the
    // change time). For attributes only, it keeps nobody from the file; the
    // identity, taken before (wine forgets a handle's volume once its file
    // is renamed), says it is the file just written.
    const Handle held = ok ? open_itself(state_->fresh, FILE_READ_ATTRIBUTES, kShareAll) : Handle();
    const std::optional<FileIdentity> reopened = held ? identity_of(held.get()) : std::nullopt;
    ok = ok && reopened && *reopened == *identity;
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
    const std::optional<FileStamp> stamp = ok ? stamp_of(held.get()) : std::nullopt;
    if (ok && !stamp)
        remove_if_same(state_->target, *identity);
    state_->folder.close();
    if (!stamp)
        return std::nullopt;
    identity->stamp = *stamp;
    return identity;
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
    return Folder(std::make_unique<State>(State{with_separator(resolved ? *resolved : *wide), std::move(handle), {}}));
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
    return Folder(std::make_unique<State>(State{path + L'\\', std::move(handle), {}}));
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

// The folder opened once more to add entries, sharing only reading: a second
// such open, from any process of this machine or, on a share, of another,
// fails with a sharing violation until this handle closes, which the system
// does for a process however it ends. Nothing is written into the folder,
// and unlike a named object there is no name that another user could take
// first to keep Keyharp from starting. The program's own opens of the
// folder (listing it, holding it, its files) ask nothing this refuses.
FolderClaim Folder::claim() const
{
    if (state_->claim)
        return FolderClaim::held;
    std::wstring path = state_->path;
    if (path.size() > 1 && path.back() == L'\\' && path[path.size() - 2] != L':')
        path.pop_back();
    Handle claim = open_itself(path, FILE_ADD_FILE | FILE_READ_ATTRIBUTES, FILE_SHARE_READ);
    if (!claim)
        return GetLastError() == ERROR_SHARING_VIOLATION ? FolderClaim::taken : FolderClaim::unsupported;
    // The same folder as the one held: its name cannot have moved, but a
    // folder opened by path (not as a sub-folder) is shared for renaming.
    const std::optional<FileIdentity> claimed = identity_of(claim.get());
    const std::optional<FileIdentity> held = identity_of(state_->handle.get());
    if (!claimed || !held || !(*claimed == *held))
        return FolderClaim::unsupported;
    state_->claim = std::move(claim);
    return FolderClaim::held;
}

bool Folder::remove_file_if(const std::string& name, const FileIdentity& identity) const
{
    const std::optional<std::wstring> wide = single_name(name);
    if (!wide)
        return false;
    const std::wstring path = state_->path + *wide;
    return delete_if_unchanged(path, identity, FILE_WRITE_ATTRIBUTES);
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

}  // namespace keyharp
