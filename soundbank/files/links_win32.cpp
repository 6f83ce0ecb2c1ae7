#include "soundbank/files/links_win32.h"

namespace keyharp {
namespace {

// The reparse mark counts only for a reparse point that stands for another
// name: a symbolic link, junction or mount point. Others (a cloud file of a
// synced desktop, a deduplicated file) hold their own data and are plain
// files and folders here. Wine gives no tag (0) for its host's links.
DWORD link_mark_only(DWORD attributes, DWORD tag)
{
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && tag != 0 && !IsReparseTagNameSurrogate(tag))
        attributes &= ~static_cast<DWORD>(FILE_ATTRIBUTE_REPARSE_POINT);
    return attributes;
}

}  // namespace

std::optional<std::wstring> final_path(HANDLE handle)
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()),
                                                  FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (n == 0)
            return std::nullopt;
        if (n < path.size()) {
            path.resize(n);
            return path;
        }
        path.resize(n + 1);
    }
}

std::optional<DWORD> attributes_of(HANDLE handle)
{
    FILE_ATTRIBUTE_TAG_INFO info{};
    if (!GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &info, sizeof info))
        return std::nullopt;
    return link_mark_only(info.FileAttributes, info.ReparseTag);
}

bool is_plain_folder(DWORD attributes)
{
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

bool set_attributes(HANDLE handle, DWORD attributes)
{
    FILE_BASIC_INFO info{};  // zero times: left as they are
    info.FileAttributes = attributes;
    return SetFileInformationByHandle(handle, FileBasicInfo, &info, sizeof info) != 0;
}

// Whether the name at path is a link of any kind, asked of the name (the
// open handle below says so on Windows; wine shows its host's symbolic links
// only here).
bool shows_link(const std::wstring& path)
{
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileW(path.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return false;
    FindClose(search);
    return (link_mark_only(found.dwFileAttributes, found.dwReserved0) & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// Whether the open entry is the name in the folder, and not something a link
// there led to. FILE_FLAG_OPEN_REPARSE_POINT already opens the link itself on
// Windows; wine opens what its host's link to a file points to, and says so
// here.
bool is_entry_of(HANDLE entry, HANDLE folder, const std::wstring& name)
{
    const std::optional<std::wstring> entry_path = final_path(entry);
    std::optional<std::wstring> expected = final_path(folder);
    if (!entry_path || !expected)
        return false;
    if (expected->empty() || expected->back() != L'\\')
        *expected += L'\\';
    *expected += name;
    return CompareStringOrdinal(entry_path->c_str(), static_cast<int>(entry_path->size()), expected->c_str(),
                                static_cast<int>(expected->size()), TRUE) == CSTR_EQUAL;
}

// The name itself at path, never what it points to.
UniqueHandle open_itself(const std::wstring& path, DWORD access, DWORD share)
{
    return UniqueHandle(CreateFileW(path.c_str(), access, share, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

// A new file at path, failing when anything, a dangling link included, is
// already there: without FILE_FLAG_OPEN_REPARSE_POINT, CREATE_NEW would
// create the target of a dangling link.
UniqueHandle create_new(const std::wstring& path, DWORD more_access, DWORD share)
{
    UniqueHandle file(CreateFileW(path.c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES | more_access, share, nullptr,
                                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file)
        return file;
    const std::optional<DWORD> attributes = attributes_of(file.get());
    if (!attributes || (*attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return UniqueHandle();
    }
    return file;
}

}  // namespace keyharp
