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

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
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

// minizip reads the archive through these, from a file already open: the
// archive is never looked up by its name again, so nothing renamed over it
// in between is read instead.
struct Cursor {
    const OpenFile* file;
    ZPOS64_T at = 0;
    bool failed = false;
    // minizip asks for the headers a few bytes at a time: one read of the
    // archive serves many of those asks, as a stdio buffer did when minizip
    // opened the file by name.
    std::vector<char> window = std::vector<char>(64 * 1024);
    ZPOS64_T window_at = 0;
    std::size_t window_size = 0;
};

voidpf open_archive(voidpf opaque, const void*, int)
{
    return opaque;
}

// Up to size bytes at the cursor: straight into buffer when that is as large
// as the window, else through the window, refilled from the cursor when the
// ask reaches past it.
std::size_t read_through_window(Cursor& cursor, char* buffer, std::size_t size)
{
    if (size >= cursor.window.size())
        return cursor.file->read_at(cursor.at, std::span<char>(buffer, size));
    const bool inside = cursor.at >= cursor.window_at && cursor.at + size <= cursor.window_at + cursor.window_size;
    if (!inside) {
        cursor.window_at = cursor.at;
        cursor.window_size = cursor.file->read_at(cursor.at, cursor.window);
    }
    const std::size_t from = static_cast<std::size_t>(cursor.at - cursor.window_at);
    const std::size_t got = std::min(size, cursor.window_size - from);
    std::memcpy(buffer, cursor.window.data() + from, got);
    return got;
}

uLong read_archive(voidpf, voidpf stream, void* buffer, uLong size)
{
    auto* cursor = static_cast<Cursor*>(stream);
    const std::size_t got = read_through_window(*cursor, static_cast<char*>(buffer), size);
    if (got < size && cursor->at + got < cursor->file->size())
        cursor->failed = true;
    cursor->at += got;
    return static_cast<uLong>(got);
}

uLong write_archive(voidpf, voidpf, const void*, uLong)
{
    return 0;
}

ZPOS64_T tell_archive(voidpf, voidpf stream)
{
    return static_cast<Cursor*>(stream)->at;
}

long seek_archive(voidpf, voidpf stream, ZPOS64_T offset, int origin)
{
    auto* cursor = static_cast<Cursor*>(stream);
    const ZPOS64_T base = origin == ZLIB_FILEFUNC_SEEK_CUR   ? cursor->at
                          : origin == ZLIB_FILEFUNC_SEEK_END ? cursor->file->size()
                                                             : 0;
    cursor->at = base + offset;
    return 0;
}

int close_archive(voidpf, voidpf)
{
    return 0;  // the file is its owner's to close
}

int error_archive(voidpf, voidpf stream)
{
    return static_cast<Cursor*>(stream)->failed ? 1 : 0;
}

// Move-only owner of an open unzFile reading an OpenFile, which must outlive it.
class UnzipFile {
public:
    static std::optional<UnzipFile> create(const OpenFile& archive)
    {
        auto cursor = std::make_unique<Cursor>(Cursor{&archive});
        zlib_filefunc64_def functions{};
        functions.zopen64_file = open_archive;
        functions.zread_file = read_archive;
        functions.zwrite_file = write_archive;
        functions.ztell64_file = tell_archive;
        functions.zseek64_file = seek_archive;
        functions.zclose_file = close_archive;
        functions.zerror_file = error_archive;
        functions.opaque = cursor.get();
        unzFile file = unzOpen2_64("", &functions);
        if (!file)
            return std::nullopt;
        return UnzipFile(file, std::move(cursor));
    }
    UnzipFile(UnzipFile&& other) noexcept
        : file_(std::exchange(other.file_, nullptr)), cursor_(std::move(other.cursor_))
    {
    }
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
    UnzipFile(unzFile file, std::unique_ptr<Cursor> cursor) : file_(file), cursor_(std::move(cursor)) {}
    unzFile file_;
    std::unique_ptr<Cursor> cursor_;
};

// The archive must begin with a local file header and open as a ZIP (its
// end-of-central-directory record found).
std::optional<UnzipFile> open_zip(const OpenFile& archive)
{
    constexpr std::string_view kZipHead = "PK\x03\x04";
    std::array<char, 4> head{};
    if (archive.read_at(0, head) != head.size() || std::string_view(head.data(), head.size()) != kZipHead)
        return std::nullopt;
    return UnzipFile::create(archive);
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

// Calls sink with each piece of the current entry of zip, decompressed; false
// when a read fails, sink refuses a piece, or the CRC does not match. The CRC
// is checked: the archive is our own and intact, so a mismatch means damage
// and the file must not pass as a sample.
template <typename Sink>
bool extract_current(unzFile zip, Sink&& sink)
{
    if (unzOpenCurrentFile(zip) != UNZ_OK)
        return false;
    std::vector<char> buffer(1 << 16);
    bool ok = true;
    for (;;) {
        const int n = unzReadCurrentFile(zip, buffer.data(), static_cast<unsigned>(buffer.size()));
        if (n == 0)
            break;
        if (n < 0 || !sink(std::span<const char>(buffer.data(), static_cast<std::size_t>(n)))) {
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
    return out && extract_current(zip, [&](std::span<const char> piece) { return out->write(piece); }) &&
           out->commit();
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

// From the left, each missing folder of the path.
bool make_folder_with_parents(std::string path)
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

bool read_archive(const OpenFile& archive, std::uint64_t max_entry,
                  const std::function<bool(const ArchiveEntry&)>& visit)
{
    const std::optional<UnzipFile> zip = open_zip(archive);
    if (!zip)
        return false;
    // One buffer for every entry: a fresh one each time would be taken from
    // and given back to the system for each sample.
    std::vector<char> bytes;
    for (int step = unzGoToFirstFile(zip->get()); step != UNZ_END_OF_LIST_OF_FILE;
         step = unzGoToNextFile(zip->get())) {
        if (step != UNZ_OK)
            return false;
        unz_file_info64 info{};
        std::optional<std::string> name = current_name(zip->get(), info);
        if (!name || (info.flag & kEncrypted) != 0 || info.uncompressed_size > max_entry)
            return false;
        ArchiveEntry entry{std::move(*name), (info.external_fa & (kMsDosFolder | kUnixFolder)) != 0, {}};
        if (!entry.is_folder) {
            bytes.clear();
            bytes.reserve(static_cast<std::size_t>(info.uncompressed_size));
            const bool read = extract_current(zip->get(), [&](std::span<const char> piece) {
                if (bytes.size() + piece.size() > max_entry)
                    return false;
                bytes.insert(bytes.end(), piece.begin(), piece.end());
                return true;
            });
            if (!read)
                return false;
            entry.bytes = bytes;
        }
        if (!visit(entry))
            return false;
    }
    return true;
}

int unpack_archive(const std::string& archive, const std::string& folder, const UnpackProgress& progress)
{
    if (archive.empty() || folder.empty() || !path_exists(archive))
        return -1;
    if (!path_exists(folder) && !make_folder_with_parents(folder))
        return 0;
    const std::optional<OpenFile> file = OpenFile::open(archive);
    if (!file)
        return 0;
    const std::optional<UnzipFile> zip = open_zip(*file);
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
