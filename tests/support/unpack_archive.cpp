// Every write goes through the target folder opened once (Folder) and walks
// the entry's folders one name at a time without following links, so no
// entry can reach outside the target folder: not by its name ("/etc/x",
// "../x") and not through a link that sits in the folder. A file entry is
// written to a fresh file beside its target and renamed over it, so a
// read-only file there is replaced and a link there is replaced itself, never
// written through.
#include "tests/support/unpack_archive.h"

#include <minizip/unzip.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "soundbank/bank/archive_reader.h"
#include "soundbank/bank/sound_bank.h"
#include "soundbank/files/file_system.h"
#include "soundbank/files/paths.h"

namespace keyharp {
namespace {

// The entry name split at "/", empty and "." parts dropped; nullopt for a name
// that is absolute, holds "..", a NUL byte, or nothing at all. Whether a part
// is a name the system can hold as it stands is the Folder's to say.
std::optional<std::vector<std::string>> safe_parts(const std::string& name)
{
    if (name.empty() || name.front() == '/' || name.find('\0') != std::string::npos)
        return std::nullopt;
    std::vector<std::string> parts;
    std::size_t begin = 0;
    while (begin <= name.size()) {
        std::size_t end = name.find('/', begin);
        if (end == std::string::npos)
            end = name.size();
        std::string part = name.substr(begin, end - begin);
        if (part == "..")
            return std::nullopt;
        if (!part.empty() && part != ".")
            parts.push_back(std::move(part));
        begin = end + 1;
    }
    if (parts.empty())
        return std::nullopt;
    return parts;
}

// A folder entry: each missing folder of the path is made, none is followed
// if it is a link.
bool make_folders(const Folder& root, const std::vector<std::string>& parts)
{
    std::optional<Folder> current;
    for (const std::string& part : parts) {
        current = (current ? *current : root).sub_folder(part, true);
        if (!current)
            return false;
    }
    return true;
}

// A file entry: written to a fresh file in the entry's folder (which must
// already exist), then put in place of whatever is at the target.
bool write_file(const Folder& root, const std::vector<std::string>& parts, std::span<const char> bytes)
{
    std::optional<Folder> folder;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        folder = (folder ? *folder : root).sub_folder(parts[i], false);
        if (!folder)
            return false;
    }
    std::optional<NewFile> out = (folder ? *folder : root).new_file(parts.back());
    return out && out->write(bytes) && out->commit();
}

// How many entries the central directory lists, for the percentages; 0 when
// the file does not open as a ZIP.
std::uint64_t entry_count(const std::string& archive)
{
    unzFile zip = unzOpen64(archive.c_str());
    if (!zip)
        return 0;
    unz_global_info64 global{};
    const bool read = unzGetGlobalInfo64(zip, &global) == UNZ_OK;
    unzClose(zip);
    return read ? global.number_entry : 0;
}

}  // namespace

int unpack_archive(const std::string& archive, const std::string& folder, const UnpackProgress& progress)
{
    if (archive.empty() || folder.empty() || !path_exists(archive))
        return -1;
    if (!path_exists(folder) && !make_folder_with_parents(folder))
        return 0;
    const std::optional<OpenFile> file = OpenFile::open(archive);
    if (!file)
        return 0;
    const std::optional<Folder> root = Folder::open(folder);
    if (!root)
        return 0;
    const char separator = folder_separator();
    const std::string prefix = folder.back() == separator ? folder : folder + separator;
    const std::uint64_t entries = progress ? entry_count(archive) : 0;

    std::uint64_t done = 0;
    const bool unpacked = read_archive(*file, kLargestSample, [&](const ArchiveEntry& entry) {
        const auto parts = safe_parts(entry.name);
        if (!parts || !(entry.is_folder ? make_folders(*root, *parts) : write_file(*root, *parts, entry.bytes)))
            return false;
        ++done;
        if (progress) {
            std::string target = entry.name;
            for (char& c : target)
                if (c == '/')
                    c = separator;
            const int percent = done < entries ? static_cast<int>(done * 100 / entries) : 100;
            progress(percent, prefix + target);
        }
        return true;
    });
    return unpacked ? 1 : 0;
}

}  // namespace keyharp
