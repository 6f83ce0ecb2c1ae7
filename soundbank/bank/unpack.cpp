// unpack_archive: a ZIP file into a folder, with minizip's unzip interface.
//
// Every write goes through the target folder opened once (Folder) and walks
// the entry's folders one name at a time without following links, so no
// entry can reach outside the target folder: not by its name ("/etc/x",
// "../x") and not through a link that sits in the folder. A file entry is
// written to a fresh file beside its target and renamed over it, so a
// read-only file there is replaced and a link there is replaced itself, never
// written through.
#include <minizip/unzip.h>

#include <climits>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "soundbank/files/file_system.h"
#include "soundbank/files/paths.h"
#include "soundbank/bank/unpack.h"

namespace keyharp {
namespace {

constexpr unsigned long kMsDosFolder = 0x10;
constexpr unsigned long kUnixFolder = 0x40000000;  // S_IFDIR in the high half
constexpr unsigned long kEncrypted = 0x1;          // general purpose flag bit 0

// minizip reads the archive through these, so that it is opened by its UTF-8
// name with the system's own call (an 8-bit fopen on Windows would take the
// name in the ANSI code page).
voidpf open_archive(voidpf, const void* name, int)
{
    return open_for_reading(static_cast<const char*>(name));
}

uLong read_archive(voidpf, voidpf file, void* buffer, uLong size)
{
    return static_cast<uLong>(std::fread(buffer, 1, size, static_cast<std::FILE*>(file)));
}

uLong write_archive(voidpf, voidpf, const void*, uLong)
{
    return 0;
}

ZPOS64_T tell_archive(voidpf, voidpf file)
{
    const long at = std::ftell(static_cast<std::FILE*>(file));
    return at < 0 ? static_cast<ZPOS64_T>(-1) : static_cast<ZPOS64_T>(at);
}

long seek_archive(voidpf, voidpf file, ZPOS64_T offset, int origin)
{
    // A long reaches 2 GB on Windows, far beyond any bank.
    if (offset > static_cast<ZPOS64_T>(LONG_MAX))
        return -1;
    const int whence = origin == ZLIB_FILEFUNC_SEEK_CUR   ? SEEK_CUR
                       : origin == ZLIB_FILEFUNC_SEEK_END ? SEEK_END
                                                          : SEEK_SET;
    return std::fseek(static_cast<std::FILE*>(file), static_cast<long>(offset), whence);
}

int close_archive(voidpf, voidpf file)
{
    return std::fclose(static_cast<std::FILE*>(file));
}

int error_archive(voidpf, voidpf file)
{
    return std::ferror(static_cast<std::FILE*>(file));
}

// Move-only owner of an open unzFile.
class UnzipFile {
public:
    static std::optional<UnzipFile> create(const std::string& path)
    {
        zlib_filefunc64_def functions{};
        functions.zopen64_file = open_archive;
        functions.zread_file = read_archive;
        functions.zwrite_file = write_archive;
        functions.ztell64_file = tell_archive;
        functions.zseek64_file = seek_archive;
        functions.zclose_file = close_archive;
        functions.zerror_file = error_archive;
        unzFile file = unzOpen2_64(path.c_str(), &functions);
        if (!file)
            return std::nullopt;
        return UnzipFile(file);
    }
    UnzipFile(UnzipFile&& other) noexcept : file_(std::exchange(other.file_, nullptr)) {}
    UnzipFile& operator=(UnzipFile&&) = delete;
    UnzipFile(const UnzipFile&) = delete;
    UnzipFile& operator=(const UnzipFile&) = delete;
    ~UnzipFile()
    {
        if (file_)
            unzClose(file_);
    }
    unzFile get() const { return file_; }

private:
    explicit UnzipFile(unzFile file) : file_(file) {}
    unzFile file_;
};

// Creates path and each missing folder above it, from the left.
bool create_with_parents(std::string path)
{
    const char separator = folder_separator();
    if (path.back() != separator)
        path += separator;
    for (std::size_t at = path.find(separator); at != std::string::npos; at = path.find(separator, at + 1)) {
        if (at == 0)
            continue;  // the root
        if (!make_folder(path.substr(0, at + 1)))
            return false;
    }
    return folder_exists(path);
}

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

// The current entry of zip, decompressed into out. The CRC is checked: the
// archive is our own and intact, so a mismatch means damage and the file
// must not pass as a sample.
bool extract_current(unzFile zip, NewFile& out)
{
    if (unzOpenCurrentFile(zip) != UNZ_OK)
        return false;
    std::vector<char> buffer(1 << 16);
    bool ok = true;
    for (;;) {
        const int n = unzReadCurrentFile(zip, buffer.data(), static_cast<unsigned>(buffer.size()));
        if (n == 0)
            break;
        if (n < 0 || !out.write(std::span<const char>(buffer.data(), static_cast<std::size_t>(n)))) {
            ok = false;
            break;
        }
    }
    const bool crc_ok = unzCloseCurrentFile(zip) == UNZ_OK;
    return ok && crc_ok;
}

// A file entry: written to a fresh file in the entry's folder (which must
// already exist), then put in place of whatever is at the target.
bool write_file(unzFile zip, const Folder& root, const std::vector<std::string>& parts)
{
    std::optional<Folder> folder;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        folder = (folder ? *folder : root).sub_folder(parts[i], false);
        if (!folder)
            return false;
    }
    std::optional<NewFile> out = (folder ? *folder : root).new_file(parts.back());
    return out && extract_current(zip, *out) && out->commit();
}

std::optional<std::string> current_name(unzFile zip, unz_file_info64& info)
{
    if (unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
        return std::nullopt;
    std::string name(info.size_filename, '\0');
    if (unzGetCurrentFileInfo64(zip, &info, name.data(), static_cast<uLong>(name.size()), nullptr, 0, nullptr, 0) !=
        UNZ_OK)
        return std::nullopt;
    return name;
}

}  // namespace

int unpack_archive(const std::string& archive, const std::string& folder, const UnpackProgress& progress)
{
    if (archive.empty() || folder.empty() || !path_exists(archive))
        return -1;
    if (!path_exists(folder) && !create_with_parents(folder))
        return 0;
    constexpr char kZipHead[] = {'P', 'K', '\x03', '\x04'};
    if (!file_begins_with(archive, kZipHead))
        return 0;
    const std::optional<UnzipFile> zip = UnzipFile::create(archive);
    if (!zip)
        return 0;
    unz_global_info64 global{};
    if (unzGetGlobalInfo64(zip->get(), &global) != UNZ_OK)
        return 0;
    const std::optional<Folder> root = Folder::open(folder);
    if (!root)
        return 0;
    const char separator = folder_separator();
    const std::string prefix = folder.back() == separator ? folder : folder + separator;

    ZPOS64_T done = 0;
    for (int step = unzGoToFirstFile(zip->get()); step != UNZ_END_OF_LIST_OF_FILE;
         step = unzGoToNextFile(zip->get())) {
        if (step != UNZ_OK)
            return 0;
        unz_file_info64 info{};
        const std::optional<std::string> name = current_name(zip->get(), info);
        if (!name)
            return 0;
        const auto parts = safe_parts(*name);
        if (!parts || (info.flag & kEncrypted) != 0)
            return 0;
        const bool is_folder = (info.external_fa & (kMsDosFolder | kUnixFolder)) != 0;
        if (is_folder ? !make_folders(*root, *parts) : !write_file(zip->get(), *root, *parts))
            return 0;
        ++done;
        if (progress) {
            std::string target = *name;
            for (char& c : target)
                if (c == '/')
                    c = separator;
            const int percent = global.number_entry ? static_cast<int>(done * 100 / global.number_entry) : 100;
            progress(percent, prefix + target);
        }
    }
    return 1;
}

}  // namespace keyharp
