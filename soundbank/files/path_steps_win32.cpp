// The file steps on Windows that take a path rather than a held folder: the
// temporary archive's places and the checks and removals around them.
#include "soundbank/files/file_steps_win32.h"

#include "base/utf16_win32.h"
#include "soundbank/files/fresh_names.h"
#include "soundbank/files/names_win32.h"

namespace keyharp {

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

// Written, closed (the close of a handle that wrote sets the write time),
// opened again for reading, shared for deletion (the rename needs that), and
// renamed without replacing: whatever is at path stays. The stamp is taken
// after the rename, through the handle that reads the archive back.
std::optional<OpenFile> write_if_free(const std::string& path, std::span<const unsigned char> bytes)
{
    const std::optional<std::wstring> wide = to_utf16(path);
    if (!wide || wide->empty())
        return std::nullopt;
    for (int attempt = 0; attempt < 100; ++attempt) {
        // fresh_beside_pattern(): six letters or digits in place of XXXXXX.
        wchar_t six[8] = {};
        swprintf(six, 8, L"%06X", (GetCurrentProcessId() * 100u + static_cast<unsigned>(attempt)) & 0xFFFFFFu);
        const std::wstring fresh = *wide + L"." + six + L".part";
        Handle file = create_new(fresh, 0, 0);
        if (!file) {
            const DWORD error = GetLastError();
            if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS)
                continue;
            return std::nullopt;
        }
        // The identity before the rename: wine forgets a handle's volume once
        // its file is renamed.
        std::optional<FileIdentity> identity =
            write_all(file.get(), bytes.data(), bytes.size()) ? identity_of(file.get()) : std::nullopt;
        const bool closed = file.close();
        Handle reading = identity && closed ? open_itself(fresh, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE)
                                            : Handle();
        const std::optional<FileIdentity> reopened = reading ? identity_of(reading.get()) : std::nullopt;
        // Without MOVEFILE_REPLACE_EXISTING: anything at path makes it fail,
        // and a retry after a sharing violation asks the same again.
        if (reopened && *reopened == *identity &&
            with_retries([&] { return MoveFileExW(fresh.c_str(), wide->c_str(), 0) != 0; })) {
            std::optional<OpenFile> open;
            if (const std::optional<FileStamp> stamp = stamp_of(reading.get())) {
                identity->stamp = *stamp;
                open = open_file(std::move(reading), identity);
            }
            if (!open) {
                reading.close();
                remove_if_same(*wide, *identity);
            }
            return open;
        }
        reading.close();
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

void remove_path_if(const std::string& path, const FileIdentity& identity)
{
    const std::optional<std::wstring> wide = to_utf16(path);
    if (!wide || wide->empty())
        return;
    delete_if_unchanged(*wide, identity, 0);
}

void remove_empty_folder_path(const std::string& path)
{
    if (const std::optional<std::wstring> wide = to_utf16(path); wide && !wide->empty())
        RemoveDirectoryW(wide->c_str());
}

}  // namespace keyharp
